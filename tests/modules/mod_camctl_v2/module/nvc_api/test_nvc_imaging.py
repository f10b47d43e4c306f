"""The imaging and cell-motion API over nvc_probe: PackBits and the motion
grid checked by an independent decoder (the fixture's Base64 and PackBits
decoder), the colour reader and writer against the fixture's ranges, the
motion area as the camera receives it (ActiveCells decoded back into
cells, the Layout as sent, the items in order), the sensitivity reader,
and each failing step's code."""

import base64
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from nvc_testlib import probe  # noqa: E402
from onvif_camera import (CELL_LAYOUT, OnvifCamera, decode_active_cells, default_analytics, default_imaging,  # noqa
                          make_profile, make_profiles, unpackbits)

FAULT = {"fault": {"reason": "no"}}


def ops(cam):
    return [r["op"].split(".")[1] for r in cam.requests()]


def trunc_div(a, b):
    """Division truncating toward zero, as the grid computes it."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def rectangle(columns, rows, x1, y1, x2, y2):
    """The cells of the rectangle on the camera's layout, rows of 0/1."""
    left, right = trunc_div(columns * x1, 20), trunc_div(columns * x2, 20)
    top, bottom = trunc_div(rows * y1, 10), trunc_div(rows * y2, 10)
    return [[int(left <= c <= right and top <= r <= bottom) for c in range(columns)] for r in range(rows)]


def layout(columns, rows):
    return CELL_LAYOUT.replace('Columns="22"', 'Columns="%s"' % columns).replace('Rows="18"', 'Rows="%s"' % rows)


def analytics(columns=22, rows=18, rule=None, module=None, layout_xml=None):
    a = default_analytics()
    if rule:
        a["rules"][0].update(rule)
    a["modules"][0]["element"] = [["Layout", layout_xml if layout_xml is not None else layout(columns, rows)]]
    if module:
        a["modules"][0].update(module)
    return a


class PureFunctions(unittest.TestCase):
    def test_packbits(self):
        distinct = bytes(range(129))
        cases = [
            (bytes([1, 2, 2, 2, 3]), "0001FE020003"),
            (bytes([5, 5]), "FF05"),
            (distinct, "7F" + distinct[:128].hex().upper() + "00" + "80"),
            (b"\x42", "0042"),
            (b"", ""),
            (b"\x07" * 128, "8107"),
            (b"\x07" * 129, "81070007"),
            (b"\x07" * 130, "8107FF07"),
            (bytes(range(127)) + b"\x09" * 200 + bytes([1, 2]), None),
        ]
        with OnvifCamera() as cam:
            for data, want in cases:
                out = probe(cam, "packbits", data.hex())
                packed = bytes.fromhex(out["result"]["packbits"])
                if want is not None:
                    self.assertEqual(out["result"]["packbits"], want, data[:8])
                self.assertEqual(out["ret"], len(packed))
                self.assertEqual(unpackbits(packed), data, data[:8])
            # Not within the capacity: -1.
            self.assertEqual(probe(cam, "packbits", distinct.hex(), 130)["ret"], -1)
            self.assertEqual(probe(cam, "packbits", distinct.hex(), 131)["ret"], 131)

    def test_grid(self):
        cases = [
            # (columns, rows, rectangle, mask/packbits/text expected or None)
            (22, 18, (0, 0, 20, 10), ("FF" * 49 + "F0", "D0FF00F0", "0P8A8A==")),
            (22, 18, (10, 5, 10, 5), (None, "E7000040EA00", "5wAAQOoA")),
            (22, 18, (15, 8, 5, 2), None),  # inverted: no cell
            (7, 3, (0, 0, 20, 10), None),
            (33, 17, (3, 1, 17, 9), None),
            (128, 128, (0, 0, 20, 10), None),
            (9, 600, (0, 0, 10, 10), None),
        ]
        with OnvifCamera() as cam:
            for columns, rows, rect, want in cases:
                out = probe(cam, "cells", columns, rows, *rect)
                self.assertEqual(out["ret"], 0, (columns, rows, rect))
                res = out["result"]
                if want:
                    if want[0]:
                        self.assertEqual(res["mask"], want[0])
                    self.assertEqual((res["packbits"], res["ActiveCells"]), want[1:])
                cells = decode_active_cells(res["ActiveCells"], columns, rows)
                self.assertEqual(cells, rectangle(columns, rows, *rect), (columns, rows, rect))
                self.assertEqual(base64.b64decode(res["ActiveCells"]).hex().upper(), res["packbits"])
                if rect == (10, 5, 10, 5):
                    self.assertEqual([(r, c) for r in range(rows) for c in range(columns) if cells[r][c]], [(9, 11)])
                if rect == (15, 8, 5, 2):
                    self.assertFalse(any(map(any, cells)))
                if rect == (0, 0, 20, 10):
                    self.assertTrue(all(map(all, cells)))

    def test_grids_that_cannot_be_built(self):
        cases = [
            (1000, 1000), (0, 18), (-5, 18), (70000, 70000), (128, 129),
            (9, 1820),  # its PackBits form is over 1024 bytes
            (9, 800),   # its Base64 text over 1023 characters
        ]
        with OnvifCamera() as cam:
            for columns, rows in cases:
                out = probe(cam, "cells", columns, rows, 0, 0, 10, 10)
                self.assertEqual((out["ret"], out["result"]["ActiveCells"]), (-7, ""), (columns, rows))


