"""The three hand-over sources through the whole system to a viewer: the
bus daemon, main_standin as MODULE_MAIN, mod_feedpull, mod_liveserve, and
ffmpeg decoding a bridged gst-rtsp-server camera at /live/300/0, a mobile
recorder's live channel at /live/501/0 and a mobile recorder's playback
session at /travikpb/9/0, side by side, without an error."""
import os
import sys
import time
import unittest

import zurenv

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(zurenv.source_dir(), "tests", "modules", "liveserve_libuv"))
sys.path.insert(0, os.path.join(HERE, "..", "component", "travikComponent"))
import handover  # noqa: E402
import travik_recorder as tr  # noqa: E402
import viewers  # noqa: E402
from feedpull_system import FeedpullSystem  # noqa: E402
from lvsvharness import free_port  # noqa: E402

FPS = 25
SECONDS = 3


class HandoverPlay(unittest.TestCase):
    def setUp(self):
        self.s = FeedpullSystem()
        self.addCleanup(self.s.close)
        self.port = free_port()
        self.s.write_scenario(["liveserve port=%d" % self.port])
        self.s.start(liveserve=True)

    def ready(self, text):
        deadline = time.monotonic() + 30
        while text not in self.s.standin_output() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn(text, self.s.standin_output(), self.s.env.output(self.s.liveserve)[-3000:])

    def recorder(self, pipe, text, kind, **kw):
        return tr.start(self, self.s.env.path(pipe), text, kind, **kw)

    def test_ffmpeg_decodes_each_source(self):
        cam = self.s.camera(extra=("--fps", str(FPS)))
        handover.hand_over(self.s.env.path(handover.RTSP_BRIDGE_PIPE), handover.text("bridge", 1, [(0, 300, True)]),
                           handover.connect(cam.port))
        self.recorder(handover.TRAVIK_PIPE, handover.text("car-live", 1, [(0, 501, True)]), "live")
        self.recorder(handover.TRAVIK_PLAYBACK_PIPE, handover.text("car-pb", 1, [(0, 0, True)], session_id=9),
                      "playback", src_sec=1650000000)
        self.ready('{"eid":"300","stream":"main","ready":true}')
        self.ready('{"eid":"501","stream":"main","ready":true}')
        self.ready('{"session":"9","channel":"0","stream":"main","ready":true}')
        base = "rtsp://127.0.0.1:%d" % self.port
        urls = {"bridge": base + "/live/300/0", "live": base + "/live/501/0", "playback": base + "/travikpb/9/0"}
        views = viewers.run_cases([(name, lambda u=url: viewers.ffmpeg(u, "tcp", seconds=SECONDS))
                                   for name, url in urls.items()])
        failed = {}
        for name, view in views.items():
            problem = viewers.check(view, SECONDS, fps=FPS)
            if problem:
                failed[name] = "%s (%r)" % (problem, view)
        self.assertFalse(failed, "\n".join("%s: %s" % kv for kv in failed.items()))
        for p in (self.s.fdpl, self.s.liveserve):
            self.assertIsNone(p.poll())


if __name__ == "__main__":
    zurenv.main()
