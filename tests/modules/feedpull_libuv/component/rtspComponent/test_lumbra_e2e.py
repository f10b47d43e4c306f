"""The RTSP bridge through the real mod_feedpull: the bus daemon,
main_standin as MODULE_MAIN, a raw bus client as module 8, gst-rtsp-server
cameras as the bridged sources (camera_server.py, /h264, with or without a
Digest account), the bridge's settings file, and hand-overs made by
handover.py and, once, by node through the real sockferry addon."""
import os
import struct
import subprocess
import sys
import unittest

import zurenv

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "module"))
import handover  # noqa: E402
from feedpull_system import MAIN_LVSV_SET_STREAM_STATUS, MAIN_LVSV_VIDEO_DATA, FeedpullSystem, parse_notice  # noqa: E402
from test_feedpull_e2e import have_rtsp_server  # noqa: E402

NODE = os.environ.get("ZUR_NODE", "node")
NODE_HANDOVER = os.path.join(HERE, "..", "..", "module", "handover_node.js")
USER, PASSWORD = "bridge", "Br1dge!x"


@unittest.skipUnless(have_rtsp_server(), "gst-rtsp-server's Python bindings are missing (scripts/setup)")
class Bridge(unittest.TestCase):
    def setUp(self):
        self.s = FeedpullSystem()
        self.addCleanup(self.s.close)
        with open(self.s.env.path("/zur/rtsp_bridge.conf"), "w") as f:
            f.write("username=%s\npassword=%s\n" % (USER, PASSWORD))
        self.s.write_scenario([])
        self.s.start()

    def video_of(self, eid, timeout=30.0):
        m = self.s.lvsv.recv_until(lambda m: m.msg_id == MAIN_LVSV_VIDEO_DATA and parse_notice(m.payload)["ch"] == eid,
                                   timeout)
        self.assertIsNotNone(m, "no frame of eid %d:\n%s" % (eid, self.s.fdpl_output()[-3000:]))
        return parse_notice(m.payload)

    def row(self, eid, status):
        return "%-12u%-14s%-18s" % (eid, "LUMBRA", status)

    def test_hand_over_through_the_addon(self):
        cam = self.s.camera()
        addon = os.environ.get("SOCKFERRY_ADDON")
        self.assertTrue(addon, "SOCKFERRY_ADDON must name the built sockferry.node")
        text = handover.text("net-A", 1, [(0, 300, True)])
        p = subprocess.run([NODE, NODE_HANDOVER, self.s.env.path(handover.RTSP_BRIDGE_PIPE), str(cam.port), text],
                           env=dict(self.s.env.environ), capture_output=True, text=True, timeout=30)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertIn('{"sent":%d}' % len(text), p.stdout)
        status = self.s.lvsv.recv_until(lambda m: m.msg_id == MAIN_LVSV_SET_STREAM_STATUS, 10)
        self.assertIsNotNone(status)
        self.assertEqual(struct.unpack("<B3xii", status.payload), (1, 300, 0))
        n = self.video_of(300)
        self.assertEqual((n["videoWidth"], n["videoHeight"], n["dual"]), (320, 240, 0))
        self.assertTrue(self.s.wait_fdpl(self.row(300, "start"), 20), self.s.fdpl_output()[-2000:])
        self.assertIn("lumbra send OPTIONS command.", self.s.fdpl_output())

    def test_settings_are_presented_to_the_source(self):
        right = self.s.camera(extra=("--user", USER, "--password", PASSWORD))
        wrong = self.s.camera(extra=("--user", USER, "--password", "another one"))
        handover.hand_over(self.s.env.path(handover.RTSP_BRIDGE_PIPE), handover.text("net-B", 1, [(0, 310, True)]),
                           handover.connect(right.port))
        handover.hand_over(self.s.env.path(handover.RTSP_BRIDGE_PIPE), handover.text("net-C", 1, [(0, 311, True)]),
                           handover.connect(wrong.port))
        self.video_of(310)
        self.assertTrue(self.s.wait_fdpl(self.row(311, "need_auth"), 30), self.s.fdpl_output()[-3000:])
        out = self.s.fdpl_output()
        self.assertIn("lumbra username:%s" % USER, out)
        self.assertNotIn(PASSWORD, out)


if __name__ == "__main__":
    zurenv.main()
