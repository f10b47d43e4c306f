"""Module 11 stays alive for the diagnostics module while its cameras do not
answer, inside the namespace runner (real paths, real killall): vorx,
sys_vigil (ticks of 250 ms, so a bus thread silent for 4 s would already
be restarted), main_standin and mod_camctl.x86. One camera takes every
SOAP request and never answers in time; PTZ commands go to another whose
listener never completes a handshake. For 60 s the alive queries are
answered and sys_vigil restarts nothing; no password reaches any output."""

import os
import select
import signal
import socket
import sys
import time
import unittest

import zurenv
import camctl_testlib as c

sys.path.insert(0, os.path.join(zurenv.source_dir(), "tests", "modules", "diagnostic_libuv"))
from test_vigil_e2e import live_pids, read, wait_until  # noqa: E402
from onvif_camera import OnvifCamera  # noqa: E402

TICK_MS = 250
WATCH_SECONDS = 60
PASSWORD = "Live-Secret-9"
SCENARIO = """camera eid=1 address=127.0.0.2 user=admin password="%(pw)s" model=Onvif http_port=80
camera eid=2 address=127.0.0.3 user=%(user)s password="%(pw)s" model=QXS8746 http_port=80
nvc_stream_uri eid=1
nvc_video_options eid=1
nvc_video_configs eid=1
nvc_color_configs eid=1
nvc_audio_configs eid=1
nvc_ptz eid=2 cmd=2 speed=5
nvc_ptz eid=2 cmd=0
""" % {"pw": PASSWORD, "user": "u" * 32}


def full_listener(host, port):
    """A listener whose accept queue is full: a connect to it stays pending."""
    lst = socket.socket()
    lst.bind((host, port))
    lst.listen(0)
    held = [lst]
    for i in range(64):
        d = socket.socket()
        d.setblocking(False)
        d.connect_ex((host, port))
        held.append(d)
        _, w, _ = select.select([], [d], [], 0.5)
        if not w and i > 0:
            return held
    raise AssertionError("the accept queue never filled")


@unittest.skipUnless(os.environ.get("ZUR_IN_NSRUN") == "1", "needs the namespace runner")
class Liveness(c.RealPaths, unittest.TestCase):
    def setUp(self):
        self.set_up_real_paths()
        self.cam = OnvifCamera(host="127.0.0.2", port=80)
        self.addCleanup(self.cam.stop)
        self.cam.configure(delay=60)
        self.held = full_listener("127.0.0.3", 80)
        self.addCleanup(lambda: [s.close() for s in self.held])

    def test_alive_answers_throughout_and_no_restart(self):
        pids = self.start_programs(SCENARIO, TICK_MS, ["-q"])
        standin = self.procs["standin"]
        self.assertTrue(wait_until(lambda: "send 11 msg 0x0501" in self.output("standin"), 10), self.diagnostics())

        # The scenario again every 5 s: more requests for the silent camera,
        # more PTZ commands for the other, while sys_vigil watches.
        end = time.monotonic() + WATCH_SECONDS
        while time.monotonic() < end:
            time.sleep(5)
            standin.send_signal(signal.SIGHUP)
            self.assertEqual(live_pids("mod_camctl.x86"), pids, self.diagnostics())

        vigil = self.output("sys_vigil")
        self.assertNotIn("Detect module mod_camctl.x86", vigil, self.diagnostics())
        self.assertEqual(live_pids("mod_camctl.x86"), pids)
        log = self.output("standin")
        queries = log.count("recv 20 msg 0x4001")
        answers = log.count("recv 11 msg 0x9001")
        self.assertGreater(queries, (WATCH_SECONDS - 10) * 1000 // TICK_MS, self.diagnostics())
        self.assertGreaterEqual(answers, queries - 3, self.diagnostics())
        # The cameras really were slow: SOAP requests reached the silent one,
        # and the PTZ commands were probed and dropped on the bus thread.
        self.assertTrue(self.cam.requests(), self.diagnostics())
        module = self.output("module")
        self.assertGreaterEqual(module.count("is not connected, command 2 dropped"), 5, self.diagnostics())
        self.assertIn("taskCmd: 0, dataLen = 156, ip = 127.0.0.2", module)
        # No password anywhere: the consoles and the log collector's files.
        texts = [self.output(n) for n in self.procs]
        for name in os.listdir("/var/log"):
            texts.append(read(os.path.join("/var/log", name)).decode(errors="replace"))
        self.assertTrue(any("taskCmd: 0" in t for t in texts[len(self.procs):]), "the module's log file")
        for t in texts:
            self.assertNotIn(PASSWORD, t)
            self.assertNotIn("Secret", t)


if __name__ == "__main__":
    zurenv.main()
