"""The npm onvif client (a test peer, tests/support/onvif_npm) against the
same ONVIF camera fixture: it connects and reads the templates' values,
and its requests and ours match element by element, apart from the listed
differences."""

import base64
import json
import os
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from nvc_testlib import probe  # noqa: E402
import zurenv  # noqa: E402
from onvif_camera import OnvifCamera  # noqa: E402

NPM_DIR = os.path.join(zurenv.source_dir(), "tests", "support", "onvif_npm")
SOAP12 = "{http://www.w3.org/2003/05/soap-envelope}"

# Differences between the two clients' requests, each with its reason.
EXPECTED_DIFFERENCES = {
    ("Envelope/Header/Security", "@mustUnderstand", "true", "1"):
        "both are xs:boolean true (gSOAP writes the word)",
    ("Envelope/Header/Security/UsernameToken/Nonce", "bytes", 20, 16):
        "20 random bytes as module 11 sends them; the UsernameToken profile sets no length",
    ("Envelope/Header/Security/UsernameToken/Created", "form", "seconds", "milliseconds"):
        "both are xs:dateTime in UTC",
}


def drive(cam, *args):
    cmd = ["node", os.path.join(NPM_DIR, "drive.js"), "--host", cam.host, "--port", str(cam.port),
           "--user", "admin", "--password", "secret"] + list(args)
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if p.returncode != 0:
        raise AssertionError("drive.js failed: %s %s" % (p.stdout, p.stderr))
    return json.loads(p.stdout.strip().splitlines()[-1])


def local(tag):
    return tag.split("}", 1)[-1]


def shape(body):
    """Every element of a request in document order: its path (local names,
    namespaces checked separately), namespace, attributes and text, with the
    token values that differ per request reduced to their form."""
    out = []

    def walk(el, path):
        p = path + "/" + local(el.tag) if path else local(el.tag)
        ns = el.tag[1:].split("}")[0] if el.tag.startswith("{") else ""
        attrs = {local(k): v for k, v in el.attrib.items()}
        text = (el.text or "").strip()
        name = local(el.tag)
        if name == "Nonce":
            text = ("bytes", len(base64.b64decode(text)))
        elif name == "Password" and path.endswith("UsernameToken"):  # not an account's password
            text = ("digest bytes", len(base64.b64decode(text)))
        elif name == "Created":
            text = ("form", "milliseconds" if "." in text else "seconds")
        out.append((p, ns, attrs, text))
        for c in el:
            walk(c, p)

    walk(ET.fromstring(body), "")
    return out


def differences(ours, theirs):
    diffs = []
    a, b = shape(ours), shape(theirs)
    paths_a, paths_b = [x[0] for x in a], [x[0] for x in b]
    if paths_a != paths_b:
        return [("elements", paths_a, paths_b)]
    for (path, ns_a, attrs_a, text_a), (_, ns_b, attrs_b, text_b) in zip(a, b):
        if ns_a != ns_b:
            diffs.append((path, "namespace", ns_a, ns_b))
        for k in sorted(set(attrs_a) | set(attrs_b)):
            if attrs_a.get(k) != attrs_b.get(k):
                diffs.append((path, "@" + k, attrs_a.get(k), attrs_b.get(k)))
        if text_a != text_b:
            if isinstance(text_a, tuple) and isinstance(text_b, tuple) and text_a[0] == text_b[0]:
                diffs.append((path, text_a[0], text_a[1], text_b[1]))
            else:
                diffs.append((path, "text", text_a, text_b))
    return diffs


