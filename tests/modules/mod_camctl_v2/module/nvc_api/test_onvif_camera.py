"""The ONVIF camera fixture itself: its replies are valid by the published
schemas, and its request checks catch what they are there to catch (a wrong
digest, a replayed nonce, an element the schema does not allow, a soapAction
that does not name the body)."""

import base64
import datetime
import hashlib
import http.client
import os
import sys
import unittest

import onvif_schema
from onvif_camera import OnvifCamera, make_profiles

DEVICE = "http://www.onvif.org/ver10/device/wsdl"
MEDIA = "http://www.onvif.org/ver10/media/wsdl"
PTZ = "http://www.onvif.org/ver20/ptz/wsdl"
IMAGING = "http://www.onvif.org/ver20/imaging/wsdl"
ANALYTICS = "http://www.onvif.org/ver20/analytics/wsdl"


PROFILE = "<ProfileToken>profile_1</ProfileToken>"
TT = 'xmlns:tt="http://www.onvif.org/ver10/schema"'
MULTICAST = ("<tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type><tt:IPv4Address>0.0.0.0</tt:IPv4Address>"
             "</tt:Address><tt:Port>0</tt:Port><tt:TTL>5</tt:TTL><tt:AutoStart>false</tt:AutoStart></tt:Multicast>")
# Every media operation with a template, and a valid request body of it.
MEDIA_REQUESTS = {
    "GetProfile": PROFILE,
    "CreateProfile": "<Name>new</Name>",
    "DeleteProfile": PROFILE,
    "GetStreamUri": ('<StreamSetup %s><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport><tt:Protocol>RTSP</tt:Protocol>'
                     "</tt:Transport></StreamSetup>%s" % (TT, PROFILE)),
    "GetVideoSourceConfigurations": "", "GetVideoEncoderConfigurations": "", "GetAudioSourceConfigurations": "",
    "GetAudioEncoderConfigurations": "", "GetVideoAnalyticsConfigurations": "", "GetMetadataConfigurations": "",
    "GetVideoSourceConfiguration": "<ConfigurationToken>vsc_1</ConfigurationToken>",
    "GetVideoSourceConfigurationOptions": "<ConfigurationToken>vsc_1</ConfigurationToken>" + PROFILE,
    "GetCompatibleVideoSourceConfigurations": PROFILE,
    "GetCompatibleAudioSourceConfigurations": PROFILE,
    "GetCompatibleAudioEncoderConfigurations": PROFILE,
    "GetMetadataConfiguration": "<ConfigurationToken>md_1</ConfigurationToken>",
    "GetMetadataConfigurationOptions": "<ConfigurationToken>md_1</ConfigurationToken>",
    "GetVideoEncoderConfiguration": "<ConfigurationToken>venc_1</ConfigurationToken>",
    "GetVideoEncoderConfigurationOptions": "<ConfigurationToken>venc_1</ConfigurationToken>",
    "GetAudioEncoderConfiguration": "<ConfigurationToken>aenc_1</ConfigurationToken>",
    "GetAudioEncoderConfigurationOptions": "<ConfigurationToken>aenc_1</ConfigurationToken>",
    "StartMulticastStreaming": PROFILE,
    "StopMulticastStreaming": PROFILE,
    "SetVideoSourceConfiguration": ('<Configuration %s token="vsc_1"><tt:Name>v</tt:Name><tt:UseCount>1</tt:UseCount>'
                                    '<tt:SourceToken>vsrc_1</tt:SourceToken><tt:Bounds x="0" y="0" width="8" '
                                    'height="8"/></Configuration><ForcePersistence>false</ForcePersistence>' % TT),
    "SetVideoEncoderConfiguration": ('<Configuration %s token="venc_1"><tt:Name>v</tt:Name><tt:UseCount>1</tt:UseCount>'
                                     "<tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>8</tt:Width><tt:Height>8"
                                     "</tt:Height></tt:Resolution><tt:Quality>4</tt:Quality>%s<tt:SessionTimeout>PT60S"
                                     "</tt:SessionTimeout></Configuration><ForcePersistence>true</ForcePersistence>"
                                     % (TT, MULTICAST)),
    # Without the SessionTimeout, as the write-back sends it: the one
    # schema error the fixture accepts.
    "SetMetadataConfiguration": ('<Configuration %s token="md_1"><tt:Name>m</tt:Name><tt:UseCount>1</tt:UseCount>'
                                 "%s</Configuration><ForcePersistence>false</ForcePersistence>" % (TT, MULTICAST)),
}
SOURCE = "<VideoSourceToken>vsrc_1</VideoSourceToken>"
IMAGING_REQUESTS = {"GetOptions": SOURCE, "GetImagingSettings": SOURCE,
                    "SetImagingSettings": SOURCE + '<ImagingSettings><tt:Brightness %s>5</tt:Brightness>'
                                                   "</ImagingSettings>" % TT}
