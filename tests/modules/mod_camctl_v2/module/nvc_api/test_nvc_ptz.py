"""PTZ over nvc_probe against the ONVIF camera fixture: the ten continuous
moves on a camera prepared by nvc_api_onvif_init, the speed clamping, stop,
the preset functions and their codes, home, the auxiliary commands, and
the 1-s give-up of moves and stops on a silent camera."""

import os
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from nvc_testlib import probe  # noqa: E402
from onvif_camera import OnvifCamera, make_presets, make_profiles  # noqa: E402

TPTZ = "{http://www.onvif.org/ver20/ptz/wsdl}"
PT_SPACE = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace"
ZOOM_SPACE = "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace"


def ops(cam):
    return [r["op"] for r in cam.requests()]


def body(request):
    return ET.fromstring(request["body"]).find("{http://www.w3.org/2003/05/soap-envelope}Body")[0]


def sent(cam):
    """Each ContinuousMove's velocity as (pan-tilt (x, y, space) or None,
    zoom (x, space) or None), floats rounded as the wire's 32-bit ones."""
    out = []
    for r in cam.requests("ContinuousMove"):
        v = r["velocity"]
        pt = v["pan_tilt"] and (round(v["pan_tilt"]["x"], 6), round(v["pan_tilt"]["y"], 6), v["pan_tilt"]["space"])
        z = v["zoom"] and (round(v["zoom"]["x"], 6), v["zoom"]["space"])
        out.append((pt, z))
        assert v["timeout"] is None, v
    return out


class Moves(unittest.TestCase):
    def test_ten_moves_by_speed_vector(self):
        moves = [
            ("moveup", "pt=0:0.5", ((0, 0.5, PT_SPACE), None)),
            ("movedown", "pt=0:-0.5", ((0, -0.5, PT_SPACE), None)),
            ("moveright", "pt=0.3:0", ((0.3, 0, PT_SPACE), None)),
            ("moveleft", "pt=-0.3:0", ((-0.3, 0, PT_SPACE), None)),
            ("moverightup", "pt=2.55:2.55", ((1, 1, PT_SPACE), None)),
            ("moveleftup", "pt=-0.2:0.2", ((-0.2, 0.2, PT_SPACE), None)),
            ("moverightdown", "pt=0.2:-0.2", ((0.2, -0.2, PT_SPACE), None)),
            ("moveleftdown", "pt=-2:-2", ((-1, -1, PT_SPACE), None)),
            ("zoomin", "z=0.4", (None, (0.4, ZOOM_SPACE))),
            ("zoomout", "z=-0.4", (None, (-0.4, ZOOM_SPACE))),
        ]
        with OnvifCamera() as cam:
            steps = ["init"] + ["%s@%s" % (name, speed) for name, speed, _ in moves]
            out = probe(cam, "ptz", *steps)
            self.assertEqual([s["ret"] for s in out["result"]["steps"]], [0] * 11, out["stderr"][-500:])
            self.assertEqual(ops(cam), ["tds.GetCapabilities", "trt.GetProfiles", "tptz.GetConfigurationOptions"] +
                             ["tptz.ContinuousMove"] * 10)
            self.assertEqual(sent(cam), [m[2] for m in moves])
            for r in cam.requests("ContinuousMove"):
                self.assertEqual((r["port"], r["path"]), (cam.port, "/onvif/ptz_service"))
                self.assertEqual(body(r).findtext(TPTZ + "ProfileToken"), "profile_1")
                self.assertEqual(r["problems"], [])

    def test_each_move_is_one_request(self):
        with OnvifCamera() as cam:
            out = probe(cam, "ptz", "init", "moveup@pt=0:1", "moveup@pt=0:1", "moveright@pt=0.5:0@z=0.5")
            self.assertEqual(out["ret"], 0)
            self.assertEqual(sent(cam), [((0, 1, PT_SPACE), None), ((0, 1, PT_SPACE), None),
                                         ((0.5, 0, PT_SPACE), (0.5, ZOOM_SPACE))])

    def test_camera_limits_from_init(self):
        with OnvifCamera() as cam:
            opts = dict(cam.config["ptz_options"])
            opts.update(pan_tilt={"uri": "urn:pt", "x_min": -0.5, "x_max": 0.5, "y_min": 0, "y_max": 0.25},
                        zoom=None)
            cam.configure(ptz_options=opts)
            probe(cam, "ptz", "init", "moverightup@pt=2.55:2.55", "moveleftdown@pt=-2.55:-2.55", "zoomin@z=0.5")
            # No zoom space read: the zoom range is [0, 0] and no space is named.
            self.assertEqual(sent(cam), [((0.5, 0.25, "urn:pt"), None), ((-0.5, 0, "urn:pt"), None),
                                         (None, (0, None))])

    def test_a_record_init_did_not_fill(self):
        with OnvifCamera() as cam:
            out = probe(cam, "ptz", "moveup@pt=0:1", "movestop")
            self.assertEqual([s["ret"] for s in out["result"]["steps"]], [-4, -4])
            self.assertEqual(cam.connections(), [])

    def test_stop_ends_pan_tilt_and_zoom(self):
        with OnvifCamera() as cam:
            out = probe(cam, "ptz", "init", "movestop")
            self.assertEqual(out["ret"], 0)
            stop = cam.requests("Stop")
            self.assertEqual(len(stop), 1)
            b = body(stop[0])
            self.assertEqual([(c.tag.split("}")[1], c.text) for c in b],
                             [("ProfileToken", "profile_1"), ("PanTilt", "true"), ("Zoom", "true")])
            self.assertEqual(stop[0]["problems"], [])
            cam.reply("Stop", fault={"reason": "no"})
            self.assertEqual(probe(cam, "ptz", "init", "movestop")["ret"], -4)


