"""The media API and its wrappers over nvc_probe against the ONVIF camera
fixture: stream addresses, encoder options and settings, the encoder
writer, the first-configuration readers, the queries, attaching and
detaching configurations, the write-backs, and what each failing step
returns."""

import os
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from nvc_testlib import probe  # noqa: E402
from onvif_camera import OnvifCamera, default_video_encoder_options, make_profile, make_profiles  # noqa: E402

MEDIA = "/onvif/media_service"
TT = "{http://www.onvif.org/ver10/schema}"
VENDOR = '<vnd:Hint xmlns:vnd="urn:example:vendor" level="2">a &amp; b<vnd:Sub x="1"/></vnd:Hint>'
FAULT = {"fault": {"reason": "no"}}


def ops(cam):
    return [r["op"].split(".")[1] for r in cam.requests()]


def wrapper(cam, *args, **kw):
    """A wrapper call on the fixture's media service."""
    return probe(cam, "-e", cam.url(MEDIA), *args, **kw)


def body(cam, op, allowed=()):
    """The body element of the last request of op, which has no problem but
    schema errors that contain one of the allowed texts."""
    r = cam.requests(op)[-1]
    problems = [p for p in r["problems"] if not any(a in p for a in allowed)]
    assert problems == [], (op, problems)
    root = ET.fromstring(r["body"])
    return list(root.find("{http://www.w3.org/2003/05/soap-envelope}Body"))[0]


def local(el):
    return el.tag.split("}")[-1]


def children(el):
    return [local(c) for c in el]


def encoder_sent(cam, allowed=()):
    """The Configuration of the last SetVideoEncoderConfiguration, as a dict
    of its parts (texts; a part the request lacks is absent)."""
    el = body(cam, "SetVideoEncoderConfiguration", allowed)
    cfg = el[0]
    out = {"order": children(el), "force": el[1].text, "token": cfg.get("token"), "parts": children(cfg)}
    for c in cfg:
        name = local(c)
        out[name] = c.text if len(c) == 0 else {local(g): g.text for g in c}
    out["multicast_xml"] = ET.tostring(cfg.find(TT + "Multicast"), encoding="unicode")
    return out


def venc_profiles(n=3, **changes):
    ps = make_profiles(n)
    for p in ps:
        p["video_encoder"].update(changes)
    return ps


class StreamAddresses(unittest.TestCase):
    def uris(self, out):
        return [e["RTSP_URI"] for e in out["result"]["CamURI"]]

    def test_profile_counts(self):
        cases = [
            # profiles, plain iSize, ext iSize, GetStreamUri requests (plain)
            (1, 2, 2, 1),
            (3, 3, 3, 3),
            (5, 3, 4, 3),
            (20, 3, 4, 3),
        ]
        with OnvifCamera() as cam:
            for n, plain, ext, asked in cases:
                cam.configure(profiles=make_profiles(n))
                cam.clear()
                out = probe(cam, "streamuri")
                self.assertEqual((out["ret"], out["result"]["iSize"]), (0, plain), n)
                self.assertEqual(ops(cam).count("GetStreamUri"), asked, n)
                want = ["rtsp://127.0.0.1:554/profile_%d" % (i + 1) for i in range(min(n, 3))]
                if n == 1:
                    want.append(want[0])
                self.assertEqual(self.uris(out)[:plain], want, n)
                out = probe(cam, "streamuri_ext")
                self.assertEqual((out["ret"], out["result"]["iSize"]), (0, ext), n)
                names = [e["ProfileName"] for e in out["result"]["CamURI"]][:ext]
                self.assertEqual(names, ["profile_%d" % (i + 1) for i in range(min(n, 4))] + ["profile_1"] * (n == 1))

    def test_no_profile_leaves_the_record(self):
        with OnvifCamera() as cam:
            cam.configure(profiles=[])
            for call in ("streamuri", "streamuri_ext"):
                cam.clear()
                out = probe(cam, call)
                self.assertEqual((out["ret"], out["result"]["iSize"]), (0, 0), call)
                self.assertEqual(ops(cam), ["GetCapabilities", "GetProfiles"], call)

    def test_profile_2_without_encoder_gets_videoencoder2(self):
        profiles = [make_profile(1), make_profile(2, video=False), make_profile(3)]
        with OnvifCamera() as cam:
            cam.configure(profiles=profiles)
            out = probe(cam, "streamuri")
            self.assertEqual(out["ret"], 0, out["stderr"])
            self.assertEqual(ops(cam), ["GetCapabilities", "GetProfiles", "GetProfile", "AddVideoEncoderConfiguration",
                                        "GetStreamUri", "GetStreamUri", "GetStreamUri"])
            self.assertEqual(body(cam, "GetProfile").findtext("*"), "profile_2")
            add = body(cam, "AddVideoEncoderConfiguration")
            self.assertEqual([(local(c), c.text) for c in add],
                             [("ProfileToken", "profile_2"), ("ConfigurationToken", "VideoEncoder2")])
            self.assertIn("m_ProfileInfo.VEncConfigFlg: 0", out["stderr"])
            # The extended reader attaches nothing.
            cam.clear()
            self.assertEqual(probe(cam, "streamuri_ext")["ret"], 0)
            self.assertNotIn("AddVideoEncoderConfiguration", ops(cam))
            # A failed attach ends the call before any address is asked.
            cam.clear()
            cam.reply("AddVideoEncoderConfiguration", **FAULT)
            self.assertEqual(probe(cam, "streamuri")["ret"], -3)
            self.assertNotIn("GetStreamUri", ops(cam))

    def test_failing_steps(self):
        no_uri = "<trt:GetStreamUriResponse/>"
        cases = [
            # (call, behaviour for op, ret, entries 2 and 3 as entry 1)
            ("streamuri", "GetCapabilities", FAULT, -1),
            ("streamuri", "GetProfiles", FAULT, -2),
            ("streamuri", "GetProfile", FAULT, -4),
            ("streamuri", "GetStreamUri", dict(FAULT, when="profile_1"), -5),
            ("streamuri", "GetStreamUri", dict(FAULT, when="profile_3"), 0),
            # A reply without an address is no address.
            ("streamuri", "GetStreamUri", {"body": no_uri, "when": "profile_1"}, -5),
            ("streamuri", "GetStreamUri", {"body": no_uri, "when": "profile_2"}, 0),
            ("streamuri_ext", "GetStreamUri", dict(FAULT, when="profile_1"), -5),
            ("streamuri_ext", "GetStreamUri", dict(FAULT, when="profile_4"), 0),
        ]
        with OnvifCamera() as cam:
            cam.configure(profiles=make_profiles(5))
            for call, op, behaviour, ret in cases:
                cam.configure(replies={op: behaviour})
                out = probe(cam, call)
                self.assertEqual(out["ret"], ret, (call, op, behaviour))
                if ret == 0:
                    failed = int(behaviour["when"][-1]) - 1
                    entries = out["result"]["CamURI"]
                    self.assertEqual(entries[failed], entries[0], (call, behaviour))
                    self.assertTrue(entries[0]["RTSP_URI"].endswith("/profile_1"))

    def test_another_host_is_rewritten_by_the_plain_reader_only(self):
        secret = "Pw-u7!x"
        with OnvifCamera() as cam:
            cam.configure(profiles=make_profiles(2),
                          stream_uris={"profile_1": "rtsp://192.0.2.9:8554/main",
                                       "profile_2": "rtsp://viewer:%s@192.0.2.9/sub?x=1" % secret})
            plain = probe(cam, "streamuri")
            ext = probe(cam, "streamuri_ext")
        self.assertEqual(self.uris(plain)[:2], ["rtsp://127.0.0.1:8554/main", "rtsp://***@127.0.0.1/sub?x=1"])
        self.assertEqual(self.uris(ext)[:2], ["rtsp://192.0.2.9:8554/main", "rtsp://***@192.0.2.9/sub?x=1"])
        # Every logged address is masked.
        for out in (plain, ext):
            self.assertIn("RTSP_URI: rtsp://***@", out["stderr"])
            self.assertNotIn(secret, out["stdout"] + out["stderr"])