ANALYTICS_CONFIG = "<ConfigurationToken>va_1</ConfigurationToken>"
ANALYTICS_REQUESTS = {
    "GetRules": ANALYTICS_CONFIG, "GetAnalyticsModules": ANALYTICS_CONFIG,
    "ModifyRules": ANALYTICS_CONFIG + '<Rule Name="r" Type="tt:CellMotionDetector" %s><tt:Parameters>'
                                      '<tt:SimpleItem Name="MinCount" Value="5"/></tt:Parameters></Rule>' % TT,
    "ModifyAnalyticsModules": ANALYTICS_CONFIG + '<AnalyticsModule Name="m" Type="tt:CellMotionEngine" %s>'
                                                 '<tt:Parameters><tt:ElementItem Name="Layout"><tt:CellLayout '
                                                 'Columns="22" Rows="18"><tt:Transformation/></tt:CellLayout>'
                                                 "</tt:ElementItem></tt:Parameters></AnalyticsModule>" % TT,
}
for _kind in ("VideoSource", "VideoEncoder", "AudioSource", "AudioEncoder", "PTZ"):
    MEDIA_REQUESTS["Add%sConfiguration" % _kind] = PROFILE + "<ConfigurationToken>c</ConfigurationToken>"
    MEDIA_REQUESTS["Remove%sConfiguration" % _kind] = PROFILE


def envelope(body, user="admin", password="secret", nonce=None, created=None, security=True):
    header = ""
    if security:
        nonce = nonce or os.urandom(20)
        created = created or datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
        digest = base64.b64encode(hashlib.sha1(nonce + created.encode() + password.encode()).digest()).decode()
        header = (
            '<wsse:Security xmlns:wsse="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd" '
            'xmlns:wsu="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd">'
            "<wsse:UsernameToken><wsse:Username>%s</wsse:Username>"
            '<wsse:Password Type="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0'
            '#PasswordDigest">%s</wsse:Password><wsse:Nonce>%s</wsse:Nonce><wsu:Created>%s</wsu:Created>'
            "</wsse:UsernameToken></wsse:Security>" % (user, digest, base64.b64encode(nonce).decode(), created))
    return ('<?xml version="1.0"?><e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope">'
            "<e:Header>%s</e:Header><e:Body>%s</e:Body></e:Envelope>" % (header, body)).encode()


def post(cam, path, action, data):
    c = http.client.HTTPConnection(cam.host, cam.port, timeout=10)
    c.request("POST", path, data, {"Content-Type": 'application/soap+xml; charset=utf-8; action="%s"' % action})
    r = c.getresponse()
    body = r.read()
    c.close()
    return r.status, body