class Clamping(unittest.TestCase):
    def move(self, cam, *args):
        cam.clear()
        out = probe(cam, "-e", cam.url("/onvif/ptz_service"), "-t", "profile_2", "ptz_continuous_move", *args)
        return out["ret"], sent(cam)

    def test_clamp_rule(self):
        limits = ["ptx=-1:1", "pty=-1:1", "zx=-1:1", "pturi=urn:pt", "zuri=urn:z"]
        cases = [
            (limits + ["pt=1.5:-2"], [((1, -1, "urn:pt"), None)]),
            (limits + ["pt=0.3:-0.3", "z=0.3"], [((0.3, -0.3, "urn:pt"), (0.3, "urn:z"))]),
            (limits + ["z=-7"], [(None, (-1, "urn:z"))]),
            # Limits never read (all zero): every speed is 0, no space.
            (["pt=0.7:-0.7", "z=0.7"], [((0, 0, None), (0, None))]),
            # Min above Max: Min first, then Max, so Max wins.
            (["ptx=0.5:-0.5", "pty=0.5:-0.5", "pt=0:0"], [((-0.5, -0.5, None), None)]),
        ]
        with OnvifCamera() as cam:
            for args, expected in cases:
                self.assertEqual(self.move(cam, *args), (0, expected), args)
                self.assertEqual(body(cam.requests()[0]).findtext(TPTZ + "ProfileToken"), "profile_2")

    def test_no_velocity_is_not_sent(self):
        with OnvifCamera() as cam:
            self.assertEqual(self.move(cam, "ptx=-1:1"), (-1, []))
            self.assertEqual(cam.connections(), [])
            # Through the API the same is a failed move.
            out = probe(cam, "ptz", "init", "moveup")
            self.assertEqual(out["ret"], -4)
            self.assertEqual(cam.requests("ContinuousMove"), [])

    def test_failed_move(self):
        with OnvifCamera() as cam:
            cam.reply("ContinuousMove", fault={"reason": "no"})
            ret, _ = self.move(cam, "pt=0:1")
            self.assertEqual(ret, -4)


