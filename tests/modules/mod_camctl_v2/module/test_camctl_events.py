"""Module 11's camera events on two namespaces (tests/support/netns_pair.py):
the module in A at 10.200.0.1/24, the ONVIF camera fixtures in B. The
module's clock is moved forward (ZUR_CLOCK_OFFSET_FILE) instead of waiting
out its 5-s passes, 50-s renewals and 20-s monitor."""

import os
import socket
import struct
import sys
import time
import unittest

import zurenv
import camctl_testlib as c

sys.path.insert(0, zurenv.source_dir() + "/tests/support")
from netns_pair import NamespacePair  # noqa: E402
from onvif_camera import OnvifCamera  # noqa: E402

HOST = "10.200.0.1"
CAM = "10.200.0.2"
CAM2000 = "10.200.0.3"
MOTION_EVENT = 0x7001
INPUT_EVENT = 0x7002
MOTION = "tns1:VideoSource/tns1:MotionAlarm"
INPUT = "tns1:Device/Trigger/DigitalInput"


def trigger(m):
    """(ip, status) of a 76-byte trigger record."""
    assert len(m.payload) == 76, len(m.payload)
    ip = m.payload[:64].split(b"\0")[0].decode()
    status, sec, msec = struct.unpack_from("<IIH", m.payload, 64)
    return ip, status, sec, msec


def count(cam, op):
    return len(cam.requests(op))


