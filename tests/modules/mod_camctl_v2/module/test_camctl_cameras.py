"""Module 11's background tasks against the camera fixtures, inside the
namespace runner: cameras on 127.0.0.2 and up, on the ports the cameras
really use (80, 2000), which only this namespace has."""

import os
import struct
import sys
import unittest

import zurenv
import camctl_testlib as c

sys.path.insert(0, zurenv.source_dir() + "/tests/support")
from onvif_camera import OnvifCamera  # noqa: E402
from psia_camera import PsiaCamera  # noqa: E402

ONVIF = "127.0.0.2"
NOBODY = "127.0.0.3"  # nothing listens there: the probe is refused
PSIA = "127.0.0.4"  # the maker's PSIA, AFREEY and JVT paths on one fixture


def ops(cam):
    return [r["op"].split(".")[-1] for r in cam.requests()]


@unittest.skipUnless(os.environ.get("ZUR_IN_NSRUN") == "1", "needs the namespace runner")
class Cameras(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cam80 = OnvifCamera(host=ONVIF, port=80)
        cls.cam2000 = OnvifCamera(host=ONVIF, port=2000)
        cls.psia = PsiaCamera(user="admin", password="secret", host=PSIA, port=80)
        cls.s = c.CamctlSystem()

    @classmethod
    def tearDownClass(cls):
        cls.s.close()
        cls.cam80.stop()
        cls.cam2000.stop()
        cls.psia.close()

    def setUp(self):
        self.cam80.clear()
        self.cam2000.clear()
        self.s.main.recv_until(lambda m: False, 0.05)  # what an earlier test left

    def tearDown(self):
        self.assertTrue(self.s.alive(), self.s.output()[-3000:])
        for cam in (self.cam80, self.cam2000):
            for r in cam.requests():
                self.assertEqual(r["problems"], [], r["op"])

    def configure(self, address, model="Onvif", port=80):
        mark = self.s.mark()
        self.s.send(c.SET_VIDEO_INPUT_CONFIG, c.camera(address, model=model, port=port))
        self.assertTrue(self.s.wait_output("[MAIN_NVC_SET_VIDEO_INPUT_CONFIG] ok\n", 5, mark))

    def answer(self, msg_id, timeout=15.0):
        m = self.s.recv(lambda m: m.msg_id == msg_id, timeout)
        self.assertIsNotNone(m, "no 0x%04x\n%s" % (msg_id, self.s.output()[-4000:]))
        return m

    def test_port_2000_rule_for_task_0_only(self):
        cam = c.camera(ONVIF, model="QOT5936_R57", port=80, input_no=5)
        self.s.send(c.GET_STREAM_URI, cam)
        m = self.answer(c.GET_STREAM_URI_ACK)
        self.assertEqual(len(m.payload), 776)
        camid, n, addrs = c.uris(m.payload)
        self.assertEqual((camid, n), (5, 3))
        self.assertTrue(addrs[0].startswith("rtsp://127.0.0.2:554/"), addrs)
        self.assertIn("GetStreamUri", ops(self.cam2000))
        self.assertEqual(ops(self.cam80), [])

        self.cam2000.clear()
        self.s.send(c.GET_STREAM_URI_EXT, cam)
        m = self.answer(c.GET_STREAM_URI_EXT_ACK)
        self.assertEqual(len(m.payload), 776, "776 of the record's 1288 bytes")
        camid, n = struct.unpack_from("<ii", m.payload)
        self.assertEqual(camid, 5)
        names = [m.payload[8 + 64 * i:8 + 64 * (i + 1)].split(b"\0")[0] for i in range(4)]
        self.assertTrue(names[0], names)
        self.assertTrue(m.payload[264:520].startswith(b"rtsp://"))
        self.assertIn("GetStreamUri", ops(self.cam80))
        self.assertEqual(ops(self.cam2000), [])

    def test_unreachable_camera(self):
        self.configure(NOBODY)
        self.s.send(c.GET_STREAM_URI, c.camera(NOBODY))
        self.s.send(c.GET_VIDEO_CONFIGS, c.with_ip(NOBODY, 112))
        m = self.answer(c.GET_VIDEO_CONFIGS_ACK)
        self.assertEqual(m.payload, c.with_ip(NOBODY, 112))
        self.assertTrue(self.s.silent(1.0), "task 0 says nothing for an unreachable camera")
        self.assertIn("BGTASK_GET_STEAM_URI 127.0.0.3 ->camera not connected\n", self.s.output())

    def test_queries(self):
        self.configure(ONVIF)
        self.s.send(c.GET_VIDEO_CONFIGS, c.with_ip(ONVIF, 112))
        m = self.answer(c.GET_VIDEO_CONFIGS_ACK)
        fps, w, h = struct.unpack_from("<xBxxII", m.payload, 64)
        self.assertGreater(fps, 0)
        self.assertGreater(w * h, 0)
        for req, n, ack, ack_len in ((c.GET_VIDEO_OPTIONS, 2644, c.GET_VIDEO_OPTIONS_ACK, 2644),
                                     (c.GET_VIDEO_OPTIONS_EXT, 3764, c.GET_VIDEO_OPTIONS_EXT_ACK, 3764),
                                     (c.GET_VIDEO_CONFIGS_EXT, 1956, c.GET_VIDEO_CONFIGS_EXT_ACK, 1956),
                                     (c.GET_COLOR_CONFIGS, 84, c.GET_COLOR_CONFIGS_ACK, 84),
                                     (c.GET_AUDIO_CONFIGS, 76, c.GET_AUDIO_CONFIGS_ACK, 76)):
            self.s.send(req, c.with_ip(ONVIF, n))
            m = self.answer(ack)
            self.assertEqual(len(m.payload), ack_len, "0x%04x" % req)
            self.assertEqual(m.payload[:9], ONVIF.encode())

    def test_set_video_stops_at_a_zero_frame_rate(self):
        self.configure(ONVIF)
        self.s.send(c.SET_VIDEO_CONFIGS, c.set_video(ONVIF, [c.codec(25), c.codec(0)]))
        self.assertTrue(c.wait_until(lambda: "SetVideoEncoderConfiguration" in ops(self.cam80), 15),
                        self.s.output()[-3000:])
        self.assertTrue(self.s.silent(1.5), "no acknowledgement after stream 1 failed")
        self.assertEqual(ops(self.cam80).count("SetVideoEncoderConfiguration"), 1)
        self.assertIn("BGTASK_SET_VIDEO_CONFIGS failed! ip:127.0.0.2 Invalid frame rate=0\n", self.s.output())

        self.cam80.clear()
        self.s.send(c.SET_VIDEO_CONFIGS, c.set_video(ONVIF, [c.codec(25), c.codec(10, width=640, height=480)]))
        self.answer(c.SET_VIDEO_CONFIGS_ACK)
        self.assertEqual(ops(self.cam80).count("SetVideoEncoderConfiguration"), 2)

    def test_set_video_ext_profile_counts(self):
        self.configure(ONVIF)
        self.s.send(c.SET_VIDEO_CONFIGS_EXT, c.set_video_ext(ONVIF, 0))
        m = self.answer(c.SET_VIDEO_CONFIGS_EXT_ACK)
        self.assertEqual(m.payload, b"")
        self.assertEqual(ops(self.cam80), [], "acknowledged without a SOAP request")
        self.s.send(c.SET_VIDEO_CONFIGS_EXT, c.set_video_ext(ONVIF, 5, [c.codec_ext(25)] * 4))
        self.assertTrue(self.s.silent(1.5))
        self.assertEqual(ops(self.cam80), [])
        self.assertIn("BGTASK_SET_VIDEO_CONFIGS_EXT ip=127.0.0.2, invalid profile size:5", self.s.output())
        self.s.send(c.SET_VIDEO_CONFIGS_EXT, c.set_video_ext(ONVIF, 2, [c.codec_ext(25), c.codec_ext(15)]))
        self.answer(c.SET_VIDEO_CONFIGS_EXT_ACK)
        self.assertEqual(ops(self.cam80).count("SetVideoEncoderConfiguration"), 2)

    def test_colour_setting(self):
        self.configure(ONVIF)
        self.s.send(c.SET_COLOR_CONFIGS, c.colour(ONVIF, 60, 40, 30, 20))
        m = self.answer(c.SET_COLOR_CONFIGS_ACK)
        self.assertEqual(m.payload, b"")
        self.assertIn("SetImagingSettings", ops(self.cam80))
        # A camera whose imaging service fails: NVC_MAIN_TIMEOUT.
        self.cam80.reply("SetImagingSettings", fault={"subcode": "ter:InvalidArgVal"})
        self.addCleanup(self.cam80.reply, "SetImagingSettings")
        self.s.send(c.SET_COLOR_CONFIGS, c.colour(ONVIF, 61))
        self.assertEqual(self.answer(c.TIMEOUT).payload, b"")

    def test_motion_rectangles_on_the_onvif_camera(self):
        rows = [
            # (x1, y1, x2, y2, written)
            (0, 0, 20, 10, True),   # the edges are in
            (2, 3, 21, 10, False),  # X2 21
            (2, 3, 20, 11, False),  # Y2 11
            (-1, 3, 20, 10, False),
        ]
        for x1, y1, x2, y2, written in rows:
            self.cam80.clear()
            mark = self.s.mark()
            self.s.send(c.SET_MOTION_DETECTION, c.motion(ONVIF, x1, y1, x2, y2, model="Onvif-4K"))
            self.assertTrue(self.s.wait_output("Point Y2:    %d\n" % y2, 5, mark))
            if written:
                self.assertTrue(c.wait_until(lambda: self.cam80.motion_writes(), 15), self.s.output()[-3000:])
                cells = self.cam80.motion_writes()[0].get("cells")
                self.assertTrue(cells, self.cam80.motion_writes())
            else:
                self.assertTrue(self.s.silent(1.0))
                self.assertEqual(ops(self.cam80), [], (x1, y1, x2, y2))
            self.assertTrue(self.s.silent(0.1), "a motion setting is never answered")

    def test_motion_models_reach_their_back_ends(self):
        # One fixture answers the maker's PSIA paths and the AFREEY and JVT
        # ones; each model must reach its own.
        rows = [
            # (model, the requests made: method and path, in order)
            ("QMO932M", [("POST", "/goform/frmMotionDetParaV2")]),  # JVT: the 6-character "QMO932" row
            ("QIR7718", [("GET", "/cgi-bin/motiondetect.cgi")]),  # AFREEY, the event form
            ("QIR7436", [("GET", "/cgi-bin/config_application.cgi"), ("POST", "/cgi-bin/setmotion.cgi")]),
            ("QXS8746", [("PUT", "/PSIA/Custom/motionDetection/0")]),  # any other model: PSIA
        ]
        for model, want in rows:
            self.psia.clear()
            mark = self.s.mark()
            self.s.send(c.SET_MOTION_DETECTION, c.motion(PSIA, 2, 3, 20, 10, model=model))

            def made():
                # The probe's connection carries no request.
                return [x for x in self.psia.connections() if x.done and x.request and x.request.method]

            self.assertTrue(c.wait_until(lambda: len(made()) >= len(want), 15),
                            (model, self.s.since(mark)[-3000:]))
            self.assertTrue(self.s.silent(0.5), "a motion setting is never answered")
            got = made()
            self.assertEqual([(x.request.method, x.request.path) for x in got], want, model)
            self.assertTrue(all(x.auth_ok for x in got), model)
        self.assertEqual(ops(self.cam80), [])


if __name__ == "__main__":
    zurenv.main()
