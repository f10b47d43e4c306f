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
import signal
import sys
import time
import unittest

import zurenv
import camctl_testlib as c

sys.path.insert(0, os.path.join(zurenv.source_dir(), "tests", "modules", "diagnostic_libuv"))
sys.path.insert(0, os.path.join(zurenv.source_dir(), "tests", "support"))
from test_vigil_e2e import wait_until  # noqa: E402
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
class EndToEnd(c.RealPaths, unittest.TestCase):
    def setUp(self):
        self.set_up_real_paths()
        self.net = NamespacePair()
        self.addCleanup(self.net.close)
        self.addCleanup(self.stop_all)
        self.net.veth("eth0", "b0", a=[HOST + "/24"], b=[ONVIF + "/24", PSIA + "/24", SILENT + "/24"])
        self.onvif = self.net.fixture(OnvifCamera, host=ONVIF, port=80)
        self.psia = self.net.fixture(PsiaCamera, host=PSIA, port=80)
        self.silent = self.net.fixture(OnvifCamera, host=SILENT, port=80)
        self.silent.configure(delay=60)

    def wait_standin(self, needle, timeout=20):
        self.assertTrue(wait_until(lambda: needle in self.output("standin"), timeout),
                        "no %r\n%s" % (needle, self.diagnostics()))

    def test_requests_ptz_and_events(self):
        pids = self.start_programs(SCENARIO, 250)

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
        self.assertEqual(c.live_pids("mod_camctl.x86"), pids, self.diagnostics())
        self.assertNotIn("Detect module mod_camctl.x86", self.output("sys_vigil"), self.diagnostics())
        log = self.output("standin")
        self.assertGreater(log.count("recv 11 msg 0x9001"), 5, self.diagnostics())
        for r in self.onvif.requests():
            self.assertEqual(r["problems"], [], r["op"])


if __name__ == "__main__":
    zurenv.main()