class Colour(unittest.TestCase):
    def imaging(self, **quantities):
        q = default_imaging()
        for name, changes in quantities.items():
            if changes is None:
                q.pop(name)
            else:
                q[name] = dict(q[name], **changes)
        return q

    def test_reader(self):
        cases = [
            # (changes per quantity, expected percentages B, S, C, Sh)
            ({}, (50, 60, 40, 40)),
            ({"Brightness": {"min": -100, "max": 100, "value": 50}}, (25, 60, 40, 40)),  # not offset by Min
            ({"Brightness": {"min": 10, "max": 10}, "Sharpness": {"min": 15, "max": 0}}, (0, 60, 40, 0)),
            ({"Contrast": {"min": None}, "ColorSaturation": {"value": None}}, (50, 0, 0, 40)),
            ({"Sharpness": None}, (50, 60, 40, 0)),
            ({"Brightness": {"value": 99.9}}, (99, 60, 40, 40)),
            ({"Brightness": {"value": "INF"}, "Contrast": {"value": 3e30}}, (0, 60, 0, 40)),
        ]
        with OnvifCamera() as cam:
            for changes, want in cases:
                cam.configure(imaging=self.imaging(**changes))
                cam.clear()
                out = probe(cam, "colour")
                self.assertEqual(out["ret"], 0, (changes, out["stderr"]))
                r = out["result"]
                self.assertEqual((r["iBrightness"], r["iColorSaturation"], r["iContrastenum"], r["iSharpness"]), want,
                                 changes)
                self.assertEqual(r["iHue"], 0)
                self.assertEqual(ops(cam), ["GetCapabilities", "GetVideoSources", "GetOptions", "GetImagingSettings"])
                token = re.search(r"<timg:VideoSourceToken>(.*?)</", cam.requests("GetOptions")[0]["body"]).group(1)
                self.assertEqual(token, "vsrc_1")

    def sent(self, cam):
        body = cam.requests("SetImagingSettings")[-1]["body"]
        self.assertEqual(cam.requests("SetImagingSettings")[-1]["problems"], [])
        self.assertNotIn("ForcePersistence", body)
        settings = re.search(r"<timg:ImagingSettings>(.*)</timg:ImagingSettings>", body).group(1)
        return [(n, float(v)) for n, v in re.findall(r"<tt:(\w+)>([^<]*)</tt:\1>", settings)]

    def test_writer(self):
        cases = [
            # (changes, percentages B S C Sh, values sent)
            ({}, (100, 50, 25, 10), [("Brightness", 100), ("ColorSaturation", 50), ("Contrast", 25),
                                     ("Sharpness", 1.5)]),
            ({"Brightness": {"min": -100, "max": 100}}, (100, 0, 0, 0),
             [("Brightness", 100), ("ColorSaturation", 0), ("Contrast", 0), ("Sharpness", 0)]),
            # Kept inside the range the camera announces.
            ({}, (150, -20, 1000, 100), [("Brightness", 100), ("ColorSaturation", 0), ("Contrast", 100),
                                        ("Sharpness", 15)]),
            # No range, a range without width, a quantity the camera lacks: left out.
            ({"Brightness": {"min": None}, "Contrast": {"min": 5, "max": 5}, "Sharpness": {"value": None}},
             (10, 20, 30, 40), [("ColorSaturation", 20)]),
        ]
        with OnvifCamera() as cam:
            for changes, percents, want in cases:
                cam.configure(imaging=self.imaging(**changes))
                cam.clear()
                out = probe(cam, "set_colour", *percents)
                self.assertEqual(out["ret"], 0, out["stderr"])
                self.assertEqual(ops(cam), ["GetCapabilities", "GetVideoSources", "GetOptions", "GetImagingSettings",
                                            "SetImagingSettings"])
                self.assertEqual(self.sent(cam), want, changes)
                self.assertEqual(len({r["security"]["nonce"] for r in cam.requests()}), 5)

    def test_codes(self):
        cases = [("GetCapabilities", -1, -1), ("GetVideoSources", -2, -2), ("GetOptions", -5, -3),
                 ("GetImagingSettings", -5, -3), ("SetImagingSettings", 0, -3)]
        with OnvifCamera() as cam:
            for op, read, write in cases:
                cam.configure(replies={op: FAULT})
                self.assertEqual(probe(cam, "colour")["ret"], read, op)
                self.assertEqual(probe(cam, "set_colour", 1, 2, 3, 4)["ret"], write, op)


