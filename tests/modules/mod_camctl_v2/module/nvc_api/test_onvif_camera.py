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
import time
import unittest

import onvif_schema
from onvif_camera import OnvifCamera, make_profiles

DEVICE = "http://www.onvif.org/ver10/device/wsdl"
MEDIA = "http://www.onvif.org/ver10/media/wsdl"
PTZ = "http://www.onvif.org/ver20/ptz/wsdl"
EVENTS = "http://www.onvif.org/ver10/events/wsdl"
WSNT = "http://docs.oasis-open.org/wsn/b-2"
WSA5 = "http://www.w3.org/2005/08/addressing"
BW2 = "http://docs.oasis-open.org/wsn/bw-2"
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


# Device and PTZ operations with a valid request body each.
DEVICE_OPS = {
    "GetNetworkInterfaces": "",
    "SetNetworkInterfaces": "<InterfaceToken>eth0</InterfaceToken><NetworkInterface><tt:IPv4 %s>"
                            "<tt:Enabled>true</tt:Enabled><tt:DHCP>true</tt:DHCP></tt:IPv4></NetworkInterface>" % TT,
    "GetNetworkDefaultGateway": "",
    "SetNetworkDefaultGateway": "<IPv4Address>192.168.1.1</IPv4Address>",
    "GetDNS": "",
    "SetDNS": "<FromDHCP>true</FromDHCP>",
    "GetNetworkProtocols": "",
    "SetNetworkProtocols": "<NetworkProtocols><tt:Name %s>HTTP</tt:Name><tt:Enabled %s>true</tt:Enabled>"
                           "<tt:Port %s>80</tt:Port></NetworkProtocols>" % (TT, TT, TT),
    "GetNTP": "",
    "SetNTP": "<FromDHCP>true</FromDHCP>",
    "GetZeroConfiguration": "",
    "SetZeroConfiguration": "<InterfaceToken>eth0</InterfaceToken><Enabled>true</Enabled>",
    "GetIPAddressFilter": "",
    "SetIPAddressFilter": "<IPAddressFilter><tt:Type %s>Allow</tt:Type></IPAddressFilter>" % TT,
    "AddIPAddressFilter": "<IPAddressFilter><tt:Type %s>Deny</tt:Type></IPAddressFilter>" % TT,
    "RemoveIPAddressFilter": "<IPAddressFilter><tt:Type %s>Allow</tt:Type></IPAddressFilter>" % TT,
    "GetRelayOutputs": "",
    "SetRelayOutputSettings": "<RelayOutputToken>relay_1</RelayOutputToken><Properties><tt:Mode %s>Bistable"
                              "</tt:Mode><tt:DelayTime %s>PT1S</tt:DelayTime><tt:IdleState %s>open</tt:IdleState>"
                              "</Properties>" % (TT, TT, TT),
    "SetRelayOutputState": "<RelayOutputToken>relay_1</RelayOutputToken><LogicalState>active</LogicalState>",
    "GetUsers": "",
    "CreateUsers": "<User><tt:Username %s>u</tt:Username><tt:UserLevel %s>User</tt:UserLevel></User>" % (TT, TT),
    "SetUser": "<User><tt:Username %s>u</tt:Username><tt:UserLevel %s>User</tt:UserLevel></User>" % (TT, TT),
    "DeleteUsers": "<Username>u</Username>",
}
PTZ_OPS = {
    "ContinuousMove": '<ProfileToken>p</ProfileToken><Velocity><tt:PanTilt %s x="0.5" y="0"/></Velocity>' % TT,
    "Stop": "<ProfileToken>p</ProfileToken><PanTilt>true</PanTilt><Zoom>true</Zoom>",
    "GotoPreset": "<ProfileToken>p</ProfileToken><PresetToken>preset_1</PresetToken>",
    "GetPresets": "<ProfileToken>p</ProfileToken>",
    "SetPreset": "<ProfileToken>p</ProfileToken><PresetName>n</PresetName>",
    "RemovePreset": "<ProfileToken>p</ProfileToken><PresetToken>preset_1</PresetToken>",
    "GetNode": "<NodeToken>ptz_node_1</NodeToken>",
    "SendAuxiliaryCommand": "<ProfileToken>p</ProfileToken><AuxiliaryData>tt:Wiper|On</AuxiliaryData>",
}