class Options(unittest.TestCase):
    def test_codes(self):
        cases = [
            # (call, profiles, ret, iSize)
            ("video_options", [], -3, None),
            ("video_options_ext", [], -3, 0),
            ("audio_options", [], -3, 0),
            ("video_options", make_profiles(2, video=False), -3, None),
            ("video_options_ext", make_profiles(5, video=False), -3, 4),
            ("audio_options", make_profiles(2, audio=False), -3, 2),
            ("audio_options", make_profiles(5, audio=False), -3, 3),
        ]
        with OnvifCamera() as cam:
            for call, profiles, ret, size in cases:
                cam.configure(profiles=profiles)
                cam.clear()
                out = probe(cam, call)
                self.assertEqual(out["ret"], ret, (call, len(profiles)))
                if size is not None:
                    self.assertEqual(out["result"]["iSize"], size, (call, len(profiles)))
                self.assertEqual(ops(cam), ["GetCapabilities", "GetProfiles"], call)
            cam.configure(profiles=make_profiles(3))
            cam.reply("GetVideoEncoderConfigurationOptions", **dict(FAULT, when="venc_2"))
            self.assertEqual(probe(cam, "video_options")["ret"], -3)

    def test_requests_name_the_tokens(self):
        profiles = make_profiles(3)
        profiles[1]["video_encoder"] = None
        for p in profiles:
            if p["audio_encoder"]:
                p["audio_encoder"]["name"] = "AudioName"
        profiles[2]["audio_encoder"] = None
        with OnvifCamera() as cam:
            cam.configure(profiles=profiles)
            out = probe(cam, "video_options_ext")
            self.assertEqual(out["ret"], 0, out["stderr"])
            res = out["result"]
            self.assertEqual(res["iSize"], 3)
            self.assertEqual([s["ProfileName"] for s in res["StreamOption"]], ["profile_1", "", "profile_3", ""])
            # A profile without encoder keeps its entry as the caller left it.
            self.assertEqual(res["StreamOption"][1]["QualityMax"], 0)
            self.assertEqual(res["StreamOption"][2]["H264"]["iSize"], 3)
            sent = [[(local(c), c.text) for c in body_el]
                    for body_el in (ET.fromstring(r["body"]).find("{http://www.w3.org/2003/05/soap-envelope}Body")[0]
                                    for r in cam.requests("GetVideoEncoderConfigurationOptions"))]
            self.assertEqual(sent, [[("ConfigurationToken", "venc_1"), ("ProfileToken", "profile_1")],
                                    [("ConfigurationToken", "venc_3"), ("ProfileToken", "profile_3")]])
            cam.clear()
            out = probe(cam, "audio_options")
            self.assertEqual((out["ret"], out["result"]["iSize"]), (0, 3))
            # The audio encoder is named by its token, not its Name.
            self.assertEqual([body(cam, "GetAudioEncoderConfigurationOptions").findtext("*")],
                             ["aenc_2"])
            self.assertEqual([r["body"].count("aenc_%d" % i) for i, r in
                              enumerate(cam.requests("GetAudioEncoderConfigurationOptions"), 1)], [1, 1])
            opts = out["result"]["StreamOption"]
            self.assertEqual(opts[0], {"cEncodingType": "G711", "iBitrate": 64, "iSampleRate": 8})
            self.assertEqual(opts[2], {"cEncodingType": "", "iBitrate": 0, "iSampleRate": 0})

    def test_option_readers(self):
        many = [[160 + i, 90 + i] for i in range(40)]
        mpeg4 = {"resolutions": [[352, 288]], "fps_min": 2, "fps_max": 15, "gov_min": 3, "gov_max": 60}
        cases = [
            # (changes of the options, checks on the result)
            ({"h264": dict(default_video_encoder_options()["h264"], resolutions=many)},
             lambda r: (r["H264"]["iSize"], r["H264"]["Resolutions"][31]) == (32, {"w": 191, "h": 121})),
            ({"extension": {"jpeg": None, "mpeg4": None, "h264": {"bitrate_min": 8, "bitrate_max": 9}}},
             lambda r: ((r["Jpeg"]["BitrateMin"], r["Jpeg"]["BitrateMax"], r["H264"]["BitrateMin"])
                        == (0, 0, 8))),
            ({"extension": None}, lambda r: (r["Jpeg"]["BitrateMax"], r["H264"]["BitrateMax"]) == (0, 0)),
            ({"mpeg4": mpeg4, "extension": {"mpeg4": {"bitrate_min": 5, "bitrate_max": 7}}},
             lambda r: (r["Mpeg4"] == {"iSize": 1, "Resolutions": [{"w": 352, "h": 288}], "FrameRateMin": 2,
                                       "FrameRateMax": 15, "GovLengthMin": 3, "GovLengthMax": 60,
                                       "BitrateMin": 5, "BitrateMax": 7})),
            # JPEG has no GOP: its GovLengthRange is not written.
            ({}, lambda r: (r["QualityMin"], r["QualityMax"], r["Jpeg"]["GovLengthMax"], r["H264"]["GovLengthMax"],
                            r["Jpeg"]["FrameRateMax"]) == (1, 10, 0, 250, 25)),
        ]
        with OnvifCamera() as cam:
            for changes, check in cases:
                opts = default_video_encoder_options()
                opts.update(changes)
                cam.configure(video_encoder_options=opts)
                out = probe(cam, "-e", cam.url(MEDIA), "-t", "venc_1", "-p", "profile_1", "venc_options")
                self.assertEqual(out["ret"], 0, out["stderr"])
                self.assertTrue(check(out["result"]), (changes, out["result"]))
            # Without a QualityRange nothing is written.
            cam.reply("GetVideoEncoderConfigurationOptions",
                      body="<trt:GetVideoEncoderConfigurationOptionsResponse><trt:Options/>"
                           "</trt:GetVideoEncoderConfigurationOptionsResponse>")
            out = probe(cam, "-e", cam.url(MEDIA), "-t", "venc_1", "venc_options")
            self.assertEqual((out["ret"], out["result"]["QualityMax"]), (0, 0))


