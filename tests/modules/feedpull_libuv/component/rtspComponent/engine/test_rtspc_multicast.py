#!/usr/bin/python3
"""Multicast: the camera hands out a group; the client rebinds its video
sockets at the announced ports, joins the group and plays. Runs inside the
namespace runner, so the group traffic never leaves the private loopback.
The scripted camera serves it: gst-rtsp-server holds the group ports itself
when it runs on the client's host, so the client could not bind them.
"""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import rtspc_check as rc  # noqa: E402
import zurenv  # noqa: E402


class Multicast(unittest.TestCase):
    def test_multicast_video(self):
        if os.environ.get("ZUR_IN_NSRUN") != "1":
            self.skipTest("multicast only inside the namespace runner")
        from fake_camera import FakeCamera
        cam = FakeCamera()
        self.addCleanup(cam.stop)
        run = rc.ProbeRun(cam.url, "MULTICAST", seconds=60, extra=["-d", "3"])
        self.addCleanup(run.close)
        run.finish_when(lambda video, audio: cam.played_clip(video))
        out = run.output()
        self.assertIn("multicast;client_port=", out)
        self.assertIn("RTP/RTCP SocketJoinGroup 239.255.42.11", out)
        video, _ = rc.check_delivery(self, run, "h264", size=(176, 144), audio=False)
        self.assertEqual(len(video), len(cam.sent_slices()))


if __name__ == "__main__":
    zurenv.main()
