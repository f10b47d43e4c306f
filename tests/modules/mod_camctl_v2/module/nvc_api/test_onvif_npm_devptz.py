"""The npm onvif client (a test peer, tests/support/onvif_npm) beside ours
for the device-management and PTZ operations both clients have: the npm
client's requests pass the fixture's checks, and its requests and ours
match element by element apart from the listed differences."""

import json
import os
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from nvc_testlib import probe  # noqa: E402
from onvif_camera import OnvifCamera  # noqa: E402
from test_onvif_npm import EXPECTED_DIFFERENCES as TOKEN_DIFFERENCES, NPM_DIR, differences, shape  # noqa: E402

# Our calls for each operation, with the values drive.js --devptz gives the npm
# client.
OURS = {
    "GetDeviceInformation": ["camera_auto_detection"],
    "GetNetworkInterfaces": ["devmgmt_get_networkinterfaces"],
    "SetNetworkInterfaces": ["devmgmt_set_networkinterfaces", "eType=1", "cIPAddr=127.0.0.1",
                             "cSubmask=255.0.0.0"],
    "GetNetworkDefaultGateway": ["devmgmt_get_defaultgateway"],
    "SetNetworkDefaultGateway": ["devmgmt_set_defaultgateway", "DefaultGatewayCfg.cIPAddr=10.0.0.1"],
    "GetDNS": ["devmgmt_get_dns"],
    "SetDNS": ["devmgmt_set_dns", "eType=1", "PrimaryDNSCfg.cIPAddr=10.0.0.53"],
    "GetNetworkProtocols": ["devmgmt_get_http_port"],
    "GetNTP": ["devmgmt_get_ntp"],
    "SetNTP": ["devmgmt_set_ntp", "NtpTpye=2", "cDnsName=ntp.example"],
    "GetUsers": ["devmgmt_get_users"],
    "CreateUsers": ["devmgmt_createUsers", "cUserName=guest", "UserLevel=1"],
    "SetUser": ["devmgmt_setUser", "cUserName=guest", "UserLevel=1"],
    "DeleteUsers": ["devmgmt_deleteUsers", "cUserName=guest"],
    "GetPresets": ["ptz_getpreset"],
    "GotoPreset": ["ptz_gotopreset", "cPresetToken=preset_2"],
    "SetPreset": ["ptz_setpreset", "cPresetName=Door"],
    "RemovePreset": ["ptz_removepreset", "cPresetToken=preset_2"],
    "ContinuousMove": ["ptz", "init", "moveright@pt=0.5:0"],
    "Stop": ["ptz", "init", "movestop"],
}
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


def drive(cam):
    cmd = ["node", os.path.join(NPM_DIR, "drive.js"), "--host", cam.host, "--port", str(cam.port),
           "--user", "admin", "--password", "secret", "--devptz"]
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if p.returncode != 0:
        raise AssertionError("drive.js --devptz failed: %s %s" % (p.stdout, p.stderr))
    return json.loads(p.stdout.strip().splitlines()[-1])


class NpmPeer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isdir(os.path.join(NPM_DIR, "node_modules", "onvif")):
            raise AssertionError("the npm onvif peer is not installed: run scripts/setup")

    def test_requests_match_ours_element_by_element(self):
        env = dict(os.environ, NVC_PROBE_ACCOUNT_PASSWORD="pw")
        with OnvifCamera() as cam:
            out = drive(cam)
            self.assertIsNone(out["error"])
            self.assertEqual(out["calls"], {op: None for op in OURS}, out)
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
