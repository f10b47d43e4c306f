"""Module 11 end to end on two namespaces (tests/support/netns_pair.py):
vorx, sys_vigil (restarts on, 250-ms ticks), main_standin and
mod_camctl.x86 in A (10.200.0.1/24, the real paths of the namespace
runner), the ONVIF and PSIA camera fixtures in B. main_standin asks for the
stream addresses and profiles and moves and stops both cameras; the module
subscribes the ONVIF camera on its own, and the camera's notifications come
back to main_standin as motion and input events. PTZ to an unreachable and
to a silent camera costs the bus thread little: sys_vigil restarts nothing."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import zurenv

sys.path.insert(0, os.path.join(zurenv.source_dir(), "tests", "modules", "diagnostic_libuv"))
sys.path.insert(0, os.path.join(zurenv.source_dir(), "tests", "support"))
from test_vigil_e2e import live_pids, read, wait_until  # noqa: E402
from netns_pair import NamespacePair  # noqa: E402
from onvif_camera import OnvifCamera  # noqa: E402
from psia_camera import PsiaCamera  # noqa: E402

HOST = "10.200.0.1"
ONVIF = "10.200.0.2"
PSIA = "10.200.0.3"
SILENT = "10.200.0.4"
NOBODY = "10.200.0.9"
SCENARIO = """camera eid=1 address=%(onvif)s user=admin password=secret model=Onvif http_port=80
camera eid=2 address=%(psia)s user=admin password=secret model=QNO6010 http_port=80
camera eid=3 address=%(nobody)s user=admin password=secret model=Onvif http_port=80
camera eid=4 address=%(silent)s user=admin password=secret model=Onvif http_port=80
nvc_stream_uri eid=1
nvc_stream_uri eid=1 ext=1
nvc_video_options eid=1 ext=1
nvc_ptz eid=1 cmd=2 speed=50
nvc_ptz eid=1 cmd=8 speed=200
nvc_ptz eid=1 cmd=0
nvc_ptz eid=2 cmd=4 speed=3
nvc_ptz eid=2 cmd=0
nvc_ptz eid=3 cmd=2 speed=5
nvc_ptz eid=4 cmd=5 speed=5
""" % {"onvif": ONVIF, "psia": PSIA, "nobody": NOBODY, "silent": SILENT}


@unittest.skipUnless(os.environ.get("ZUR_IN_NSRUN") == "1", "needs the namespace runner")
class EndToEnd(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="camctl.", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.procs = {}
        self.net = NamespacePair()
        self.addCleanup(self.net.close)
        self.addCleanup(self.stop_all)
        self.net.veth("eth0", "b0", a=[HOST + "/24"], b=[ONVIF + "/24", PSIA + "/24", SILENT + "/24"])
        self.env = dict(os.environ)
        for k in ("ZUR_ROOT", "ZUR_SHM_KEY_OFFSET", "ZUR_CLOCK_OFFSET_FILE"):
            self.env.pop(k, None)
        shutil.copy(os.path.join(zurenv.source_dir(), "etc", "DeviceInfo.xml"), "/zur/DeviceInfo.xml")
        self.progdir = os.path.join(self.work, "bin")
        os.makedirs(self.progdir)
        os.symlink(zurenv.program("mod_camctl.x86"), os.path.join(self.progdir, "mod_camctl.x86"))
        self.onvif = self.net.fixture(OnvifCamera, host=ONVIF, port=80)
        self.psia = self.net.fixture(PsiaCamera, host=PSIA, port=80)
        self.silent = self.net.fixture(OnvifCamera, host=SILENT, port=80)
        self.silent.configure(delay=60)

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
        return "\n".join("---- %s\n%s" % (n, self.output(n)[-3000:]) for n in self.procs)

    def wait_standin(self, needle, timeout=20):
        self.assertTrue(wait_until(lambda: needle in self.output("standin"), timeout),
                        "no %r\n%s" % (needle, self.diagnostics()))

    def test_requests_ptz_and_events(self):
        scenario = os.path.join(self.work, "scenario.txt")
        with open(scenario, "w") as f:
            f.write(SCENARIO)
        self.spawn("vorx", [zurenv.program("vorx"), "-d", "2"], self.work)
        self.assertTrue(wait_until(lambda: os.path.exists("/tmp/simple_bus.sock"), 10), self.diagnostics())
        self.spawn("sys_vigil", [zurenv.program("sys_vigil"), "-d", "3"], self.progdir, {"ZUR_VIGIL_TICK_MS": "250"})
        self.spawn("standin", [zurenv.program("main_standin"), scenario], self.work)
        self.assertTrue(wait_until(lambda: "registered as module 1" in self.output("standin"), 10))
        self.spawn("module", ["./mod_camctl.x86", "-d", "4"], self.progdir)
        pids = wait_until(lambda: live_pids("mod_camctl.x86"), 10)
        self.assertEqual(len(pids), 1, self.diagnostics())

        # The stream addresses (plain and EXT) and the profiles, as the fixture reports them.
        self.wait_standin("rtsp://%s:554/profile_1" % ONVIF)
        self.wait_standin("NVC_MAIN_GET_STREAM_URI_EXT_ACK")
        self.wait_standin("NVC_MAIN_GET_VIDEO_OPTIONS_EXT_ACK")
        log = self.output("standin")
        for name in ("profile_1", "profile_2", "profile_3"):
            self.assertIn(name, log[log.index("NVC_MAIN_GET_VIDEO_OPTIONS_EXT_ACK"):])

        # PTZ: ContinuousMove with the clamped velocity, then Stop; PSIA pan and stop.
        self.assertTrue(wait_until(lambda: self.onvif.requests("Stop"), 20), self.diagnostics())
        moves = [r["velocity"] for r in self.onvif.requests("ContinuousMove")]
        self.assertEqual(len(moves), 2, self.diagnostics())
        self.assertEqual((moves[0]["pan_tilt"]["x"], moves[0]["pan_tilt"]["y"]), (0.0, 0.5))
        # Speed 200 is the vector (2.0, 2.0), clamped into the camera's [-1, 1].
        self.assertEqual((moves[1]["pan_tilt"]["x"], moves[1]["pan_tilt"]["y"]), (1.0, 1.0))
        self.assertIsNone(moves[0]["zoom"])
        ops = [r["op"].split(".")[-1] for r in self.onvif.requests()]
        self.assertLess(ops.index("ContinuousMove"), ops.index("Stop"))
        self.assertTrue(wait_until(lambda: len(self.psia.connections()) >= 2, 10), self.diagnostics())
        paths = [cn.request.path for cn in self.psia.connections() if cn.request]
        self.assertEqual(paths[:2], ["/PSIA/System/Serial/ports/0/command"] * 2, paths)  # pan left, stop

        # The module subscribes on its own, naming its address and port.
        self.assertTrue(wait_until(lambda: self.onvif.requests("Subscribe"), 20), self.diagnostics())
        self.assertEqual(self.onvif.requests("Subscribe")[0]["consumer"],
                         "http://%s:12000/onvif_notify_server/" % HOST)
        module = self.output("module")
        self.assertTrue(wait_until(lambda: "Subscription OK addr: " in self.output("module"), 10), self.diagnostics())
        with self.net.in_b():
            r1 = self.onvif.notify([{"topic": "tns1:VideoSource/tns1:MotionAlarm", "data": {"State": "true"}}])
            r2 = self.onvif.notify([{"topic": "tns1:Device/Trigger/DigitalInput", "data": {"LogicalState": "true"}}])
        self.assertEqual((r1["status"], r2["status"]), (202, 202), (r1, r2))
        self.wait_standin("NVC_MAIN_MOTION_EVENT ip %s status 1" % ONVIF)
        self.wait_standin("NVC_MAIN_INPUT_EVENT ip %s status 1" % ONVIF)

        # PTZ to the unreachable camera is dropped at the probe; the silent one
        # costs at most about 5 s (1-s time-outs), and the bus thread answers.
        module = self.output("module")
        self.assertIn("[MAIN_NVC_PTZ_ACTION] camera %s:80 is not connected, command 2 dropped" % NOBODY, module)
        self.assertTrue(wait_until(lambda: self.silent.requests(), 10), self.diagnostics())
        self.assertTrue(wait_until(lambda: self.output("module").count("[MAIN_NVC_PTZ_ACTION] ok") >= 6, 10),
                        self.diagnostics())
        # The silent camera's command (after the unreachable one's) ends in
        # about a second: the set-up's first request times out after 1 s.
        lines = self.output("module").splitlines()
        at = next(i for i, l in enumerate(lines) if "%s:80 is not connected, command 2 dropped" % NOBODY in l)
        done = next(l for l in lines[at + 1:] if "[MAIN_NVC_PTZ_ACTION] ok" in l)
        stamp = lambda l: float(re.search(r"\]\[(\d+\.\d+)\]", l).group(1))
        self.assertLess(stamp(done) - stamp(lines[at]), 5.0, "\n".join(lines[at:at + 40]))
        t0 = time.monotonic()
        standin = self.procs["standin"]
        standin.send_signal(signal.SIGHUP)
        self.assertTrue(wait_until(lambda: self.output("module").count("[MAIN_NVC_PTZ_ACTION] ok") >= 12, 30),
                        self.diagnostics())
        self.assertLess(time.monotonic() - t0, 20)
        time.sleep(3)
        self.assertEqual(live_pids("mod_camctl.x86"), pids, self.diagnostics())
        self.assertNotIn("Detect module mod_camctl.x86", self.output("sys_vigil"), self.diagnostics())
        log = self.output("standin")
        self.assertGreater(log.count("recv 11 msg 0x9001"), 5, self.diagnostics())
        for r in self.onvif.requests():
            self.assertEqual(r["problems"], [], r["op"])


if __name__ == "__main__":
    zurenv.main()
