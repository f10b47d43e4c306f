"""The ONVIF foundation over nvc_probe against the ONVIF camera fixture:
every request's form, the service lookup, nvc_api_onvif_init, the profile
table, the PTZ options, replies in other shapes, failures and time-outs,
https, and what never reaches a log or a file."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from nvc_testlib import NAMESPACES, probe  # noqa: E402
from onvif_camera import OnvifCamera, make_profile, make_profiles  # noqa: E402

ALL = ["Analytics", "Device", "Events", "Imaging", "Media", "PTZ"]


def ops(cam):
    return [r["op"] for r in cam.requests()]


class EveryRequest(unittest.TestCase):
    def test_requests_follow_the_call_conventions(self):
        with OnvifCamera() as cam:
            out = probe(cam, "onvif_init")
            self.assertEqual(out["ret"], 0, out["stderr"])
            reqs = cam.requests()
            self.assertEqual([r["op"] for r in reqs],
                             ["tds.GetCapabilities", "trt.GetProfiles", "tptz.GetConfigurationOptions"])
            for r in reqs:
                s = r["security"]
                self.assertEqual(r["problems"], [], r["op"])
                self.assertEqual(r["namespaces"], [list(n) for n in NAMESPACES], r["op"])
                self.assertTrue(r["action_ok"], r["action"])
                self.assertEqual(s["children"], ["Username", "Password", "Nonce", "Created"])
                self.assertEqual(s["nonce_len"], 20)
                self.assertTrue(s["nonce_fresh"] and s["digest_ok"] and s["created_utc"])
                self.assertEqual(r["headers"].get("connection"), "close")
            self.assertEqual(len({r["security"]["nonce"] for r in reqs}), 3)
            # One TCP connection per request.
            conns = cam.connections()
            self.assertEqual(len(conns), 3)
            self.assertTrue(all(c["requests"] == 1 for c in conns), conns)
            body = {r["operation"]: r["body"] for r in reqs}
            self.assertEqual(body["GetCapabilities"].count("<tds:Category>All</tds:Category>"), 1)
            self.assertIn("<tds:GetCapabilities>", body["GetCapabilities"])
            self.assertIn("<trt:GetProfiles></trt:GetProfiles>", body["GetProfiles"])
            self.assertIn("<tptz:ConfigurationToken>ptz_cfg_1</tptz:ConfigurationToken>",
                          body["GetConfigurationOptions"])

    def test_empty_password_still_gives_a_digest(self):
        with OnvifCamera(password="") as cam:
            out = probe(cam, "onvif_init", password="")
            self.assertEqual(out["ret"], 0, out["stderr"])
            self.assertTrue(all(r["security"]["digest_ok"] for r in cam.requests()))

    def test_refused_credentials_are_a_failure(self):
        with OnvifCamera() as cam:
            out = probe(cam, "capabilities", password="wrong")
            self.assertEqual(out["ret"], -1)
            self.assertIn("NotAuthorized", out["stderr"])
            self.assertEqual(len(cam.requests()), 1)  # no retry


class Lookup(unittest.TestCase):
    def test_event_flags(self):
        cases = [
            # (services, pull, policy) -> (WSBaseNotification, WSPullPointSupport)
            (["Device", "Media"], True, False, 0, 0),
            (ALL, True, False, 0, 1),
            (ALL, True, True, 1, 0),
            (ALL, False, False, 1, 0),
            (ALL, False, True, 1, 0),
        ]
        with OnvifCamera() as cam:
            for services, pull, policy, base, pullpoint in cases:
                cam.configure(services=services, events_pull=pull, events_policy=policy)
                res = probe(cam, "capabilities")["result"]
                self.assertEqual((res["WSBaseNotification"], res["WSPullPointSupport"]), (base, pullpoint),
                                 (services, pull, policy))

    def test_category_media_fills_the_media_address_only(self):
        with OnvifCamera() as cam:
            cam.configure(services=["Media"])
            out = probe(cam, "-c", 5, "capabilities")
            self.assertEqual(out["ret"], 0)
            res = out["result"]
            self.assertEqual(res["MediaXAddr"], cam.url("/onvif/media_service"))
            for k in ("AnalyticsXAddr", "DeviceXAddr", "EventsXAddr", "ImagingXAddr", "PTZXAddr"):
                self.assertEqual(res[k], "", k)
            self.assertEqual((res["WSBaseNotification"], res["WSPullPointSupport"]), (0, 0))
            self.assertIn("<tds:Category>Media</tds:Category>", cam.requests()[0]["body"])

    def test_reported_hosts_are_replaced_by_the_configured_address(self):
        with OnvifCamera() as cam:
            cam.configure(xaddr_base="http://10.1.1.5:80",
                          xaddrs={"Events": "https://10.1.1.5/onvif/events",
                                  "PTZ": "http://127.0.0.1:9/onvif/ptz",
                                  "Imaging": "http://127.0.0.10/onvif/imaging"})
            res = probe(cam, "capabilities")["result"]
            base = "127.0.0.1:%d" % cam.port
            self.assertEqual(res["MediaXAddr"], "http://%s/onvif/media_service" % base)
            self.assertEqual(res["DeviceXAddr"], "http://%s/onvif/device_service" % base)
            # https is kept, with the configured HTTP port.
            self.assertEqual(res["EventsXAddr"], "https://%s/onvif/events" % base)
            # The configured host itself: kept with its own port.
            self.assertEqual(res["PTZXAddr"], "http://127.0.0.1:9/onvif/ptz")
            # A host that only contains the configured address is another device.
            self.assertEqual(res["ImagingXAddr"], "http://%s/onvif/imaging" % base)

    def test_ipv6_camera(self):
        with OnvifCamera(host="::1") as cam:
            out = probe(cam, "onvif_init")
            self.assertEqual(out["ret"], 0, out["stderr"])
            self.assertEqual(out["result"]["GetCapabilities"]["MediaXAddr"],
                             "http://[::1]:%d/onvif/media_service" % cam.port)
            self.assertEqual(cam.requests()[0]["headers"]["host"], "[::1]:%d" % cam.port)


class OnvifInit(unittest.TestCase):
    def test_without_ptz_service(self):
        with OnvifCamera() as cam:
            cam.configure(services=["Device", "Media", "Events"])
            out = probe(cam, "onvif_init")
            self.assertEqual(out["ret"], 0)
            res = out["result"]
            self.assertEqual(res["GetProfiles"]["SizeNum"], 3)
            self.assertEqual(res["PTZCfgOpts"]["ContinuousPT"]["URI"], "")
            self.assertEqual(res["PTZCfgOpts"]["PTZTimeout"], {"Min": 0, "Max": 0})
            self.assertEqual(ops(cam), ["tds.GetCapabilities", "trt.GetProfiles"])

    def test_without_media_service_reads_the_options_with_an_empty_token(self):
        with OnvifCamera() as cam:
            cam.configure(services=["Device", "PTZ"])
            out = probe(cam, "onvif_init")
            self.assertEqual(out["ret"], 0, out["stderr"])
            self.assertEqual(out["result"]["GetProfiles"]["SizeNum"], 0)
            self.assertEqual(out["result"]["PTZCfgOpts"]["PTZTimeout"], {"Min": 1000, "Max": 60000})
            self.assertEqual(ops(cam), ["tds.GetCapabilities", "tptz.GetConfigurationOptions"])
            self.assertIn("<tptz:ConfigurationToken/>", cam.requests()[1]["body"])

    def test_each_failing_step_has_its_code(self):
        cases = [("GetCapabilities", -1, 1), ("GetProfiles", -2, 2), ("GetConfigurationOptions", -3, 3)]
        with OnvifCamera() as cam:
            for op, code, sent in cases:
                cam.clear()
                cam.configure(replies={op: {"fault": {"reason": "no"}}})
                out = probe(cam, "onvif_init")
                self.assertEqual(out["ret"], code, op)
                self.assertEqual(len(cam.requests()), sent, op)


class Profiles(unittest.TestCase):
    def profiles(self, cam):
        out = probe(cam, "-e", cam.url("/onvif/media_service"), "profiles")
        self.assertEqual(out["ret"], 0, out["stderr"])
        return out["result"]

    def test_twenty_profiles_give_the_first_sixteen(self):
        with OnvifCamera() as cam:
            cam.configure(profiles=make_profiles(20))
            res = self.profiles(cam)
            self.assertEqual(res["SizeNum"], 16)
            self.assertEqual([p["TokenStr"] for p in res["Profile"]], ["profile_%d" % i for i in range(1, 17)])

    def test_profile_parts(self):
        no_node = make_profile(1)
        no_node["ptz"]["node_token"] = None
        aac = make_profile(2, audio_encoding="AAC")
        aac["audio_encoder"]["name"] = "NotTheToken"
        aac["metadata"]["name"] = "Kamera Süd ✓"  # UTF-8 passes through unchanged
        bare = make_profile(3, video=False, audio=False, ptz=False, analytics=False, metadata=False)
        with OnvifCamera() as cam:
            cam.configure(profiles=[no_node, aac, bare])
            p1, p2, p3 = self.profiles(cam)["Profile"]
        # A PTZ configuration without NodeToken counts as none.
        self.assertEqual((p1["PTZConfigFlg"], p1["PTZNodeTokenStrFlg"]), (0, 0))
        self.assertEqual((p1["PTZTokenStr"], p1["PTZConfigName"], p1["PTZNodeTokenStr"]), ("", "", ""))
        # The audio encoder configuration is named by its token.
        self.assertEqual((p2["AEncConfigFlg"], p2["AEncConfigName"], p2["AudioEncoding"]), (1, "aenc_2", "AAC"))
        self.assertEqual((p2["PTZConfigFlg"], p2["PTZTokenStr"], p2["PTZConfigName"], p2["PTZNodeTokenStr"]),
                         (1, "ptz_cfg_1", "PTZConfig1", "ptz_node_1"))
        self.assertEqual((p2["VEncConfigFlg"], p2["VEncConfigName"], p2["VEncTokenStr"]), (1, "venc_2", ""))
        self.assertEqual((p2["VAnalyticsConfigFlg"], p2["VAnalyticsConfigName"], p2["VAnalyticsConfigToken"]),
                         (1, "VideoAnalytics2", "va_2"))
        self.assertEqual(p2["MetadataConfigName"], "Kamera Süd ✓")
        self.assertEqual([p3[k] for k in ("VEncConfigFlg", "AEncConfigFlg", "PTZConfigFlg", "VAnalyticsConfigFlg")],
                         [0, 0, 0, 0])
        self.assertEqual(p3["TokenStr"], "profile_3")

    def test_long_texts_are_cut_to_63(self):
        p = make_profile(1)
        p["token"] = "t" * 100
        p["video_encoder"]["token"] = "v" * 64
        with OnvifCamera() as cam:
            cam.configure(profiles=[p])
            res = self.profiles(cam)["Profile"][0]
        self.assertEqual(res["TokenStr"], "t" * 63)
        self.assertEqual(res["VEncConfigName"], "v" * 63)


class Options(unittest.TestCase):
    def options(self, cam, **kw):
        opts = dict(cam.config["ptz_options"])
        opts.update(kw)
        cam.configure(ptz_options=opts)
        out = probe(cam, "-e", cam.url("/onvif/ptz_service"), "-t", "ptz_cfg_1", "ptz_options")
        self.assertEqual(out["ret"], 0, out["stderr"])
        return out["result"], out["stderr"]

    def test_limits_and_time_out(self):
        with OnvifCamera() as cam:
            res, log = self.options(cam, timeout_min="PT0.5S", timeout_max="PT2M",
                                    pan_tilt={"uri": "urn:pt", "x_min": -0.5, "x_max": 0.5, "y_min": -2, "y_max": 2},
                                    zoom={"uri": "urn:z", "x_min": 0, "x_max": 1})
        self.assertEqual(res["ContinuousPT"], {"URI": "urn:pt", "XMin": -0.5, "XMax": 0.5, "YMin": -2, "YMax": 2})
        self.assertEqual(res["ContinuousZoom"], {"URI": "urn:z", "XMin": 0, "XMax": 1})
        self.assertEqual(res["PTZTimeout"], {"Min": 500, "Max": 120000})
        self.assertEqual(res["OtherSpacesEmpty"], 1)
        self.assertIn("Continuous [Min:Max] PanTilt X[-0.500000:0.500000] Y[-2.000000:2.000000], "
                      "Zoom X[0.000000:1.000000], TimeOut[500:120000]", log)

    def test_long_uri_and_missing_spaces(self):
        with OnvifCamera() as cam:
            res, _ = self.options(cam, pan_tilt={"uri": "u" * 300, "x_min": -1, "x_max": 1, "y_min": -1, "y_max": 1},
                                  zoom=None)
        self.assertEqual(res["ContinuousPT"]["URI"], "u" * 255)
        self.assertEqual(res["ContinuousZoom"], {"URI": "", "XMin": 0, "XMax": 0})


class ReplyShapes(unittest.TestCase):
    """Other prefixes, unknown elements, Extension blocks and chunked replies
    read as the plain reply does."""

    def test_variants_read_like_the_plain_reply(self):
        vendor = '<vnd:Info xmlns:vnd="urn:example:vendor"><vnd:Serial>7</vnd:Serial></vnd:Info>'
        p = make_profile(1)
        p["extension"] = '<tt:Extension><tt:AudioOutputConfiguration token="ao"><tt:Name>x</tt:Name>' \
                         '<tt:UseCount>1</tt:UseCount><tt:OutputToken>o</tt:OutputToken>' \
                         '<tt:OutputLevel>5</tt:OutputLevel></tt:AudioOutputConfiguration>' + vendor + \
                         '</tt:Extension>'
        variants = {
            "prefixes": dict(prefixes={"SOAP-ENV": "s", "tt": "sch", "tds": "dev", "trt": "med", "tptz": "p"}),
            "extensions": dict(profiles=[p] + make_profiles(3)[1:],
                               capabilities_extension='<tt:Extension>%s</tt:Extension>' % vendor),
            "chunked": dict(chunked=True),
        }
        with OnvifCamera() as cam:
            plain = probe(cam, "onvif_init")["result"]
            for name, config in variants.items():
                cam.clear()
                cam.configure(prefixes={}, chunked=False, capabilities_extension="", profiles=make_profiles(3))
                cam.configure(**config)
                out = probe(cam, "onvif_init")
                self.assertEqual(out["ret"], 0, (name, out["stderr"]))
                self.assertEqual(out["result"], plain, name)


class Failures(unittest.TestCase):
    def test_failed_exchanges(self):
        behaviours = [
            {"http_status": 500, "text": "oops"},
            {"http_status": 404},
            {"broken": True},
            {"close": True},
            {"raw": "<html>not soap</html>"},
        ]
        with OnvifCamera() as cam:
            for b in behaviours:
                cam.reply("GetProfiles", **b)
                out = probe(cam, "-e", cam.url("/onvif/media_service"), "profiles")
                self.assertEqual(out["ret"], -2, b)
                self.assertIn("ONVIF_Media_GetProfiles:", out["stderr"], b)

    def test_a_slow_reply_within_the_time_out(self):
        with OnvifCamera() as cam:
            cam.reply("GetCapabilities", delay=0.5)
            out = probe(cam, "-T", 3000, "capabilities")
            self.assertEqual(out["ret"], 0, out["stderr"])
            self.assertGreater(out["seconds"], 0.45)

    def test_refused_port(self):
        with OnvifCamera() as cam:
            port = cam.port
        out = probe(cam, "capabilities", port=port)
        self.assertEqual(out["ret"], -1)
        self.assertIn("Connection refused", out["stderr"])

    def test_silence_under_the_test_override(self):
        with OnvifCamera() as cam:
            cam.reply("GetCapabilities", silence=True)
            out = probe(cam, "-T", 300, "capabilities")
            self.assertEqual(out["ret"], -1)
            self.assertLess(out["seconds"], 5)

    def test_silence_ends_ptz_options_after_one_second(self):
        with OnvifCamera() as cam:
            cam.reply("GetConfigurationOptions", silence=True)
            out = probe(cam, "-e", cam.url("/onvif/ptz_service"), "ptz_options")
            self.assertEqual(out["ret"], -2)
            self.assertGreater(out["seconds"], 0.9)
            self.assertLess(out["seconds"], 5)


class Https(unittest.TestCase):
    def run_media_over_https(self, names, trust):
        with OnvifCamera(https=True, cert_names=names) as cam:
            cam.configure(xaddrs={"Media": cam.url("/onvif/media_service", https=True)})
            env = dict(os.environ)
            env.pop("ZUR_ONVIF_CA_FILE", None)
            if trust:
                env["ZUR_ONVIF_CA_FILE"] = cam.ca_file
            out = probe(cam, "onvif_init", env=env)
            if trust and out["ret"] == 0:
                # Several https calls in one process share the TLS setup.
                again = probe(cam, "-n", 3, "-e", cam.url("/onvif/media_service", https=True), "profiles", env=env)
                self.assertEqual(again["ret"], 0, again["stderr"])
            tls = [c for c in cam.connections() if c["tls"]]
            return out, [r for r in cam.requests() if r["tls"]], tls

    def test_self_signed_is_refused_before_any_request(self):
        out, reqs, conns = self.run_media_over_https(["127.0.0.1"], trust=False)
        self.assertEqual(out["ret"], -2)
        self.assertEqual(reqs, [])
        self.assertEqual(len(conns), 1)
        self.assertIn("certificate verify failed", out["stderr"])

    def test_trusted_through_the_setting(self):
        out, reqs, _ = self.run_media_over_https(["127.0.0.1"], trust=True)
        self.assertEqual(out["ret"], 0, out["stderr"])
        self.assertEqual([r["op"] for r in reqs], ["trt.GetProfiles"] * 4)
        self.assertEqual(reqs[0]["problems"], [])

    def test_wrong_name_is_refused(self):
        out, reqs, _ = self.run_media_over_https(["camera.invalid"], trust=True)
        self.assertEqual(out["ret"], -2)
        self.assertEqual(reqs, [])
        self.assertIn("host name mismatch", out["stderr"])


class Events(unittest.TestCase):
    def test_subscribe_renew_and_pull(self):
        with OnvifCamera() as cam:
            out = probe(cam, "subscribe", "192.0.2.1", "12001")
            self.assertEqual(out["ret"], 0, out["stderr"])
            ref = out["result"]["SubscrRefAddr"]
            self.assertEqual(ref, cam.url("/onvif/subscription"))
            self.assertEqual(out["stderr"].count("Start send subscribe, event addr = %s"
                                                 % cam.url("/onvif/events_service")), 1)
            self.assertEqual(probe(cam, "-e", ref, "renew")["ret"], 0)
            motion = {"topic": "tns1:VideoSource/tns1:MotionAlarm", "data": {"State": "true"}}
            cam.configure(pull_replies=[[motion], [dict(motion, data={"State": "false"})]])
            out = probe(cam, "-e", cam.url("/onvif/pullpoint"), "-n", "2", "pull")
            self.assertEqual(out["ret"], 0, out["stderr"])
            r = out["result"]
            self.assertEqual(r["iMsgSize"], 1)
            self.assertEqual(r["EnevtMsg"][0]["cEventMsg"], motion["topic"])
            # The second pull turned the motion off again: one message each.
            self.assertEqual(r["ev_motion"], {"ip": "127.0.0.1", "status": 0, "sec": 0, "msec": 0})
            self.assertEqual(r["sent"], [{"dst": 1, "msgID": 0x7001, "len": 76}])
            self.assertEqual(out["stderr"].count("Event Motion Changed: IP->127.0.0.1"), 2)
            reqs = cam.requests()
            self.assertEqual([q["op"] for q in reqs],
                             ["tds.GetCapabilities", "tev.Subscribe", "tev.Renew", "tev.PullMessages",
                              "tev.PullMessages"])
            self.assertEqual(reqs[1]["consumer"], "http://192.0.2.1:12001/onvif_notify_server/")
            for q in reqs:
                self.assertEqual(q["problems"], [], q["op"])

            # Without SubscriptionReference: -4 and an empty address.
            cam.configure(events_reference=False)
            out = probe(cam, "subscribe", "192.0.2.1", "12001")
            self.assertEqual((out["ret"], out["result"]["SubscrRefAddr"]), (-4, ""))
            self.assertIn("127.0.0.1->Subscribe failed, ret=-4", out["stderr"])


class Hygiene(unittest.TestCase):
    def test_no_debug_files_and_no_password_in_any_output(self):
        secret = "Pw-7!unique-zur"
        with tempfile.TemporaryDirectory() as cwd, OnvifCamera(password=secret) as cam:
            texts = []
            texts.append(probe(cam, "onvif_init", password=secret, cwd=cwd))
            cam.reply("GetProfiles", fault={"reason": "no"})
            texts.append(probe(cam, "onvif_init", password=secret, cwd=cwd))
            texts.append(probe(cam, "onvif_init", password=secret + "x", cwd=cwd))
            self.assertEqual(os.listdir(cwd), [])
        self.assertEqual([t["ret"] for t in texts], [0, -2, -1])
        for t in texts:
            self.assertNotIn(secret, t["stdout"] + t["stderr"])
            self.assertIn("[L4]", t["stderr"] + "[L4]" * (t["ret"] == 0))


if __name__ == "__main__":
    unittest.main()