class EncoderSettings(unittest.TestCase):
    def test_reader_codes(self):
        cases = [
            # (profiles, stream, behaviour of GetVideoEncoderConfiguration, ret)
            (make_profiles(3), 3, None, -3),
            (make_profiles(3), -1, None, -3),
            ([make_profile(1), make_profile(2, video=False)], 1, None, -4),
            (make_profiles(3), 1, FAULT, -5),
            (make_profiles(3), 2, None, 0),
        ]
        with OnvifCamera() as cam:
            for profiles, stream, behaviour, ret in cases:
                cam.configure(profiles=profiles, replies={"GetVideoEncoderConfiguration": behaviour or {}})
                out = probe(cam, "video_configs", stream)
                self.assertEqual(out["ret"], ret, (stream, behaviour))
            self.assertEqual(out["result"], {"Encoding": 0, "Width": 640, "Height": 360, "Quality": 5,
                                             "FrameRate": 25, "GovLength": 50, "Bitrate": 512})

    def test_reader_values(self):
        cases = [
            # (changes of the encoder, expected fields)
            ({"quality": 4.7}, {"Quality": 4}),
            ({"mpeg4_gov": 12}, {"GovLength": 12}),  # MPEG4's GovLength wins over H264's
            ({"encoding": "JPEG", "h264": False}, {"Encoding": 1, "GovLength": 0}),
            ({"encoding": "MPEG4"}, {"Encoding": 2}),
            # An unknown codec, no resolution, no rate control: fields stay.
            ({"encoding": "H265", "resolution": False, "rate_control": False},
             {"Encoding": 0, "Width": 0, "FrameRate": 0, "Bitrate": 0}),
            ({"quality": "INF"}, {"Quality": 0}),
            ({"quality": "NaN"}, {"Quality": 0}),
            ({"quality": 3e9}, {"Quality": 0}),
        ]
        with OnvifCamera() as cam:
            for changes, want in cases:
                cam.configure(profiles=venc_profiles(1, **changes))
                out = wrapper(cam, "-t", "venc_1", "venc_config")
                self.assertEqual(out["ret"], 0, out["stderr"])
                got = {k: out["result"][k] for k in want}
                self.assertEqual(got, want, changes)

    def test_extended_reader(self):
        profiles = make_profiles(3)
        profiles[0]["video_encoder"].update(fps=300, quality=260, bitrate=70000, gov=300)
        profiles[0]["audio_encoder"]["name"] = "AudioName"
        profiles[0]["audio_encoder"]["encoding"] = "AAC"
        with OnvifCamera() as cam:
            cam.configure(profiles=profiles)
            out = probe(cam, "video_configs_ext")
            self.assertEqual(out["ret"], 0, out["stderr"])
            e = out["result"]["CodeEnc"][0]
            # The 8-bit fields take the low byte.
            self.assertEqual((e["fps"], e["qlt"], e["type"]), (300 & 255, 260 & 255, 0))
            self.assertEqual((e["resWidth"], e["resHeight"], e["bitrate"], e["govlength"]), (1920, 1080, 70000, 300))
            self.assertEqual((e["profilename"], e["VEncConfigName"], e["AEncConfigName"], e["PTZConfigName"],
                              e["VAnalyticsConfigName"], e["MetadataConfigName"], e["AudioEncoding"]),
                             ("profile_1", "venc_1", "aenc_1", "PTZConfig1", "VideoAnalytics1", "", "AAC"))
            self.assertEqual((e["ch"], e["res"]), (0, 0))
            # A later profile without encoder: -4 with the entries before it.
            cam.configure(profiles=[make_profile(1), make_profile(2), make_profile(3, video=False)])
            out = probe(cam, "video_configs_ext")
            self.assertEqual((out["ret"], out["result"]["iSize"]), (-4, 3))
            self.assertEqual([x["profilename"] for x in out["result"]["CodeEnc"]],
                             ["profile_1", "profile_2", "", ""])
            cam.configure(profiles=[make_profile(1, video=False), make_profile(2)])
            cam.clear()
            out = probe(cam, "video_configs_ext")
            self.assertEqual((out["ret"], out["result"]["CodeEnc"][0]["profilename"]), (-4, ""))
            self.assertNotIn("GetVideoEncoderConfiguration", ops(cam))
            cam.configure(profiles=[])
            self.assertEqual(probe(cam, "video_configs_ext")["result"]["iSize"], 0)
            cam.configure(profiles=make_profiles(2),
                          replies={"GetVideoEncoderConfiguration": dict(FAULT, when="venc_2")})
            out = probe(cam, "video_configs_ext")
            self.assertEqual((out["ret"], out["result"]["CodeEnc"][0]["profilename"]), (-5, "profile_1"))


