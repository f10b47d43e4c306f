#!/usr/bin/python3
"""The RTSP client against a scripted camera (fake_camera.py): what a real
server cannot be made to do. Time-outs are reached by moving rtspc_probe's
clock forward (ZUR_CLOCK_OFFSET_FILE), never by waiting them out.
"""
import os
import struct
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import rtspc_check as rc  # noqa: E402
import zurenv  # noqa: E402
from fake_camera import FakeCamera, NONCE, PASSWORD, REALM, USER  # noqa: E402

SIZE = (176, 144)
SLICES = (1, 5)


class Fixture(unittest.TestCase):
    def camera(self, **kw):
        cam = FakeCamera(**kw)
        self.addCleanup(cam.stop)
        return cam

    def probe(self, cam, connect_type="TCP", seconds=3, auth=True, **kw):
        creds = {"user": USER, "password": PASSWORD} if auth else {}
        creds.update(kw)
        run = rc.ProbeRun(cam.url, connect_type, seconds=seconds, **creds)
        self.addCleanup(run.close)
        return run

    def auth_lines(self, cam):
        with cam.cond:
            return [line for r in cam.requests for line in r.split("\r\n") if line.startswith("Authorization:")]

    def slices_sent(self, cam):
        with cam.cond:
            return [n for n in cam.sent_video if n[0] & 0x1F in SLICES]

    def test_split_replies_with_bodies_on_401(self):
        # Every reply arrives three bytes at a time and the challenge carries
        # a body: the body is skipped and the next reply still parses.
        for t in ("TCP", "UDP"):
            with self.subTest(connect_type=t):
                cam = self.camera(auth="digest", split=3, challenge_body=b"<html>401 $ Unauthorized</html>")
                run = self.probe(cam, t)
                run.wait(60)
                rc.check_delivery(self, run, "h264", size=SIZE)
                self.assertTrue(all("Digest" in a for a in self.auth_lines(cam)))

    def test_challenge_orders(self):
        basic = 'WWW-Authenticate: Basic realm="%s"' % REALM
        digest = 'WWW-Authenticate: Digest realm="%s", nonce="%s"' % (REALM, NONCE)
        for name, lines, auth, kind in (
            ("basic then digest", [basic, digest], "digest", "Digest"),
            ("digest then basic", [digest, basic], "digest", "Digest"),
            ("basic only", [basic], "basic", "Basic"),
        ):
            with self.subTest(name):
                cam = self.camera(auth=auth, challenges=lines, audio=False)
                run = self.probe(cam, "TCP", seconds=2)
                self.assertEqual(run.wait(60), 0, run.output()[-2000:])
                got = self.auth_lines(cam)
                self.assertTrue(got)
                self.assertTrue(all(a.startswith("Authorization: " + kind) for a in got), got)
                self.assertNotIn(PASSWORD, run.output())

    def test_refused_credentials_need_auth(self):
        for name, kw in (
            ("describe refused after retry", dict(auth="digest", describe_always_401=True)),
            ("options accepted, describe refused", dict(auth="digest", describe_always_401=True)),
        ):
            with self.subTest(name):
                cam = self.camera(**kw)
                if name.startswith("options"):
                    cam.auth_options = True
                run = self.probe(cam, "TCP", seconds=30)
                self.assertEqual(run.wait(60), 3, run.output()[-2000:])
                with cam.cond:
                    methods = [r.split(" ", 1)[0] for r in cam.requests]
                # One repeat with credentials in the whole session, never more.
                self.assertEqual(methods.count("DESCRIBE") + methods.count("OPTIONS"), 3, methods)
                self.assertEqual(run.notices(timeout=0.2), [])

    def test_silent_camera_times_out(self):
        cam = self.camera(silent=True)
        run = rc.ProbeRun(cam.url, "TCP", seconds=120, clock_file=True)
        self.addCleanup(run.close)
        self.assertTrue(cam.wait_for(lambda: cam.requests))
        run.advance_clock(8)
        time.sleep(1.5)
        self.assertIsNone(run.proc.poll(), "no time-out before 10 s")
        run.advance_clock(3)
        self.assertEqual(run.wait(30), 2)
        self.assertIn("request 1 timeout", run.output())

    def test_camera_that_stops_sending_is_ended(self):
        for t in ("TCP", "UDP"):
            with self.subTest(connect_type=t):
                cam = self.camera(stop_after=30)
                run = rc.ProbeRun(cam.url, t, seconds=120, clock_file=True)
                self.addCleanup(run.close)
                self.assertTrue(run.wait_output("status 1 start"))
                self.assertTrue(cam.wait_for(lambda: len(cam.sent_video) >= 8))
                time.sleep(0.5)
                run.advance_clock(11)   # first check: packets came, so it goes on
                time.sleep(1.5)
                self.assertIsNone(run.proc.poll(), run.output()[-1500:])
                run.advance_clock(5)    # next check 4 s later: nothing came
                self.assertEqual(run.wait(30), 2)
                self.assertIn("alive timer timeout", run.output())

    def test_stray_messages_between_interleaved_packets(self):
        # A request from the server with a body holding "$" and a reply no
        # request waits for, between media packets: both are consumed and
        # not a single media packet is lost.
        req = (b"GET_PARAMETER rtsp://127.0.0.1/live/ch0 RTSP/1.0\r\nCSeq: 9\r\nContent-Length: 12\r\n\r\n"
               b"$\x00\x10junk!!!!!")
        stray = b"RTSP/1.0 200 OK\r\nCSeq: 99\r\nContent-Length: 4\r\n\r\n$$$$"
        cam = self.camera(inject={5: req, 12: stray, 13: b"\r\n"})
        run = self.probe(cam, "TCP", auth=False)
        run.wait(60)
        video, _ = rc.check_delivery(self, run, "h264", size=SIZE)
        self.assertEqual(len(video), len(self.slices_sent(cam)))
        for frame, nal in zip(video, self.slices_sent(cam)):
            self.assertTrue(frame.endswith(b"\x00\x00\x00\x01" + nal))
        self.assertEqual(run.output().count("Unknown packet drop"), 2)

    def test_datagrams_from_another_address_are_ignored(self):
        cam = self.camera(foreign=True)
        run = self.probe(cam, "UDP", auth=False)
        run.wait(60)
        video, _ = rc.check_delivery(self, run, "h264", size=SIZE)
        self.assertFalse(any(b"WRONG" in f for f in video))
        self.assertEqual(len(video), len(self.slices_sent(cam)))
        self.assertIn("is not from the camera, dropped", run.output())

    def reports(self, cam):
        with cam.cond:
            return list(cam.rtcp)

    def check_report(self, data):
        self.assertEqual(len(data), 40)
        v, pt, length, ssrc = struct.unpack_from("!BBHI", data, 0)
        self.assertEqual((v, pt, length), (0x80, 201, 1))
        v, pt, length, ssrc2, item, n = struct.unpack_from("!BBHIBB", data, 8)
        self.assertEqual((v, pt, length, ssrc2, item), (0x81, 202, 7, ssrc, 1))
        self.assertEqual(data[18:18 + n], b"brevantis-reelport1")

    def test_receiver_reports_and_keep_alive(self):
        for t, audio in (("TCP", False), ("UDP", True), ("HTTP", True)):
            with self.subTest(connect_type=t, audio=audio):
                cam = self.camera(audio=audio, loop_clip=True)
                run = rc.ProbeRun(cam.url, t, seconds=120, clock_file=True)
                self.addCleanup(run.close)
                self.assertTrue(run.wait_output("status 1 start"))
                time.sleep(0.5)
                run.advance_clock(21)
                self.assertTrue(run.wait_output("Send rtcp packet"))
                self.assertTrue(cam.wait_for(lambda: any(r.startswith("GET_PARAMETER") for r in cam.requests)))
                time.sleep(1.0)
                got = self.reports(cam)
                if t == "HTTP":
                    self.assertEqual(got, [], "no reports with the HTTP connect type")
                elif t == "TCP":
                    # Video only was set up: no report names the audio medium.
                    self.assertEqual([ch for how, ch, _ in got], [1])
                    self.check_report(got[0][2])
                else:
                    ports = sorted(p for how, p, _ in got)
                    want = sorted(pair[1].getsockname()[1] for pair in cam.udp)
                    self.assertEqual(ports, want)
                    for _, _, data in got:
                        self.check_report(data)
                with cam.cond:
                    keep = [r for r in cam.requests if r.startswith("GET_PARAMETER")][0]
                self.assertNotIn("Authorization", keep)
                self.assertIn("Session: F4K3S3SS10N", keep)
                # The session keeps playing after the keep-alive reply.
                time.sleep(1.0)
                self.assertIsNone(run.proc.poll(), run.output()[-1500:])
                run.proc.terminate()


if __name__ == "__main__":
    zurenv.main()