class NpmPeer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isdir(os.path.join(NPM_DIR, "node_modules", "onvif")):
            raise AssertionError("the npm onvif peer is not installed: run scripts/setup")

    def test_connects_and_reads_the_templates(self):
        with OnvifCamera() as cam:
            out = drive(cam, "--ptz", "ptz_cfg_1")
            self.assertIsNone(out["error"])
            self.assertEqual([(p["token"], p["name"], p["videoEncoder"], p["ptz"]) for p in out["profiles"]],
                             [("profile_%d" % i, "Profile%d" % i, "venc_%d" % i, "ptz_cfg_1") for i in (1, 2, 3)])
            self.assertEqual(out["videoSources"], ["vsrc_1"])
            self.assertEqual(out["uri"]["media"], cam.url("/onvif/media_service"))
            self.assertEqual(out["uri"]["ptz"], cam.url("/onvif/ptz_service"))
            self.assertIsNone(out["ptzOptionsError"])
            seq = [r["op"] for r in cam.requests()]
            # GetServices is faulted (no template), so it falls back to GetCapabilities.
            self.assertLess(seq.index("tds.GetServices"), seq.index("tds.GetCapabilities"), seq)
            for op in ("tds.GetSystemDateAndTime", "trt.GetProfiles", "trt.GetVideoSources",
                       "tptz.GetConfigurationOptions"):
                self.assertIn(op, seq)
            # Its requests pass the same checks as ours (the schemas, the digest).
            for r in cam.requests():
                self.assertEqual(r["problems"], [], r["op"])

    def test_requests_match_ours_element_by_element(self):
        with OnvifCamera() as cam:
            drive(cam, "--ptz", "ptz_cfg_1")
            theirs = {r["op"]: r for r in cam.requests()}
            cam.clear()
            self.assertEqual(probe(cam, "onvif_init")["ret"], 0)
            ours = {r["op"]: r for r in cam.requests()}
        report = []
        for op in ("tds.GetCapabilities", "trt.GetProfiles", "tptz.GetConfigurationOptions"):
            diffs = differences(ours[op]["body"], theirs[op]["body"])
            for d in diffs:
                report.append("%s: %s %s: ours %r, npm %r (%s)" % (op, d[0], d[1], d[2], d[3] if len(d) > 3 else "",
                                                                   EXPECTED_DIFFERENCES.get(d, "UNEXPECTED")))
            self.assertEqual(set(diffs), set(EXPECTED_DIFFERENCES), "\n".join(report))
            # Outside the elements: ours declares the whole namespace table on
            # the envelope, the npm client only what it uses; both name the
            # operation in the content type's action.
            self.assertGreater(len(ours[op]["namespaces"]), len(theirs[op]["namespaces"]))
            self.assertTrue(ours[op]["action_ok"] and theirs[op]["action_ok"])
        print("\n".join(sorted(set(report))))


# The media and PTZ operations both clients have: the npm call with its
# argument, and the nvc_probe call that makes ours (on the service's path).
VENC = {"token": "venc_1", "name": "VideoEncoder1", "useCount": 1, "encoding": "H264",
        "resolution": {"width": 1280, "height": 720}, "quality": 4,
        "rateControl": {"frameRateLimit": 15, "encodingInterval": 2, "bitrateLimit": 2000},
        "H264": {"govLength": 30, "profile": "Main"},
        "multicast": {"address": {"type": "IPv4", "IPv4Address": "0.0.0.0"}, "port": 0, "TTL": 5, "autoStart": False},
        "sessionTimeout": "PT00H01M00S"}