def set_venc(cam, stream=0, enc=0, w=1280, h=720, q=4, fps=15, gov=30, bitrate=2000, api=False):
    args = [stream, enc, w, h, q, fps, gov, bitrate]
    if api:
        return probe(cam, "set_video_configs", *args)
    return wrapper(cam, "set_venc", *args)


class EncoderWriter(unittest.TestCase):
    def test_requests_in_order(self):
        with OnvifCamera() as cam:
            out = set_venc(cam)
            self.assertEqual(out["ret"], 0, out["stderr"])
            self.assertEqual(ops(cam), ["GetVideoEncoderConfigurations", "GetVideoEncoderConfigurationOptions",
                                        "GetProfiles", "SetVideoEncoderConfiguration"])
            reqs = cam.requests()
            self.assertEqual(len({r["security"]["nonce"] for r in reqs}), 4)
            self.assertTrue(all(r["security"]["digest_ok"] for r in reqs))
            # The options of list position 0, without a profile.
            self.assertEqual([(local(c), c.text) for c in body(cam, "GetVideoEncoderConfigurationOptions")],
                             [("ConfigurationToken", "venc_1")])
            s = encoder_sent(cam)
            self.assertEqual(s["order"], ["Configuration", "ForcePersistence"])
            self.assertEqual(s["force"], "true")
            self.assertEqual(s["parts"], ["Name", "UseCount", "Encoding", "Resolution", "Quality", "RateControl",
                                          "H264", "Multicast", "SessionTimeout"])
            self.assertEqual((s["token"], s["Name"], s["UseCount"], s["Encoding"]), ("venc_1", "VideoEncoder1", "1",
                                                                                     "H264"))
            self.assertEqual(s["Resolution"], {"Width": "1280", "Height": "720"})
            self.assertEqual(float(s["Quality"]), 4.0)  # the float 4
            self.assertEqual(s["RateControl"],
                             {"FrameRateLimit": "15", "EncodingInterval": "2", "BitrateLimit": "2000"})
            self.assertEqual(s["H264"], {"GovLength": "30", "H264Profile": "Main"})
            for line in ("Get total config count=3", "stream[0]->encoder token=venc_1",
                         "Start Set token[0] venc_1 conf", "name=VideoEncoder1", "Token=venc_1", "UseCount=1"):
                self.assertIn("[L3]", [l for l in out["stderr"].splitlines() if line in l][0][:4], line)

    def test_codes(self):
        cases = [
            # (configure, replies, stream, fps, enc, ret, requests sent)
            ({}, {}, 0, 0, 0, -1, 0),
            ({}, {}, 0, -5, 0, -1, 0),
            ({}, {}, 0, 15, 7, -1, 0),  # a codec outside the table
            ({}, {"GetVideoEncoderConfigurations": FAULT}, 0, 15, 0, -2, 1),
            ({}, {}, 3, 15, 0, -3, 1),
            ({}, {}, -1, 15, 0, -3, 1),
            ({}, {"GetVideoEncoderConfigurationOptions": FAULT}, 0, 15, 0, -4, 2),
            ({}, {"GetProfiles": FAULT}, 0, 15, 0, -6, 3),
            ({}, {"SetVideoEncoderConfiguration": FAULT}, 0, 15, 0, -5, 4),
            # The profile's encoder token is not among the configurations.
            ({"configurations": {"video_encoder": [dict(make_profile(9)["video_encoder"])]}}, {}, 0, 15, 0, -7, 3),
            # Stream 2 is the third profile with an encoder; there is none.
            ({"profiles": [make_profile(1), make_profile(2, video=False), make_profile(3)],
              "configurations": {"video_encoder": [make_profile(i)["video_encoder"] for i in (1, 2, 3)]}},
             {}, 2, 15, 0, -7, 3),
        ]
        with OnvifCamera() as cam:
            for config, replies, stream, fps, enc, ret, sent in cases:
                cam.configure(profiles=make_profiles(3), configurations={}, replies=replies)
                cam.configure(**config)
                cam.clear()
                out = set_venc(cam, stream=stream, fps=fps, enc=enc)
                self.assertEqual((out["ret"], len(cam.requests())), (ret, sent), (config, replies, stream, fps, enc))
                if fps <= 0:
                    self.assertIn("[L1]", out["stderr"])
                    self.assertIn("failed! ONVIF_Media_SetVideoEncoderConfiguration-> FrameRate=0", out["stderr"])
                if ret == -7:
                    self.assertIn("Fail, no encoder config token match", out["stderr"])
                # The API reports any failure of the writer as -2.
                api = set_venc(cam, stream=stream, fps=fps, enc=enc, api=True)
                self.assertEqual(api["ret"], -2 if ret else 0, (config, replies, stream))

    def test_stream_counts_profiles_with_an_encoder(self):
        # Options by list position, the configuration by profile.
        profiles = [make_profile(1, video=False), make_profile(2), make_profile(3)]
        listed = [make_profile(i)["video_encoder"] for i in (3, 2)]
        with OnvifCamera() as cam:
            cam.configure(profiles=profiles, configurations={"video_encoder": listed})
            out = set_venc(cam, stream=0)
            self.assertEqual(out["ret"], 0, out["stderr"])
            self.assertEqual(body(cam, "GetVideoEncoderConfigurationOptions").findtext("*"), "venc_3")
            self.assertEqual(encoder_sent(cam)["token"], "venc_2")
            self.assertIn("stream[1]->encoder token=venc_2", out["stderr"])
            self.assertIn("Start Set token[1] venc_2 conf", out["stderr"])

    def test_encoding_interval(self):
        h264 = default_video_encoder_options()["h264"]
        cases = [
            # (h264 options, frame rate, EncodingInterval)
            (h264, 15, "2"),
            (h264, 7, "4"),
            (h264, 30, "1"),
            (h264, 60, "1"),  # never 0
            (dict(h264, fps_max=0), 10, "1"),
            (None, 15, "1"),  # no frame-rate range for the codec
        ]
        with OnvifCamera() as cam:
            for opts_h264, fps, interval in cases:
                opts = default_video_encoder_options()
                opts["h264"] = opts_h264
                opts["extension"] = None
                cam.configure(video_encoder_options=opts)
                out = set_venc(cam, fps=fps)
                self.assertEqual(out["ret"], 0, out["stderr"])
                self.assertEqual(encoder_sent(cam)["RateControl"]["EncodingInterval"], interval, (opts_h264, fps))

    def test_values_sent(self):
        cases = [
            # (changes of the current encoder, settings, expected parts of the request)
            ({}, {"gov": 0, "bitrate": 0}, {"H264": {"GovLength": "50", "H264Profile": "Main"},
                                           "RateControl": {"FrameRateLimit": "15", "EncodingInterval": "2",
                                                           "BitrateLimit": "4096"}}),
            ({"h264_profile": "High"}, {"gov": -1, "bitrate": 100},
             {"H264": {"GovLength": "50", "H264Profile": "High"}}),
            ({"h264": False}, {"gov": 30}, {"H264": {"GovLength": "20", "H264Profile": "Main"}}),
            ({}, {"enc": 1, "fps": 5}, {"Encoding": "JPEG", "H264": None, "MPEG4": None,
                                        "RateControl": {"FrameRateLimit": "5", "EncodingInterval": "5",
                                                        "BitrateLimit": "2000"}}),
            ({"mpeg4_gov": 10}, {"enc": 2}, {"Encoding": "MPEG4", "H264": None, "MPEG4": None}),
            ({"resolution": False, "rate_control": False}, {}, {"Resolution": None, "RateControl": None}),
            ({}, {"q": 4}, {"Quality": "4"}),
        ]
        with OnvifCamera() as cam:
            for changes, settings, want in cases:
                cam.configure(profiles=venc_profiles(3, **changes))
                out = set_venc(cam, **settings)
                self.assertEqual(out["ret"], 0, (changes, settings, out["stderr"]))
                # Parts the camera's own configuration lacks stay out, though
                # the schema asks for them.
                s = encoder_sent(cam, allowed=("Resolution missing",))
                for part, value in want.items():
                    self.assertEqual(s.get(part), value, (changes, settings, part))

    def test_multicast_is_copied_whole(self):
        extra = VENDOR + '<tt:Extension><vnd:More xmlns:vnd="urn:example:vendor">m</vnd:More></tt:Extension>'
        with OnvifCamera() as cam:
            for prefixes in ({}, {"tt": "sch", "trt": "m"}):
                cam.configure(profiles=venc_profiles(3, multicast_extra=extra, multicast_address="239.1.2.3",
                                                     multicast_port=5000), prefixes=prefixes)
                out = set_venc(cam)
                self.assertEqual(out["ret"], 0, out["stderr"])
                m = ET.fromstring(encoder_sent(cam)["multicast_xml"])
                self.assertEqual(children(m), ["Address", "Port", "TTL", "AutoStart", "Hint", "Extension"], prefixes)
                self.assertEqual((m.findtext(TT + "Address/" + TT + "IPv4Address"), m.findtext(TT + "Port")),
                                 ("239.1.2.3", "5000"))
                hint = m.find("{urn:example:vendor}Hint")
                self.assertEqual((hint.get("level"), hint.text, hint[0].get("x")), ("2", "a & b", "1"), prefixes)
                self.assertEqual(m.findtext(TT + "Extension/{urn:example:vendor}More"), "m", prefixes)


