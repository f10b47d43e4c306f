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


TT = 'xmlns:tt="http://www.onvif.org/ver10/schema"'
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
            (DEVICE, "GetServices", "/onvif/device_service"),  # no template: a fault
        ] + [(DEVICE, op, "/onvif/device_service") for op in DEVICE_OPS] + [
            (PTZ, op, "/onvif/ptz_service") for op in PTZ_OPS]
        schemas = onvif_schema.OnvifSchemas()
        self.assertTrue(schemas.available, "the ONVIF schemas are needed")
        bodies = {"GetConfigurationOptions": "<ConfigurationToken>c</ConfigurationToken>",
                  "GetServices": "<IncludeCapability>false</IncludeCapability>"}
        bodies.update(DEVICE_OPS)
        bodies.update(PTZ_OPS)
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