class Presets(unittest.TestCase):
    def test_codes_of_each_step(self):
        calls = [("ptz_gotopreset", "GotoPreset", -5), ("ptz_getpreset", "GetPresets", -4),
                 ("ptz_setpreset", "SetPreset", -4), ("ptz_removepreset", "RemovePreset", -5)]
        with OnvifCamera() as cam:
            for name, op, code in calls:
                for failing, expected, count in (("GetCapabilities", -1, 1), ("GetProfiles", -2, 2),
                                                 (op, code, 3), (None, 0, 3)):
                    cam.clear()
                    cam.configure(replies={failing: {"fault": {"reason": "no"}}} if failing else {})
                    out = probe(cam, name, "cPresetToken=preset_2", "cPresetName=Door")
                    self.assertEqual(out["ret"], expected, (name, failing))
                    self.assertEqual(len(cam.requests()), count, (name, failing))
                    if count == 3:
                        r = cam.requests()[2]
                        self.assertEqual((r["op"], r["path"], r["problems"]), ("tptz." + op, "/onvif/ptz_service",
                                                                                []))
                        b = body(r)
                        self.assertEqual(b.findtext(TPTZ + "ProfileToken"), "profile_1")
                        if op in ("GotoPreset", "RemovePreset"):
                            self.assertEqual(b.findtext(TPTZ + "PresetToken"), "preset_2")
                            self.assertIsNone(b.find(TPTZ + "Speed"))
                        if op == "SetPreset":
                            self.assertEqual(b.findtext(TPTZ + "PresetName"), "Door")
                            self.assertIsNone(b.find(TPTZ + "PresetToken"))

    def test_without_a_ptz_configuration(self):
        with OnvifCamera() as cam:
            cam.configure(profiles=make_profiles(2, ptz=False))
            for name in ("ptz_gotopreset", "ptz_getpreset", "ptz_setpreset", "ptz_removepreset"):
                cam.clear()
                self.assertEqual(probe(cam, name)["ret"], -3, name)
                self.assertEqual(ops(cam), ["tds.GetCapabilities", "trt.GetProfiles"], name)

    def test_preset_list_and_new_token(self):
        presets = make_presets(300)
        presets[1]["name"] = "n" * 40
        with OnvifCamera() as cam:
            cam.configure(presets=presets)
            res = probe(cam, "ptz_getpreset")["result"]
            self.assertEqual((res["iSize"], len(res["PresetName"])), (256, 256))
            self.assertEqual(res["PresetName"][255], {"cPresetName": "Preset256", "cPresetToken": "preset_256"})
            self.assertEqual(res["PresetName"][1]["cPresetName"], "n" * 31)
            cam.configure(new_preset_token="t" * 200)
            res = probe(cam, "ptz_setpreset", "cPresetName=Gate", "cPresetToken=before")["result"]
            self.assertEqual(res["cPresetToken"], "t" * 127)
            cam.reply("SetPreset", body="<tptz:SetPresetResponse/>")
            out = probe(cam, "ptz_setpreset", "cPresetName=Gate", "cPresetToken=before")
            self.assertEqual((out["ret"], out["result"]["cPresetToken"]), (0, "before"))


class Home(unittest.TestCase):
    def test_home(self):
        with OnvifCamera() as cam:
            out = probe(cam, "-e", cam.url("/onvif/ptz_service"), "ptz_home")
            self.assertEqual(out["ret"], 0)
            self.assertEqual(cam.connections(), [])
            out = probe(cam, "ptz_movehome")
            self.assertEqual(out["ret"], 0)
            self.assertEqual(ops(cam), ["tds.GetCapabilities", "trt.GetProfiles"])
            cam.clear()
            cam.reply("GetProfiles", fault={"reason": "no"})
            self.assertEqual(probe(cam, "ptz_movehome")["ret"], -2)


class Auxiliary(unittest.TestCase):
    def test_commands_of_a_node(self):
        with OnvifCamera() as cam:
            node = dict(cam.config["node"], aux=["tt:Cmd%02d|On" % i for i in range(40)])
            node["aux"][0] = "x" * 80
            cam.configure(node=node)
            out = probe(cam, "-e", cam.url("/onvif/ptz_service"), "-t", "ptz_node_1", "ptz_auxiliary")
            res = out["result"]
            self.assertEqual((out["ret"], res["SizeNum"], len(res["AUXILIARY"])), (0, 32, 32))
            self.assertEqual(res["AUXILIARY"][:2], ["x" * 63, "tt:Cmd01|On"])
            self.assertEqual(body(cam.requests()[0]).findtext(TPTZ + "NodeToken"), "ptz_node_1")
            out = probe(cam, "-e", cam.url("/onvif/ptz_service"), "-t", "profile_1", "ptz_send_auxiliary",
                        "tt:Wiper|On")
            self.assertEqual(out["ret"], 0)
            b = body(cam.requests("SendAuxiliaryCommand")[0])
            self.assertEqual((b.findtext(TPTZ + "ProfileToken"), b.findtext(TPTZ + "AuxiliaryData")),
                             ("profile_1", "tt:Wiper|On"))


class SilentCamera(unittest.TestCase):
    def test_move_and_stop_give_up_after_a_second(self):
        # No test override (-T): the wrappers' own 1-s time-outs.
        with OnvifCamera() as cam:
            for call, op, code in (("ptz_continuous_move", "ContinuousMove", -4), ("ptz_stop", "Stop", -2)):
                cam.reply(op, silence=True)
                out = probe(cam, "-e", cam.url("/onvif/ptz_service"), "-t", "profile_1", call, "pt=0:1")\
                    if call == "ptz_continuous_move" else probe(cam, "-e", cam.url("/onvif/ptz_service"), call)
                self.assertEqual(out["ret"], code, call)
                self.assertGreater(out["seconds"], 0.9, call)
                self.assertLess(out["seconds"], 5, call)


if __name__ == "__main__":
    unittest.main()