class FirstConfigurations(unittest.TestCase):
    WRAPPERS = [
        ("GetVideoSourceConfigurations", "video_source", "vsc_1", ""),
        ("GetVideoEncoderConfigurations", "video_encoder", "venc_1", ""),
        ("GetAudioSourceConfigurations", "audio_source", "asc_1", "keep"),  # none: left as it was
        ("GetAudioEncoderConfigurations", "audio_encoder", "aenc_1", ""),
        ("GetVideoAnalyticsConfigurations", "analytics", "va_1", ""),
        ("PTZ_GetConfigurations", "ptz", "ptz_cfg_1", "keep"),
    ]

    def test_first_token_and_an_empty_reply(self):
        with OnvifCamera() as cam:
            for name, kind, first, none in self.WRAPPERS:
                cam.configure(configurations={})
                out = wrapper(cam, "-t", "keep", "wrapper", name)
                self.assertEqual((out["ret"], out["result"]["cCfgToken"]), (0, first), name)
                cam.configure(configurations={kind: []})
                out = wrapper(cam, "-t", "keep", "wrapper", name)
                self.assertEqual((out["ret"], out["result"]["cCfgToken"]), (0, none), name)

    def test_the_ptz_configuration_is_named_by_its_token(self):
        with OnvifCamera() as cam:
            out = probe(cam, "-e", cam.url("/onvif/ptz_service"), "wrapper", "PTZ_GetConfigurations")
            self.assertEqual(out["result"]["cCfgToken"], "ptz_cfg_1")  # not its Name PTZConfig1
            self.assertEqual(cam.requests()[0]["path"], "/onvif/ptz_service")


