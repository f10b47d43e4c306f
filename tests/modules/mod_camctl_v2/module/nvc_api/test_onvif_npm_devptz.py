"""The npm onvif client (a test peer, tests/support/onvif_npm) beside ours
for the device-management and PTZ operations both clients have: the npm
client's requests pass the fixture's checks, and its requests and ours
match element by element apart from the listed differences."""

import json
import os
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from nvc_testlib import probe  # noqa: E402
from onvif_camera import OnvifCamera  # noqa: E402
from test_onvif_npm import EXPECTED_DIFFERENCES as TOKEN_DIFFERENCES, NPM_DIR, differences, drive, shape  # noqa: E402

PROFILE = {"profileToken": "profile_1"}
USER = {"username": "guest", "password": "pw", "userLevel": "Operator"}
# Per operation: the npm client's method and argument, and our nvc_probe
# call with the same values.
CALLS = [
    ("GetDeviceInformation", "getDeviceInformation", None, ["camera_auto_detection"]),
    ("GetNetworkInterfaces", "getNetworkInterfaces", None, ["devmgmt_get_networkinterfaces"]),
    ("GetNetworkDefaultGateway", "getNetworkDefaultGateway", None, ["devmgmt_get_defaultgateway"]),
    ("SetNetworkDefaultGateway", "setNetworkDefaultGateway", {"IPv4Address": "10.0.0.1"},
     ["devmgmt_set_defaultgateway", "DefaultGatewayCfg.cIPAddr=10.0.0.1"]),
    ("GetDNS", "getDNS", None, ["devmgmt_get_dns"]),
    ("SetDNS", "setDNS", {"fromDHCP": False, "DNSManual": [{"type": "IPv4", "IPv4Address": "10.0.0.53"},
                                                           {"type": "IPv4", "IPv4Address": "0.0.0.0"}]},
     ["devmgmt_set_dns", "eType=1", "PrimaryDNSCfg.cIPAddr=10.0.0.53"]),
    ("GetNetworkProtocols", "getNetworkProtocols", None, ["devmgmt_get_http_port"]),
    ("GetNTP", "getNTP", None, ["devmgmt_get_ntp"]),
    ("SetNTP", "setNTP", {"fromDHCP": False, "NTPManual": [{"type": "DNS", "DNSname": "ntp.example"}]},
     ["devmgmt_set_ntp", "NtpTpye=2", "cDnsName=ntp.example"]),
    ("GetUsers", "getUsers", None, ["devmgmt_get_users"]),
    ("CreateUsers", "createUsers", [USER], ["devmgmt_createUsers", "cUserName=guest", "UserLevel=1"]),
    ("SetUser", "setUsers", [USER], ["devmgmt_setUser", "cUserName=guest", "UserLevel=1"]),
    ("DeleteUsers", "deleteUsers", ["guest"], ["devmgmt_deleteUsers", "cUserName=guest"]),
    ("GetPresets", "getPresets", PROFILE, ["ptz_getpreset"]),
    ("GotoPreset", "gotoPreset", dict(PROFILE, preset="preset_2"), ["ptz_gotopreset", "cPresetToken=preset_2"]),
    ("SetPreset", "setPreset", dict(PROFILE, presetName="Door"), ["ptz_setpreset", "cPresetName=Door"]),
    ("RemovePreset", "removePreset", dict(PROFILE, presetToken="preset_2"),
     ["ptz_removepreset", "cPresetToken=preset_2"]),
    ("ContinuousMove", "continuousMove", dict(PROFILE, x=0.5, y=0, onlySendPanTilt=True),
     ["ptz", "init", "moveright@pt=0.5:0"]),
    ("Stop", "stop", dict(PROFILE, panTilt=True, zoom=True), ["ptz", "init", "movestop"]),
    # Last, and to the address it already has: the client goes on at the
    # address it sets.
    ("SetNetworkInterfaces", "setNetworkInterfaces",
     {"interfaceToken": "eth0", "networkInterface": {"enabled": True, "IPv4": {
         "enabled": True, "manual": {"address": "127.0.0.1", "prefixLength": 8}, "DHCP": False}}},
     ["devmgmt_set_networkinterfaces", "eType=1", "cIPAddr=127.0.0.1", "cSubmask=255.0.0.0"]),
]
OURS = {op: args for op, _, _, args in CALLS}
# (The npm client's sendAuxiliaryCommand is the device service's operation,
# ours the PTZ service's: not compared.)

