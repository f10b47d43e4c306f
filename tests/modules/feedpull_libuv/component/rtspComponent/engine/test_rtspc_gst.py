#!/usr/bin/python3
"""The RTSP client against gst-rtsp-server: one codec per run (H.264, H.265,
JPEG or MPEG-4, each with PCMU audio), every connect type (UDP, TCP, "HTTP")
against a camera without authentication, with Basic and with Digest. Every
case runs rtspc_probe in its own private system for a few seconds; the
cases run at once.

    test_rtspc_gst.py CODEC
"""
import os
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import rtspc_check as rc  # noqa: E402
import zurenv  # noqa: E402

CODEC = "h264"
AUTHS = ("none", "basic", "digest")
TYPES = ("UDP", "TCP", "HTTP")


class GstMatrix(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from gst_camera import GstCamera, PASSWORD, USER  # noqa: E402
        cls.user, cls.password = USER, PASSWORD
        cls.cams = {auth: GstCamera(CODEC, auth) for auth in AUTHS}

    @classmethod
    def tearDownClass(cls):
        for cam in cls.cams.values():
            cam.stop()

    def probe(self, auth, connect_type, **kw):
        cam = self.cams[auth]
        creds = {} if auth == "none" else {"user": self.user, "password": self.password}
        creds.update(kw)
        run = rc.ProbeRun(cam.url, connect_type, seconds=90, **creds)
        try:
            run.finish_when(lambda video, audio: video >= 10 and audio >= 10, 90)
        except Exception:
            run.close()
            raise
        return run

    def test_matrix(self):
        cases = [(auth, t) for auth in AUTHS for t in TYPES]
        with ThreadPoolExecutor(max_workers=len(cases)) as pool:
            runs = dict(zip(cases, pool.map(lambda c: self.probe(*c), cases)))
        try:
            for (auth, t), run in runs.items():
                with self.subTest(auth=auth, connect_type=t):
                    rc.check_delivery(self, run, CODEC)
                    out = run.output()
                    if auth != "none":
                        # The credentials went out once, after the challenge.
                        self.assertIn("Authorization: ***", out)
                    if t == "HTTP":
                        self.assertIn("interleaved=0-1", out)
        finally:
            for run in runs.values():
                run.close()

    def test_wrong_password_needs_auth(self):
        if CODEC != "h264":
            self.skipTest("once is enough")
        for auth in ("basic", "digest"):
            with self.subTest(auth=auth):
                run = self.probe(auth, "TCP", password="wrong")
                try:
                    self.assertEqual(run.rc, 3, run.output()[-2000:])
                    self.assertEqual(run.notices(timeout=0.2), [])
                finally:
                    run.close()


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        CODEC = sys.argv.pop(1)
    zurenv.main()