MEDIA_CALLS = [
    ("getVideoSources", None, "trt.GetVideoSources", ["video_sources"]),
    ("getStreamUri", {"profileToken": "profile_1", "protocol": "RTSP", "stream": "RTP-Unicast"}, "trt.GetStreamUri",
     ["-p", "profile_1", "stream_uri"]),
    ("createProfile", {"name": "Extra"}, "trt.CreateProfile", ["create_profile", "Extra"]),
    ("deleteProfile", "profile_new", "trt.DeleteProfile", ["-p", "profile_new", "wrapper", "DeleteProfile"]),
    ("getVideoSourceConfigurations", None, "trt.GetVideoSourceConfigurations",
     ["wrapper", "GetVideoSourceConfigurations"]),
    ("getVideoEncoderConfigurations", None, "trt.GetVideoEncoderConfigurations",
     ["wrapper", "GetVideoEncoderConfigurations"]),
    ("getAudioSourceConfigurations", None, "trt.GetAudioSourceConfigurations",
     ["wrapper", "GetAudioSourceConfigurations"]),
    ("getAudioEncoderConfigurations", None, "trt.GetAudioEncoderConfigurations",
     ["wrapper", "GetAudioEncoderConfigurations"]),
    ("getVideoEncoderConfiguration", "venc_1", "trt.GetVideoEncoderConfiguration", ["-t", "venc_1", "venc_config"]),
    ("getVideoEncoderConfigurationOptions", {"configurationToken": "venc_1", "profileToken": "profile_1"},
     "trt.GetVideoEncoderConfigurationOptions", ["-t", "venc_1", "-p", "profile_1", "venc_options"]),
    ("getAudioEncoderConfiguration", "aenc_1", "trt.GetAudioEncoderConfiguration", ["-t", "aenc_1", "aenc_config"]),
    ("getAudioEncoderConfigurationOptions", "aenc_1", "trt.GetAudioEncoderConfigurationOptions",
     ["-t", "aenc_1", "-p", "profile_1", "aenc_options"]),
    ("setVideoEncoderConfiguration", VENC, "trt.SetVideoEncoderConfiguration",
     ["set_venc", 0, 0, 1280, 720, 4, 15, 30, 2000]),
] + [("add%sConfiguration" % kind, {"profileToken": "profile_1", "configurationToken": token},
      "trt.Add%sConfiguration" % kind, ["-p", "profile_1", "-t", token, "wrapper", "Add%sConfiguration" % kind])
     for kind, token in (("VideoEncoder", "venc_1"), ("VideoSource", "vsc_1"), ("AudioEncoder", "aenc_1"),
                         ("AudioSource", "asc_1"))] + [
    ("remove%sConfiguration" % kind, "profile_1", "trt.Remove%sConfiguration" % kind,
     ["-p", "profile_1", "wrapper", "Remove%sConfiguration" % kind]) for kind in ("AudioEncoder", "AudioSource")] + [
    ("getConfigurations", None, "tptz.GetConfigurations", ["wrapper", "PTZ_GetConfigurations"]),
]
MEDIA_DIFFERENCES = {
    "trt.GetAudioEncoderConfigurationOptions": (
        "elements", "ours names the profile beside the configuration, as module 11 asks; the npm client sends the "
                    "configuration alone (both are optional)"),
    "trt.SetVideoEncoderConfiguration": (
        ("Envelope/Body/SetVideoEncoderConfiguration/Configuration/RateControl", "@ConstantBitRate", None, "false"),
        "the npm client adds ConstantBitRate, an attribute of a later schema than the one the fixture checks "
        "(its one schema error); ours sends what the schema has"),
}


class NpmMedia(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        NpmPeer.setUpClass()

    def test_media_requests_match_ours(self):
        with OnvifCamera() as cam:
            out = drive(cam, "--calls", json.dumps([[c[0], c[1]] for c in MEDIA_CALLS]))
            # It reads every template without error.
            self.assertIsNone(out["error"])
            self.assertEqual(out["callErrors"], [None] * len(MEDIA_CALLS))
            theirs = {r["op"]: r for r in cam.requests()}
            for r in cam.requests():
                accepted = ["schema: SetVideoEncoderConfiguration/Configuration/RateControl: unexpected attribute "
                            "ConstantBitRate"] if r["op"] == "trt.SetVideoEncoderConfiguration" else []
                self.assertEqual([p for p in r["problems"] if p not in accepted], [], r["op"])
            report = []
            for _, _, op, args in MEDIA_CALLS:
                cam.clear()
                path = "/onvif/ptz_service" if op.startswith("tptz.") else "/onvif/media_service"
                self.assertEqual(probe(cam, "-e", cam.url(path), *args)["ret"], 0, op)
                ours = cam.requests()[-1]
                self.assertEqual(ours["problems"], [], op)
                self.assertTrue(ours["action_ok"] and theirs[op]["action_ok"], op)
                diffs = [d for d in differences(ours["body"], theirs[op]["body"])
                         if d[0] == "elements" or d not in EXPECTED_DIFFERENCES]
                expected = MEDIA_DIFFERENCES.get(op)
                if expected and expected[0] == "elements":
                    self.assertEqual([d[0] for d in diffs], ["elements"], op)
                    ours_paths, their_paths = diffs[0][1:]
                    self.assertEqual(sorted(set(ours_paths) - set(their_paths)),
                                     ["Envelope/Body/GetAudioEncoderConfigurationOptions/ProfileToken"], op)
                else:
                    self.assertEqual(diffs, [expected[0]] if expected else [], op)
                if expected:
                    report.append("%s: %s" % (op, expected[1]))
        print("\n".join(report))


if __name__ == "__main__":
    unittest.main()