class Wrappers(unittest.TestCase):
    # (wrapper, request elements in order: p profile, c config)
    SHAPES = [
        ("DeleteProfile", "p"),
        ("GetVideoSourceConfiguration", "c"),
        ("GetVideoSourceConfigurationOptions", "cp"),
        ("GetCompatibleVideoSourceConfigurations", "p"),
        ("GetCompatibleAudioSourceConfigurations", "p"),
        ("GetCompatibleAudioEncoderConfigurations", "p"),
        ("GetMetadataConfiguration", "c"),
        ("GetMetadataConfigurations", ""),
        ("GetMetadataConfigurationOptions", "cp"),
        ("AddVideoSourceConfiguration", "pc"),
        ("RemoveVideoSourceConfiguration", "p"),
        ("AddVideoEncoderConfiguration", "pc"),
        ("RemoveVideoEncoderConfiguration", "p"),
        ("AddAudioSourceConfiguration", "pc"),
        ("RemoveAudioSourceConfiguration", "p"),
        ("AddAudioEncoderConfiguration", "pc"),
        ("RemoveAudioEncoderConfiguration", "p"),
        ("AddPTZConfig", "pc"),
        ("RemovePTZConfig", "p"),
        ("StartMulticastStreaming", "p"),
        ("StopMulticastStreaming", "p"),
    ]
    OPERATION = {"AddPTZConfig": "AddPTZConfiguration", "RemovePTZConfig": "RemovePTZConfiguration"}

    def test_requests_and_failures(self):
        profile, config = "p" * 100, "c" * 100  # sent whole
        names = {"p": ("ProfileToken", profile), "c": ("ConfigurationToken", config)}
        with OnvifCamera() as cam:
            cam.configure(configurations={"video_source": [{"token": config, "name": "v", "source_token": "s"}],
                                          "metadata": [{"token": config, "name": "m", "multicast_extra": ""}]})
            for name, shape in self.SHAPES:
                op = self.OPERATION.get(name, name)
                cam.clear()
                cam.configure(replies={})
                out = wrapper(cam, "-p", profile, "-t", config, "wrapper", name)
                self.assertEqual(out["ret"], 0, (name, out["stderr"]))
                self.assertEqual(ops(cam), [op])
                self.assertEqual([(local(c), c.text) for c in body(cam, op, allowed=("breaks maxLength 64",))],
                                 [names[k] for k in shape], name)
                cam.configure(replies={op: FAULT})
                out = wrapper(cam, "-p", profile, "-t", config, "wrapper", name)
                self.assertEqual(out["ret"], -2, name)
                self.assertEqual(sum(1 for l in out["stderr"].splitlines()
                                     if l.startswith("[L4]") and "ONVIF_Media_%s:SOAP 1.2 fault" % name in l), 1, name)

    def test_audio_attach_logs_its_tokens(self):
        with OnvifCamera() as cam:
            for name in ("AddAudioSourceConfiguration", "AddAudioEncoderConfiguration"):
                out = wrapper(cam, "-p", "profile_1", "-t", "aenc_1", "wrapper", name)
                self.assertIn("pOnvifInfo->cProfileToken: profile_1", out["stderr"])
                self.assertIn("pOnvifInfo->cCfgToken: aenc_1", out["stderr"])

    def test_profile_reads(self):
        p = make_profile(1)
        p["video_encoder"]["name"] = "EncName"
        p["audio_encoder"]["name"] = "AudName"
        with OnvifCamera() as cam:
            cam.configure(profiles=[p, make_profile(2, video=False, audio=False)])
            one = wrapper(cam, "-p", "profile_1", "profile")["result"]["Profile"][0]
            # The single profile names its encoders by Name.
            self.assertEqual((one["TokenStr"], one["VEncConfigFlg"], one["VEncConfigName"], one["AEncConfigFlg"],
                              one["AEncConfigName"], one["PTZConfigFlg"], one["PTZTokenStr"]),
                             ("profile_1", 1, "EncName", 1, "AudName", 0, ""))
            two = wrapper(cam, "-p", "profile_2", "profile")["result"]["Profile"][0]
            self.assertEqual((two["VEncConfigFlg"], two["AEncConfigFlg"]), (0, 0))
            out = wrapper(cam, "-p", "nosuch", "profile")
            self.assertEqual(out["ret"], -2)
            cam.reply("GetProfile", body="<trt:GetProfileResponse/>")
            out = wrapper(cam, "-p", "profile_1", "profile")
            self.assertEqual((out["ret"], out["result"]["Profile"][0]["TokenStr"]), (0, ""))
            cam.reply("GetProfile")
            # The API copies the reported token back.
            self.assertEqual(probe(cam, "-p", "profile_2", "media_profile")["result"]["token"], "profile_2")
            self.assertEqual(probe(cam, "-p", "nosuch", "media_profile")["ret"], -1)
            self.assertEqual(probe(cam, "media_profiles")["ret"], 0)
            cam.reply("GetProfiles", **FAULT)
            self.assertEqual(probe(cam, "media_profiles")["ret"], -1)

    def test_create_stream_uri_and_sources(self):
        with OnvifCamera() as cam:
            out = wrapper(cam, "create_profile", "Neues Profil")
            self.assertEqual((out["ret"], out["result"]["token"]), (0, "profile_new"))
            self.assertEqual(children(body(cam, "CreateProfile")), ["Name"])  # no Token
            self.assertEqual(body(cam, "CreateProfile").findtext("*"), "Neues Profil")
            cam.configure(created_profile_token=None)
            self.assertEqual(wrapper(cam, "create_profile", "x")["result"]["token"], "")
            cam.configure(created_profile_token="t" * 80)
            self.assertEqual(wrapper(cam, "create_profile", "x")["result"]["token"], "t" * 63)

            out = wrapper(cam, "-p", "profile_2", "stream_uri")
            self.assertEqual(out["result"]["url"], "rtsp://127.0.0.1:554/profile_2")
            setup = body(cam, "GetStreamUri")
            self.assertEqual(children(setup), ["StreamSetup", "ProfileToken"])
            self.assertEqual([(local(e), e.text) for e in setup[0].iter()][1:],
                             [("Stream", "RTP-Unicast"), ("Transport", None), ("Protocol", "RTSP")])
            cam.reply("GetStreamUri", body="<trt:GetStreamUriResponse/>")
            out = wrapper(cam, "-p", "profile_2", "stream_uri")
            self.assertEqual((out["ret"], out["result"]["url"]), (0, ""))
            cam.reply("GetStreamUri")
            cam.configure(stream_uris={"profile_1": "rtsp://h/" + "u" * 300})
            self.assertEqual(len(wrapper(cam, "-p", "profile_1", "stream_uri")["result"]["url"]), 255)

            self.assertEqual(wrapper(cam, "video_sources")["result"]["cVSourceToken"], "vsrc_1")
            cam.configure(video_source_token=None)
            out = wrapper(cam, "video_sources")
            self.assertEqual((out["ret"], out["result"]["cVSourceToken"]), (0, ""))

    def test_audio_encoder_readers(self):
        with OnvifCamera() as cam:
            p = make_profile(1, audio_encoding="AAC")
            p["audio_encoder"].update(bitrate=32, sample_rate=16)
            cam.configure(profiles=[p])
            out = wrapper(cam, "-t", "aenc_1", "aenc_config")
            self.assertEqual(out["result"], {"Encoding": 2, "Bitrate": 32, "SampleRate": 16})
            out = probe(cam, "audio_configs")
            self.assertEqual((out["ret"], out["result"]), (0, {"Encoding": 2, "Bitrate": 32, "SampleRate": 16}))
            cases = [("GetAudioEncoderConfigurations", -2), ("GetAudioEncoderConfiguration", -3)]
            for op, ret in cases:
                cam.configure(replies={op: FAULT})
                self.assertEqual(probe(cam, "audio_configs")["ret"], ret, op)
            cam.configure(replies={}, audio_encoder_options=[
                {"encoding": "G726", "bitrates": [], "sample_rates": [8, 16]}])
            out = wrapper(cam, "-t", "aenc_1", "-p", "profile_1", "aenc_options")
            self.assertEqual(out["result"], {"cEncodingType": "G726", "iBitrate": 0, "iSampleRate": 8})
            self.assertEqual(children(body(cam, "GetAudioEncoderConfigurationOptions")),
                             ["ConfigurationToken", "ProfileToken"])


