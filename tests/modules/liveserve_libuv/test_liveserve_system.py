"""The live road through the whole system: a gst-rtsp-server camera (H.264
with PCMU), mod_feedpull pulling it into shared memory, the bus daemon with
main_standin re-addressing the frame notices to mod_liveserve, and real
viewers of mod_liveserve: {ffmpeg, GStreamer's rtspsrc, VLC as nobody}
x {UDP, TCP, RTSP over HTTP} x {no account, Digest}; multicast inside the
namespace runner (argument SystemMulticast)."""

import os
import struct
import sys
import time
import unittest

import zurenv

import viewers
from lvsvharness import RtspClient, free_port

sys.path.insert(0, os.path.join(zurenv.source_dir(), "tests", "modules", "feedpull_libuv", "module"))
from feedpull_system import FeedpullSystem  # noqa: E402

IN_NS = os.environ.get("ZUR_IN_NSRUN") == "1"
EID = 7
FPS = 25
USER = ("viewer", "Pa55word")
SECONDS = 3
MAIN_LVSV_SET_USER_STATUS = 0x3004


class Road:
    """One whole system: its camera, the ingest module, the stand-in and mod_liveserve."""

    def __init__(self, user=None):
        self.s = FeedpullSystem()
        try:
            self.cam = self.s.camera(extra=("--fps", str(FPS)))
            self.port = free_port()
            lines = ["liveserve port=%d" % self.port]
            if user:
                account = struct.pack("<b64s64s", 1, user[0].encode(), user[1].encode())
                lines.append("send module=8 msg=0x%x hex=%s" % (MAIN_LVSV_SET_USER_STATUS, account.hex()))
            self.s.write_scenario(lines + self.s.camera_lines(EID, self.cam.url()))
            self.s.start(liveserve=True)
            ready = '"eid":"%d","stream":"main","ready":true' % EID
            deadline = time.monotonic() + 40
            while ready not in self.s.standin_output() and time.monotonic() < deadline:
                time.sleep(0.1)
            if ready not in self.s.standin_output():
                raise AssertionError("the stream never got ready:\n%s\n---- mod_feedpull\n%s\n---- camera (%s)\n%s" % (
                    self.s.env.output(self.s.liveserve)[-3000:], self.s.fdpl_output()[-3000:], self.cam.proc.poll(),
                    self.s.env.output(self.cam.proc)[-2000:]))
        except Exception:
            self.s.close()
            raise

    def url(self):
        return "rtsp://127.0.0.1:%d/live/%d/0" % (self.port, EID)

    def alive(self):
        return all(p.poll() is None for p in (self.s.liveserve, self.s.fdpl, self.s.standin, self.s.vorx))

    def close(self):
        text = self.s.env.output(self.s.liveserve)
        self.s.close()
        for bad in ("AddressSanitizer", "runtime error:"):
            if bad in text:
                raise AssertionError("sanitizer report in mod_liveserve:\n" + text[-5000:])


class SystemCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vlc = viewers.vlc_has_rtsp()
        cls.open = Road()
        try:
            cls.auth = Road(USER)
        except Exception:
            cls.open.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.open.close()
        cls.auth.close()

    def cases(self, transports, roads):
        out = []
        for road, user, auth in roads:
            for t in transports:
                url = road.url()
                out.append(("ffmpeg/%s/%s" % (t, auth), lambda u=url, t=t, us=user: viewers.ffmpeg(u, t, us, SECONDS)))
                out.append(("gst/%s/%s" % (t, auth), lambda u=url, t=t, us=user: viewers.gst_launch(u, t, us, SECONDS + 2)))
                if self.vlc:
                    out.append(("vlc/%s/%s" % (t, auth), lambda u=url, t=t, us=user, p=road.port:
                                viewers.vlc(u, t, us, SECONDS + 1, port=p)))
        return out

    def assertViews(self, results):
        failed = {}
        for name, view in results.items():
            with self.subTest(name):
                problem = viewers.check(view, SECONDS, fps=FPS)
                if problem:
                    failed[name] = "%s (%r)" % (problem, view)
        self.assertFalse(failed, "\n".join("%s: %s" % kv for kv in failed.items()))
        self.assertTrue(self.open.alive() and self.auth.alive())


class SystemUnicast(SystemCase):
    def test_camera_to_viewers(self):
        roads = ((self.open, None, "open"), (self.auth, USER, "digest"))
        self.assertViews(viewers.run_cases(self.cases(("udp", "tcp", "http"), roads)))

    def test_digest_is_asked_for(self):
        c = RtspClient(self.auth.port)
        try:
            r = c.request("DESCRIBE", self.auth.url())
            self.assertEqual(r.status, 401)
        finally:
            c.close()
        self.assertNotIn(USER[1], self.auth.s.standin_output())
        self.assertNotIn(USER[1], self.auth.s.env.output(self.auth.s.liveserve))


@unittest.skipUnless(IN_NS, "multicast stays inside a network namespace of the test's own")
class SystemMulticast(SystemCase):
    def test_camera_to_multicast_viewers(self):
        # One viewer at a time: both servers send to the same group and ports,
        # and each viewer's own packets to the group reach the other members too.
        roads = ((self.open, None, "open"), (self.auth, USER, "digest"))
        self.assertViews(viewers.run_cases(self.cases(("multicast",), roads), parallel=1))


if __name__ == "__main__":
    zurenv.main()