class Replies(unittest.TestCase):
    def test_every_template_reply_is_valid(self):
        calls = [
            (DEVICE, "GetSystemDateAndTime", "/onvif/device_service"),
            (DEVICE, "GetDeviceInformation", "/onvif/device_service"),
            (DEVICE, "GetCapabilities", "/onvif/device_service"),
            (MEDIA, "GetProfiles", "/onvif/media_service"),
            (MEDIA, "GetVideoSources", "/onvif/media_service"),
            (PTZ, "GetConfigurationOptions", "/onvif/ptz_service"),
            (PTZ, "GetConfigurations", "/onvif/ptz_service"),
            (DEVICE, "GetServices", "/onvif/device_service"),  # no template: a fault
        ] + [(MEDIA, op, "/onvif/media_service") for op in MEDIA_REQUESTS] + [
            (IMAGING, op, "/onvif/imaging_service") for op in IMAGING_REQUESTS] + [
            (ANALYTICS, op, "/onvif/analytics_service") for op in ANALYTICS_REQUESTS]
        schemas = onvif_schema.OnvifSchemas()
        self.assertTrue(schemas.available, "the ONVIF schemas are needed")
        bodies = dict(MEDIA_REQUESTS, GetConfigurationOptions="<ConfigurationToken>c</ConfigurationToken>",
                      GetServices="<IncludeCapability>false</IncludeCapability>", **IMAGING_REQUESTS,
                      **ANALYTICS_REQUESTS)
        with OnvifCamera() as cam:
            cam.configure(profiles=make_profiles(3))
            for ns, op, path in calls:
                body = '<%s xmlns="%s">%s</%s>' % (op, ns, bodies.get(op, ""), op)
                status, reply = post(cam, path, ns + "/" + op, envelope(body))
                self.assertEqual(status, 400 if op == "GetServices" else 200, op)
                self.assertEqual(schemas.check_envelope(reply), [], op)
                self.assertEqual(cam.requests()[-1]["problems"], [], op)


class RequestChecks(unittest.TestCase):
    def test_checks(self):
        good = '<GetCapabilities xmlns="%s"><Category>All</Category></GetCapabilities>' % DEVICE
        nonce = os.urandom(20)
        cases = [
            # (description, body, action, envelope options, status, expected problem text)
            ("valid", good, DEVICE + "/GetCapabilities", {"nonce": nonce}, 200, None),
            ("replayed nonce", good, DEVICE + "/GetCapabilities", {"nonce": nonce}, 200, "nonce used before"),
            ("wrong password", good, DEVICE + "/GetCapabilities", {"password": "x"}, 400, "digest does not match"),
            ("old Created", good, DEVICE + "/GetCapabilities", {"created": "2001-01-01T00:00:00Z"}, 200,
             "not the current UTC time"),
            ("unknown category",
             '<GetCapabilities xmlns="%s"><Category>Bogus</Category></GetCapabilities>' % DEVICE,
             DEVICE + "/GetCapabilities", {}, 200, "not one of"),
            ("element out of place",
             '<GetCapabilities xmlns="%s"><Extra/></GetCapabilities>' % DEVICE,
             DEVICE + "/GetCapabilities", {}, 200, "unexpected element"),
            # Answered by the action (GetServices has no template: a fault).
            ("soapAction of another operation", good, DEVICE + "/GetServices", {}, 400, "soapAction"),
            ("no credentials", good, DEVICE + "/GetCapabilities", {"security": False}, 400, None),
            # Only the metadata write-back may leave SessionTimeout out.
            ("SessionTimeout left out elsewhere",
             '<SetVideoEncoderConfiguration xmlns="%s">%s</SetVideoEncoderConfiguration>'
             % (MEDIA, MEDIA_REQUESTS["SetVideoEncoderConfiguration"].replace(
                 "<tt:SessionTimeout>PT60S</tt:SessionTimeout>", "")),
             MEDIA + "/SetVideoEncoderConfiguration", {}, 200, "SessionTimeout missing"),
        ]
        with OnvifCamera() as cam:
            for name, body, action, opts, status, problem in cases:
                got, _ = post(cam, "/onvif/device_service", action, envelope(body, **opts))
                r = cam.requests()[-1]
                self.assertEqual(got, status, name)
                if problem:
                    self.assertTrue(any(problem in p for p in r["problems"]), (name, r["problems"]))
                else:
                    self.assertEqual(r["problems"], [], name)
            # GetSystemDateAndTime needs no credentials.
            got, _ = post(cam, "/onvif/device_service", DEVICE + "/GetSystemDateAndTime",
                          envelope('<GetSystemDateAndTime xmlns="%s"/>' % DEVICE, security=False))
            self.assertEqual(got, 200)


if __name__ == "__main__":
    unittest.main()