class WriteBacks(unittest.TestCase):
    def test_source_write_back(self):
        source = {"token": "vsc_9", "name": "Source", "source_token": "vsrc_9"}
        with OnvifCamera() as cam:
            cam.configure(configurations={"video_source": [source, {"token": "vsc_8", "name": "n",
                                                                    "source_token": "s"}]})
            out = wrapper(cam, "wrapper", "SetVideoSourceConfiguration")
            self.assertEqual(out["ret"], 0, out["stderr"])
            self.assertEqual(ops(cam), ["GetVideoSourceConfigurations", "SetVideoSourceConfiguration"])
            self.assertNotEqual(*[r["security"]["nonce"] for r in cam.requests()])
            el = body(cam, "SetVideoSourceConfiguration")
            self.assertEqual(children(el), ["Configuration", "ForcePersistence"])
            cfg = el[0]
            self.assertEqual((cfg.get("token"), children(cfg)),
                             ("vsc_9", ["Name", "UseCount", "SourceToken", "Bounds"]))
            self.assertEqual(cfg.find(TT + "Bounds").attrib, {"x": "0", "y": "0", "width": "1920", "height": "1080"})
            self.assertEqual(el[1].text, "false")
            cases = [
                ({"GetVideoSourceConfigurations": FAULT}, {}, -2, 1),
                ({"SetVideoSourceConfiguration": FAULT}, {}, -2, 2),
                ({}, {"video_source": []}, -2, 1),  # nothing to write back
            ]
            for replies, configurations, ret, sent in cases:
                cam.clear()
                cam.configure(replies=replies, configurations=configurations or {"video_source": [source]})
                out = wrapper(cam, "wrapper", "SetVideoSourceConfiguration")
                self.assertEqual((out["ret"], len(cam.requests())), (ret, sent), (replies, configurations))

    def test_metadata_write_back(self):
        md = make_profile(1)["metadata"]
        md["multicast_extra"] = VENDOR
        with OnvifCamera() as cam:
            cam.configure(configurations={"metadata": [md]})
            out = wrapper(cam, "wrapper", "SetMetadataConfiguration")
            self.assertEqual(out["ret"], 0, out["stderr"])
            self.assertEqual(ops(cam), ["GetMetadataConfigurations", "SetMetadataConfiguration"])
            el = body(cam, "SetMetadataConfiguration")  # its one schema exception: no SessionTimeout
            cfg = el[0]
            self.assertEqual((cfg.get("token"), children(cfg)), ("md_1", ["Name", "UseCount", "Multicast"]))
            # Address by type, port, TTL, AutoStart; no further multicast content.
            m = cfg.find(TT + "Multicast")
            self.assertEqual(children(m), ["Address", "Port", "TTL", "AutoStart"])
            self.assertEqual(children(m[0]), ["Type", "IPv4Address"])
            self.assertEqual(el[1].text, "false")
            cases = [
                ({"GetMetadataConfigurations": FAULT}, [md], -2, 1),
                ({"SetMetadataConfiguration": FAULT}, [md], -4, 2),
                ({}, [], -2, 1),
            ]
            for replies, listed, ret, sent in cases:
                cam.clear()
                cam.configure(replies=replies, configurations={"metadata": listed})
                out = wrapper(cam, "wrapper", "SetMetadataConfiguration")
                self.assertEqual((out["ret"], len(cam.requests())), (ret, sent), replies)