def envelope(body, user="admin", password="secret", nonce=None, created=None, security=True, extra_header=""):
    header = extra_header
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
        header = extra_header + header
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
            (ANALYTICS, op, "/onvif/analytics_service") for op in ANALYTICS_REQUESTS] + [
            (DEVICE, op, "/onvif/device_service") for op in DEVICE_OPS] + [
            (PTZ, op, "/onvif/ptz_service") for op in PTZ_OPS]
        schemas = onvif_schema.OnvifSchemas()
        self.assertTrue(schemas.available, "the ONVIF schemas are needed")
        bodies = dict(MEDIA_REQUESTS, GetConfigurationOptions="<ConfigurationToken>c</ConfigurationToken>",
                      GetServices="<IncludeCapability>false</IncludeCapability>", **IMAGING_REQUESTS,
                      **ANALYTICS_REQUESTS, **DEVICE_OPS, **PTZ_OPS)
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


class Events(unittest.TestCase):
    """The events service: replies valid by the schemas, the checks of the
    events requests, scripted pulls and the Notify posting."""

    SUBSCRIBE = ('<wsnt:Subscribe xmlns:wsnt="%s" xmlns:wsa5="%s"><wsnt:ConsumerReference><wsa5:Address>%%s'
                 '</wsa5:Address></wsnt:ConsumerReference><wsnt:InitialTerminationTime>%%s'
                 '</wsnt:InitialTerminationTime></wsnt:Subscribe>' % (WSNT, WSA5))
    PULL = ('<tev:PullMessages xmlns:tev="%s"><tev:Timeout>%%s</tev:Timeout><tev:MessageLimit>%%s'
            '</tev:MessageLimit></tev:PullMessages>' % EVENTS)

    def test_replies_are_valid(self):
        schemas = onvif_schema.OnvifSchemas()
        calls = [
            (EVENTS + "/EventPortType/CreatePullPointSubscriptionRequest",
             '<tev:CreatePullPointSubscription xmlns:tev="%s"><tev:InitialTerminationTime>PT1M'
             '</tev:InitialTerminationTime></tev:CreatePullPointSubscription>' % EVENTS),
            (EVENTS + "/PullPointSubscription/PullMessagesRequest", self.PULL % ("PT5S", 2)),
            (EVENTS + "/PullPointSubscription/SetSynchronizationPointRequest",
             '<tev:SetSynchronizationPoint xmlns:tev="%s"/>' % EVENTS),
            (EVENTS + "/EventPortType/GetEventPropertiesRequest", '<tev:GetEventProperties xmlns:tev="%s"/>' % EVENTS),
            (BW2 + "/NotificationProducer/SubscribeRequest",
             self.SUBSCRIBE % ("http://127.0.0.1:12000/onvif_notify_server/", "PT120S")),
        ]
        with OnvifCamera() as cam:
            cam.configure(pull_replies=[[{"topic": "tns1:VideoSource/tns1:MotionAlarm", "data": {"State": "true"}},
                                         {"topic": "tns1:Device/Trigger/DigitalInput"}]])
            for action, body in calls:
                status, reply = post(cam, "/onvif/events_service", action, envelope(body))
                self.assertEqual(status, 200, action)
                self.assertEqual(schemas.check_envelope(reply), [], action)
                self.assertEqual(cam.requests()[-1]["problems"], [], action)
            self.assertEqual(reply.count(b"<wsa5:Address>http://127.0.0.1:%d/onvif/subscription<" % cam.port), 1)

    def test_checks(self):
        renew = '<wsnt:Renew xmlns:wsnt="%s"><wsnt:TerminationTime>PT120S</wsnt:TerminationTime></wsnt:Renew>' % WSNT
        renew_action = BW2 + "/SubscriptionManager/RenewRequest"
        with OnvifCamera() as cam:
            to = '<wsa5:To xmlns:wsa5="%s">%s</wsa5:To>' % (WSA5, cam.url("/onvif/subscription"))
            act = '<wsa5:Action xmlns:wsa5="%s">%s</wsa5:Action>' % (WSA5, renew_action)
            cases = [
                # (description, path, action, body, extra header, expected problem or None)
                ("valid Renew", "/onvif/subscription", renew_action, renew, to + act, None),
                ("Renew without To", "/onvif/subscription", renew_action, renew, act, "wsa5:To is None"),
                ("Renew without Action", "/onvif/subscription", renew_action, renew, to, "wsa5:Action is None"),
                ("Renew with the namespace/Operation action", "/onvif/subscription", WSNT + "/Renew", renew, to + act,
                 "soapAction"),
                ("duration through the serializer", "/onvif/events_service",
                 BW2 + "/NotificationProducer/SubscribeRequest",
                 self.SUBSCRIBE % ("http://127.0.0.1:12000/onvif_notify_server/", "PT00H02M00S"), "",
                 "InitialTerminationTime is 'PT00H02M00S'"),
                ("consumer address", "/onvif/events_service", BW2 + "/NotificationProducer/SubscribeRequest",
                 self.SUBSCRIBE % ("http://127.0.0.1:12000/notify", "PT120S"), "", "consumer address"),
                ("message limit", "/onvif/pullpoint", EVENTS + "/PullPointSubscription/PullMessagesRequest",
                 self.PULL % ("PT5S", 3), "", "MessageLimit is '3'"),
                ("pull time-out", "/onvif/pullpoint", EVENTS + "/PullPointSubscription/PullMessagesRequest",
                 self.PULL % ("PT00H00M05S", 2), "", "Timeout is 'PT00H00M05S'"),
            ]
            for name, path, action, body, header, problem in cases:
                post(cam, path, action, envelope(body, extra_header=header))
                problems = cam.requests()[-1]["problems"]
                if problem:
                    self.assertTrue(any(problem in p for p in problems), (name, problems))
                else:
                    self.assertEqual(problems, [], name)

    def test_scripted_pulls_and_notify_posting(self):
        import socketserver
        import threading

        got = []

        class Receiver(socketserver.BaseRequestHandler):
            def handle(self):
                data = b""
                while b"</SOAP-ENV:Envelope>" not in data:
                    chunk = self.request.recv(65536)
                    if not chunk:
                        break
                    data += chunk
                got.append(data)
                self.request.sendall(b"HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")

        server = socketserver.TCPServer(("127.0.0.1", 0), Receiver)
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
        consumer = "http://127.0.0.1:%d/onvif_notify_server/" % server.server_address[1]
        try:
            with OnvifCamera() as cam:
                motion = {"topic": "tns1:VideoSource/tns1:MotionAlarm", "data": {"State": "true"}}
                cam.configure(pull_replies=[[motion], {"fault": {"reason": "gone"}}],
                              notify_on_subscribe=[[motion], [{"topic": "tns1:Device/Trigger/DigitalInput"}]])
                pull = envelope(self.PULL % ("PT5S", 2))
                action = EVENTS + "/PullPointSubscription/PullMessagesRequest"
                status, reply = post(cam, "/onvif/pullpoint", action, pull)
                self.assertEqual((status, reply.count(b"<wsnt:NotificationMessage")), (200, 1))
                self.assertEqual(post(cam, "/onvif/pullpoint", action, envelope(self.PULL % ("PT5S", 2)))[0], 400)
                status, reply = post(cam, "/onvif/pullpoint", action, envelope(self.PULL % ("PT5S", 2)))
                self.assertEqual((status, reply.count(b"<wsnt:NotificationMessage")), (200, 0))
                # A Subscribe: the two scripted Notifies go to its consumer address.
                post(cam, "/onvif/events_service", BW2 + "/NotificationProducer/SubscribeRequest",
                     envelope(self.SUBSCRIBE % (consumer, "PT120S")))
                end = time.monotonic() + 10
                while len(cam.notifies()) < 2 and time.monotonic() < end:
                    time.sleep(0.02)
                self.assertEqual([n["status"] for n in cam.notifies()], [202, 202])
                self.assertIn(b"<wsnt:Topic Dialect=", got[0])
                self.assertIn(b'Value="true"', got[0])
                self.assertNotIn(b"<wsnt:Message>", got[1])
                self.assertIn(b"NotificationConsumer/Notify", got[0])
                self.assertEqual(cam.notify([motion])["status"], 202)
        finally:
            server.shutdown()
            server.server_close()


if __name__ == "__main__":
    unittest.main()
