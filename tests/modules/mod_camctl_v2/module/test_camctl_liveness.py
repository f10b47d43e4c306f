"""Module 11 stays alive for the diagnostics module while its cameras do not
answer, inside the namespace runner (real paths, real killall): vorx,
sys_vigil (ticks of 250 ms, so a bus thread silent for 4 s would already
be restarted), main_standin and mod_camctl.x86. One camera takes every
SOAP request and never answers in time; PTZ commands go to another whose
listener never completes a handshake. For 60 s the alive queries are
answered and sys_vigil restarts nothing; no password reaches any output."""

import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import zurenv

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
class Liveness(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="camctl.", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.procs = {}
        self.addCleanup(self.stop_all)
        self.env = dict(os.environ)
        for k in ("ZUR_ROOT", "ZUR_SHM_KEY_OFFSET", "ZUR_CLOCK_OFFSET_FILE"):
            self.env.pop(k, None)
        shutil.copy(os.path.join(zurenv.source_dir(), "etc", "DeviceInfo.xml"), "/zur/DeviceInfo.xml")
        self.progdir = os.path.join(self.work, "bin")
        os.makedirs(self.progdir)
        # sys_vigil would start the module again from its folder.
        os.symlink(zurenv.program("mod_camctl.x86"), os.path.join(self.progdir, "mod_camctl.x86"))
        self.cam = OnvifCamera(host="127.0.0.2", port=80)
        self.addCleanup(self.cam.stop)
        self.cam.configure(delay=60)
        self.held = full_listener("127.0.0.3", 80)
        self.addCleanup(lambda: [s.close() for s in self.held])

    def spawn(self, name, argv, cwd, extra=None):
        env = dict(self.env)
        env.update(extra or {})
        out = open(os.path.join(self.work, name + ".out"), "wb")
        p = subprocess.Popen(argv, cwd=cwd, env=env, stdout=out, stderr=out)
        out.close()
        self.procs[name] = p
        return p

    def output(self, name):
        return read(os.path.join(self.work, name + ".out")).decode(errors="replace")

    def stop_all(self):
        for pid in live_pids("mod_camctl.x86"):
            os.kill(pid, signal.SIGKILL)
        for p in self.procs.values():
            if p.poll() is None:
                p.kill()
            p.wait(timeout=10)

    def diagnostics(self):
        return "\n".join("---- %s\n%s" % (n, self.output(n)[-2500:]) for n in self.procs)

    def test_alive_answers_throughout_and_no_restart(self):
        scenario = os.path.join(self.work, "scenario.txt")
        with open(scenario, "w") as f:
            f.write(SCENARIO)
        self.spawn("vorx", [zurenv.program("vorx"), "-d", "2"], self.work)
        self.assertTrue(wait_until(lambda: zurenv.unix_listening("/tmp/simple_bus.sock"), 10), self.diagnostics())
        self.spawn("sys_vigil", [zurenv.program("sys_vigil"), "-d", "3"], self.progdir,
                   {"ZUR_VIGIL_TICK_MS": str(TICK_MS)})
        standin = self.spawn("standin", [zurenv.program("main_standin"), "-q", scenario], self.work)
        self.assertTrue(wait_until(lambda: "registered as module 1" in self.output("standin"), 10))
        self.spawn("module", ["./mod_camctl.x86", "-d", "4"], self.progdir)
        pids = wait_until(lambda: live_pids("mod_camctl.x86"), 10)
        self.assertEqual(len(pids), 1, self.diagnostics())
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