class AddAndRemove(unittest.TestCase):
    KINDS = [
        # (kind, first configuration read, attach, detach, first token)
        ("videoSource", "GetVideoSourceConfigurations", "AddVideoSourceConfiguration",
         "RemoveVideoSourceConfiguration", "vsc_1"),
        ("videoEncoder", "GetVideoEncoderConfigurations", "AddVideoEncoderConfiguration",
         "RemoveVideoEncoderConfiguration", "venc_1"),
        ("audioSource", "GetAudioSourceConfigurations", "AddAudioSourceConfiguration",
         "RemoveAudioSourceConfiguration", "asc_1"),
        ("audioEncoder", "GetAudioEncoderConfigurations", "AddAudioEncoderConfiguration",
         "RemoveAudioEncoderConfiguration", "aenc_1"),
    ]

    def test_add_and_remove(self):
        with OnvifCamera() as cam:
            for kind, first, attach, detach, token in self.KINDS:
                cam.clear()
                cam.configure(replies={})
                out = probe(cam, "media_add", kind, "Extra")
                self.assertEqual((out["ret"], out["result"]["token"]), (0, "profile_new"), kind)
                self.assertEqual(ops(cam), ["GetCapabilities", first, "CreateProfile", attach], kind)
                self.assertEqual([c.text for c in body(cam, attach)], ["profile_new", token], kind)
                for op, ret in ((first, -2), ("CreateProfile", -3), (attach, -4)):
                    cam.configure(replies={op: FAULT})
                    self.assertEqual(probe(cam, "media_add", kind, "Extra")["ret"], ret, (kind, op))
                cam.clear()
                cam.configure(replies={})
                out = probe(cam, "media_remove", kind, "profile_new")
                self.assertEqual(out["ret"], 0, kind)
                self.assertEqual(ops(cam), ["GetCapabilities", detach, "DeleteProfile"], kind)
                self.assertEqual(body(cam, "DeleteProfile").findtext("*"), "profile_new")
                for op, ret in ((detach, -2), ("DeleteProfile", -3)):
                    cam.configure(replies={op: FAULT})
                    self.assertEqual(probe(cam, "media_remove", kind, "profile_new")["ret"], ret, (kind, op))

    def test_ptz(self):
        with OnvifCamera() as cam:
            out = probe(cam, "media_add", "ptz", "Extra")
            self.assertEqual(out["ret"], 0, out["stderr"])
            self.assertEqual(ops(cam), ["GetCapabilities", "CreateProfile", "GetConfigurations", "AddPTZConfiguration"])
            self.assertEqual([r["path"] for r in cam.requests()][1:], [MEDIA, "/onvif/ptz_service", MEDIA])
            # The first PTZ configuration's token, not its Name.
            self.assertEqual([c.text for c in body(cam, "AddPTZConfiguration")], ["profile_new", "ptz_cfg_1"])
            for op, ret in (("CreateProfile", -2), ("GetConfigurations", -3), ("AddPTZConfiguration", -4)):
                cam.configure(replies={op: FAULT})
                self.assertEqual(probe(cam, "media_add", "ptz", "Extra")["ret"], ret, op)
            cam.configure(replies={})
            cam.clear()
            self.assertEqual(probe(cam, "media_remove", "ptz", "profile_new")["ret"], 0)
            self.assertEqual(ops(cam), ["GetCapabilities", "RemovePTZConfiguration", "DeleteProfile"])

    def test_profile_one_operations(self):
        cases = [("compatibleaudiosource", "GetCompatibleAudioSourceConfigurations"),
                 ("compatibleaudioencoder", "GetCompatibleAudioEncoderConfigurations"),
                 ("startMulticast", "StartMulticastStreaming"), ("stopMulticast", "StopMulticastStreaming")]
        with OnvifCamera() as cam:
            for name, op in cases:
                cam.configure(replies={}, profiles=make_profiles(2))
                cam.clear()
                self.assertEqual(probe(cam, "media_profile1", name)["ret"], 0, name)
                self.assertEqual(ops(cam), ["GetCapabilities", "GetProfiles", op], name)
                self.assertEqual(body(cam, op).findtext("*"), "profile_1")
                for fail, ret in (("GetCapabilities", -1), ("GetProfiles", -2), (op, -3)):
                    cam.configure(replies={fail: FAULT})
                    self.assertEqual(probe(cam, "media_profile1", name)["ret"], ret, (name, fail))
                # No profile: nothing to send it to.
                cam.configure(replies={}, profiles=[])
                cam.clear()
                self.assertEqual(probe(cam, "media_profile1", name)["ret"], -3, name)
                self.assertEqual(ops(cam), ["GetCapabilities", "GetProfiles"])


if __name__ == "__main__":
    unittest.main()