# Differences beyond the UsernameToken's (test_onvif_npm), each with its reason.
EXPECTED_DIFFERENCES = {
    ("SetNetworkInterfaces", "Envelope/Body/SetNetworkInterfaces/NetworkInterface/Enabled", "only npm"):
        "the interface writer sends the IPv4 part only (no Enabled of the interface, Link, MTU or IPv6)",
    ("ContinuousMove", "Envelope/Body/ContinuousMove/Velocity/PanTilt", "@space",
     "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace", None):
        "ours names the camera's continuous velocity space read by nvc_api_onvif_init",
}


def compare(ours, theirs):
    """differences() of two requests, with elements only one of them has
    reported one by one and the others compared as usual."""
    a, b = [x[0] for x in shape(ours)], [x[0] for x in shape(theirs)]
    if a == b:
        return [tuple(tuple(x) if isinstance(x, list) else x for x in d) for d in differences(ours, theirs)]
    out = [(p, "only ours") for p in a if p not in b] + [(p, "only npm") for p in b if p not in a]
    keep = set(a) & set(b)

    def strip(body):
        root = ET.fromstring(body)

        def walk(el, path):
            p = path + "/" + el.tag.split("}")[-1] if path else el.tag.split("}")[-1]
            for c in list(el):
                cp = p + "/" + c.tag.split("}")[-1]
                if cp not in keep:
                    el.remove(c)
                else:
                    walk(c, p)

        walk(root, "")
        return ET.tostring(root)

    return out + compare(strip(ours), strip(theirs))


class NpmPeer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isdir(os.path.join(NPM_DIR, "node_modules", "onvif")):
            raise AssertionError("the npm onvif peer is not installed: run scripts/setup")

    def test_requests_match_ours_element_by_element(self):
        env = dict(os.environ, NVC_PROBE_ACCOUNT_PASSWORD="pw")
        with OnvifCamera() as cam:
            out = drive(cam, "--calls", json.dumps([[method, arg] for _, method, arg, _ in CALLS]))
            self.assertIsNone(out["error"])
            self.assertEqual(out["callErrors"], [None] * len(CALLS), out)
            theirs = {r["operation"]: r for r in cam.requests() if r.get("operation") in OURS}
            for r in theirs.values():
                self.assertEqual(r["problems"], [], r["op"])
            ours = {}
            for op, args in OURS.items():
                cam.clear()
                got = probe(cam, "-e", cam.url("/onvif/ptz_service"), *args, env=env)
                self.assertEqual(got["ret"], 0, (op, got["stderr"][-300:]))
                ours[op] = [r for r in cam.requests() if r.get("operation") == op][-1]
        report, unexpected, listed = [], [], set()
        for op in OURS:
            for d in compare(ours[op]["body"], theirs[op]["body"]):
                if (op,) + d in EXPECTED_DIFFERENCES:
                    listed.add((op,) + d)
                reason = TOKEN_DIFFERENCES.get(d) or EXPECTED_DIFFERENCES.get((op,) + d)
                report.append("%s: %s (%s)" % (op, d, reason or "UNEXPECTED"))
                if not reason:
                    unexpected.append(report[-1])
            self.assertTrue(ours[op]["action_ok"] and theirs[op]["action_ok"], op)
        print("\n".join(report))
        self.assertEqual(unexpected, [], "\n".join(report))
        self.assertEqual(listed, set(EXPECTED_DIFFERENCES), "a listed difference is gone")


if __name__ == "__main__":
    unittest.main()