@unittest.skipUnless(os.environ.get("ZUR_IN_NSRUN") == "1", "needs the namespace runner")
class Events(unittest.TestCase):
    def setUp(self):
        self.net = NamespacePair()
        self.addCleanup(self.net.close)
        self.net.veth("eth0", "b0", a=[HOST + "/24"], b=[CAM + "/24", CAM2000 + "/24"])
        self.s = None

    def tearDown(self):
        if self.s:
            out = self.s.output()
            alive = self.s.alive()
            self.s.close()
            self.assertTrue(alive, out[-4000:])
            for mark in c.SANITIZER_MARKS:
                self.assertNotIn(mark, out)

    def start(self):
        self.s = c.CamctlSystem(clock=True)

    def advance(self, sec):
        self.s.advance(sec)

    def advance_until(self, pred, step=5, timeout=20.0):
        """Moves the clock forward step seconds at a time until pred holds."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if pred():
                return True
            self.advance(step)
            c.wait_until(pred, 1.0)
        return pred()

    def configure(self, address, port, model="Onvif"):
        mark = self.s.mark()
        self.s.send(c.SET_VIDEO_INPUT_CONFIG, c.camera(address, model=model, port=port))
        self.assertTrue(self.s.wait_output("[MAIN_NVC_SET_VIDEO_INPUT_CONFIG] ok\n", 5, mark))

    def wait_log(self, needle, n=1, timeout=20.0):
        ok = c.wait_until(lambda: self.s.output().count(needle) >= n, timeout)
        self.assertTrue(ok, "no %r (x%d)\n%s" % (needle, n, self.s.output()[-5000:]))

    def event(self, msg_id, timeout=5.0):
        m = self.s.recv(lambda m: m.msg_id == msg_id, timeout)
        self.assertIsNotNone(m, "no 0x%04x\n%s" % (msg_id, self.s.output()[-4000:]))
        return trigger(m)

    def notify(self, cam, topic, value):
        with self.net.in_b():
            r = cam.notify([{"topic": topic, "data": {"State": value}}])
        self.assertEqual(r["status"], 202, r)

    def test_subscribe_notify_and_renew(self):
        cam = self.net.fixture(OnvifCamera, host=CAM)
        cam2000 = self.net.fixture(OnvifCamera, host=CAM2000, port=2000)
        held = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(held.close)
        held.bind(("0.0.0.0", 12000))
        held.listen(1)
        self.start()
        self.configure(CAM, cam.port)
        self.configure(CAM2000, 80, model="QMO5936_R57")  # asked on 2000 whatever its port

        # Port 12000 is held: the receiver takes 12001 and the subscription names it.
        self.assertTrue(self.advance_until(lambda: count(cam, "Subscribe") and count(cam2000, "Subscribe")),
                        self.s.output()[-4000:])
        consumer = "http://%s:12001/onvif_notify_server/" % HOST
        self.assertEqual(cam.requests("Subscribe")[0]["consumer"], consumer)
        self.assertEqual(cam2000.requests("Subscribe")[0]["consumer"], consumer)
        self.wait_log("subscribe port changed, ori=0, change=12001")
        self.wait_log("Subscription OK addr: ", 2)

        # Change only: two motion-on give one message; off gives another;
        # the input is tracked apart.
        self.notify(cam, MOTION, "true")
        self.notify(cam, MOTION, "true")
        self.assertEqual(self.event(MOTION_EVENT), (CAM, 1, 0, 0))
        self.assertTrue(self.s.silent(1.0, lambda m: m.msg_id == MOTION_EVENT))
        self.notify(cam, INPUT, "true")
        self.assertEqual(self.event(INPUT_EVENT), (CAM, 1, 0, 0))
        self.notify(cam, MOTION, "false")
        self.assertEqual(self.event(MOTION_EVENT), (CAM, 0, 0, 0))
        self.notify(cam, INPUT, "true")
        self.assertTrue(self.s.silent(1.0, lambda m: m.msg_id in (MOTION_EVENT, INPUT_EVENT)))

        # Renewed on the next pass, then every 50 s; after the sixth renewal
        # the camera is subscribed anew.
        for k in range(1, 7):
            self.assertTrue(self.advance_until(lambda: count(cam, "Renew") >= k and count(cam2000, "Renew") >= k,
                                               step=5 if k == 1 else 51), "renewal %d\n%s" % (k, self.s.output()[-4000:]))
            self.wait_log("Event renew OK(%d)->refdAddr=" % k, 2)
        self.assertTrue(self.advance_until(lambda: count(cam, "Subscribe") >= 2 and count(cam2000, "Subscribe") >= 2))
        self.wait_log("Subscription OK addr: ", 4)
        self.assertEqual(count(cam, "Renew"), 6)

        # A failed renewal subscribes again on the next pass.
        cam.reply("Renew", fault={"subcode": "ter:InvalidArgVal"})
        self.assertTrue(self.advance_until(lambda: "Event renew failed ip=%s" % CAM in self.s.output(), step=51))
        cam.reply("Renew")
        # An entry replaced during its Subscribe: the result is dropped and
        # the new entry is subscribed on a later pass.
        cam.reply("Subscribe", delay=3)
        self.assertTrue(self.advance_until(lambda: count(cam, "Subscribe") >= 3))
        self.configure(CAM, cam.port)
        self.wait_log("[NVC] camera %s was replaced during subscribe/renew, result dropped" % CAM)
        cam.reply("Subscribe")
        self.assertTrue(self.advance_until(lambda: count(cam, "Subscribe") >= 4))
        self.wait_log("Subscription OK addr: ", 6)
        for r in cam.requests() + cam2000.requests():
            self.assertEqual(r["problems"], [], r["op"])
        self.assertNotIn("subscribe thread hangs up", self.s.output())

    def test_unreachable_cameras_ahead_do_not_starve_the_rest(self):
        cam = self.net.fixture(OnvifCamera, host=CAM)
        self.start()
        self.configure(CAM, cam.port)
        # Newest first: the 40 unreachable cameras (0.5-s probes) come first.
        for i in range(40):
            self.configure("10.200.0.%d" % (100 + i), 80)
        self.advance(5)
        self.assertTrue(c.wait_until(lambda: count(cam, "Subscribe") >= 1, 45), self.s.output()[-3000:])
        self.wait_log("Subscription OK addr: ")
        self.assertGreaterEqual(self.s.output().count("camera is not connected, ip=10.200.0."), 40)
        self.assertNotIn("subscribe thread hangs up", self.s.output())

    def test_trickled_subscribe_is_taken_over_without_cancellation(self):
        cam = self.net.fixture(OnvifCamera, host=CAM)
        cam.reply("Subscribe", trickle={"bytes": 3, "every": 5})
        self.start()
        self.configure(CAM, cam.port)
        self.assertTrue(self.advance_until(lambda: count(cam, "Subscribe") >= 1))
        # No progress for longer than any legitimate step: a new thread starts
        # at once; the old one is left to end itself.
        cam.reply("Subscribe")
        self.advance(100)
        self.wait_log("error! subscribe thread hangs up, trying to restart it", timeout=10)
        self.assertTrue(self.advance_until(lambda: count(cam, "Subscribe") >= 2))
        self.wait_log("Subscription OK addr: ")
        # The old thread's Subscribe completes later: its result is dropped.
        self.wait_log("[NVC] subscribe result of %s dropped: a newer subscribe thread runs" % CAM, timeout=30)
        self.wait_log("[NVC] subscribe thread 0 ends: a newer one runs")
        self.assertEqual(self.s.output().count("subscribe thread hangs up"), 1)


if __name__ == "__main__":
    unittest.main()