class MotionArea(unittest.TestCase):
    def test_the_camera_receives_the_rectangle(self):
        cases = [
            # (columns, rows, rectangle, level, sensitivity sent)
            (22, 18, (0, 0, 20, 10), 5, "50"),
            (22, 18, (10, 5, 10, 5), 10, "100"),
            (22, 18, (2, 3, 13, 7), 12, "100"),  # above 100: 100
            (16, 12, (15, 8, 5, 2), 0, "0"),      # inverted: no cell
            (44, 30, (1, 1, 19, 9), -3, "0"),
        ]
        with OnvifCamera() as cam:
            for columns, rows, rect, level, sensitivity in cases:
                cam.configure(analytics=analytics(columns, rows))
                cam.clear()
                out = probe(cam, "motion_grid", *rect, level)
                self.assertEqual(out["ret"], 0, out["stderr"])
                self.assertEqual(ops(cam), ["GetCapabilities", "GetProfiles", "GetRules", "GetAnalyticsModules",
                                            "ModifyRules", "ModifyAnalyticsModules"])
                rule, module = cam.motion_writes()
                self.assertEqual((rule["op"], rule["token"], rule["name"], rule["type"]),
                                 ("ModifyRules", "va_1", "MyMotionDetectorRule", "tt:CellMotionDetector"))
                self.assertEqual([n for n, _ in rule["simple"]], ["MinCount", "AlarmOnDelay", "AlarmOffDelay",
                                                                 "ActiveCells"])
                self.assertEqual([v for _, v in rule["simple"][:3]], ["5", "100", "1000"])
                self.assertEqual(rule["cells"], rectangle(columns, rows, *rect), (columns, rows, rect))
                self.assertEqual((module["name"], module["type"], module["simple"]),
                                 ("MyCellMotionModule", "tt:CellMotionEngine", [("Sensitivity", sensitivity)]))
                # The Layout goes back byte for byte.
                self.assertEqual(module["elements"], [("Layout", layout(columns, rows))])
                self.assertEqual(rule["problems"] + module["problems"], [])

    def test_a_layout_in_the_cameras_own_prefix_goes_back_well_formed(self):
        with OnvifCamera() as cam:
            cam.configure(prefixes={"tt": "sch", "tan": "an"})
            out = probe(cam, "motion_grid", 0, 0, 20, 10, 5)
            self.assertEqual(out["ret"], 0, out["stderr"])
            rule, module = cam.motion_writes()
            self.assertEqual(module["problems"], [])
            (name, xml), = module["elements"]
            self.assertTrue(xml.startswith('<sch:CellLayout Columns="22" Rows="18" '
                                           'xmlns:sch="http://www.onvif.org/ver10/schema">'), xml)
            self.assertEqual(rule["type"], "tt:CellMotionDetector")

    def test_each_failing_step(self):
        cases = [("GetCapabilities", -1, 1), ("GetProfiles", -2, 2), ("GetRules", -4, 3),
                 ("GetAnalyticsModules", -6, 4), ("ModifyRules", -5, 5), ("ModifyAnalyticsModules", -8, 6)]
        with OnvifCamera() as cam:
            for op, code, sent in cases:
                cam.clear()
                cam.configure(replies={op: FAULT})
                out = probe(cam, "motion_grid", 0, 0, 20, 10, 5)
                self.assertEqual((out["ret"], len(cam.requests())), (code, sent), op)
            # A failed module write leaves the new rule in place.
            self.assertEqual([w["op"] for w in cam.motion_writes()], ["ModifyRules", "ModifyAnalyticsModules"])
            self.assertIsInstance(cam.motion_writes()[0]["cells"], list)
            # GetRules writes its fault text to standard output.
            cam.configure(replies={"GetRules": {"fault": {"reason": "rules-gone"}}})
            out = probe(cam, "motion_grid", 0, 0, 20, 10, 5)
            self.assertIn("rules-gone", out["stdout"])
            self.assertNotIn("rules-gone", out["stderr"])

    def test_profile_1_without_analytics(self):
        with OnvifCamera() as cam:
            cam.configure(profiles=[make_profile(1, analytics=False)] + make_profiles(2)[1:])
            out = probe(cam, "motion_grid", 0, 0, 20, 10, 5)
            self.assertEqual((out["ret"], ops(cam)), (-3, ["GetCapabilities", "GetProfiles"]))
            cam.configure(profiles=[])
            cam.clear()
            self.assertEqual((probe(cam, "motion_grid", 0, 0, 20, 10, 5)["ret"], len(cam.requests())), (-3, 2))

    def test_layouts_and_texts_that_do_not_fit(self):
        long_layout = layout(22, 18).replace("</tt:Transformation>", "<tt:Extension>%s</tt:Extension>"
                                             "</tt:Transformation>" % ("x" * 1100))
        cases = [
            # (analytics, code)
            (analytics(1000, 1000), -7), (analytics(0, 18), -7), (analytics(-5, 18), -7),
            (analytics(70000, 70000), -7),
            (analytics(layout_xml='<tt:CellLayout Columns="22"/>'), -6),  # no Rows
            (analytics(layout_xml=long_layout), -6),
            (analytics(rule={"name": "r" * 32}), -4),
            (analytics(module={"name": "m" * 32}), -6),
            (analytics(rule={"name": "r" * 31}), 0),
            (analytics(rule={"simple": [["ActiveCells", "A" * 3000]]}), 0),  # replaced anyway
        ]
        with OnvifCamera() as cam:
            for config, code in cases:
                cam.configure(analytics=config)
                cam.clear()
                out = probe(cam, "motion_grid", 0, 0, 20, 10, 5)
                self.assertEqual(out["ret"], code, config)
                if code:
                    self.assertEqual(cam.requests("ModifyRules"), [], config)  # nothing sent

    def test_sensitivity_reader_and_the_stubs(self):
        with OnvifCamera() as cam:
            out = probe(cam, "motion_sensitivity")
            self.assertEqual(out["ret"], 0, out["stderr"])
            self.assertEqual(ops(cam), ["GetCapabilities", "GetVideoAnalyticsConfigurations", "GetCapabilities",
                                        "GetAnalyticsModules"])
            bodies = [r["body"] for r in cam.requests("GetCapabilities")]
            self.assertIn("<tds:Category>Media</tds:Category>", bodies[0])
            self.assertIn("<tds:Category>Analytics</tds:Category>", bodies[1])
            self.assertIn("<tan:ConfigurationToken>va_1</tan:ConfigurationToken>",
                          cam.requests("GetAnalyticsModules")[0]["body"])
            r = out["result"]
            self.assertEqual((r["cModuleName"], r["iSensitivity"], r["iColumns"], r["iRows"], r["cLayout__any"],
                              r["iProfileSize"]), ("MyCellMotionModule", 60, 22, 18, CELL_LAYOUT, 0))
            for op, code in (("GetCapabilities", -1), ("GetVideoAnalyticsConfigurations", -2),
                             ("GetAnalyticsModules", -4)):
                cam.configure(replies={op: FAULT})
                self.assertEqual(probe(cam, "motion_sensitivity")["ret"], code, op)
            cam.configure(replies={"GetCapabilities": dict(FAULT, when="Analytics")})
            self.assertEqual(probe(cam, "motion_sensitivity")["ret"], -3)
            # The grid reader stops after finding the analytics service.
            cam.configure(replies={})
            cam.clear()
            out = probe(cam, "motion_grid_read")
            self.assertEqual((out["ret"], out["result"]["cModuleName"]), (0, ""))
            self.assertEqual(ops(cam), ["GetCapabilities", "GetVideoAnalyticsConfigurations", "GetCapabilities"])


if __name__ == "__main__":
    unittest.main()
