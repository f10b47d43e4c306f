#!/usr/bin/python3
"""The RTSP client against a scripted camera (fake_camera.py): what a real
server cannot be made to do. Time-outs are reached by moving rtspc_probe's
clock forward (ZUR_CLOCK_OFFSET_FILE), never by waiting them out.
"""
import os
import re
import struct
import sys
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import rtspc_check as rc  # noqa: E402
import zurenv  # noqa: E402
from fake_camera import FakeCamera, NONCE, PASSWORD, REALM, USER  # noqa: E402

SIZE = (176, 144)
SESSION = "F4K3S3SS10N"
# SETUP answers that refuse, one with the Session header a 454 may carry.
SETUP_REFUSALS = (("400 Bad Request", []), ("454 Session Not Found", ["Session: %s;timeout=60" % SESSION]),
                  ("461 Unsupported transport", []), ("500 Internal Server Error", []))
PLAY_REFUSALS = (("401 Unauthorized", []), ("403 Forbidden", []),
                 ("500 Internal Server Error", ["Session: " + SESSION]))


class Fixture(unittest.TestCase):
    def camera(self, **kw):
        cam = FakeCamera(**kw)
        self.addCleanup(cam.stop)
        return cam

    def probe(self, cam, connect_type="TCP", seconds=60, auth=True, **kw):
        creds = {"user": USER, "password": PASSWORD} if auth else {}
        creds.update(kw)
        run = rc.ProbeRun(cam.url, connect_type, seconds=seconds, **creds)
        self.addCleanup(run.close)
        return run

    def play_clip(self, cam, connect_type="TCP", **kw):
        """A probe run ended once the camera's clip went out to the end and reached the ring."""
        run = self.probe(cam, connect_type, **kw)
        run.finish_when(lambda video, audio: cam.played_clip(video))
        return run

    def auth_lines(self, cam):
        with cam.cond:
            return [line for r in cam.requests for line in r.split("\r\n") if line.startswith("Authorization:")]


    def test_split_replies_with_bodies_on_401(self):
        # Every reply arrives three bytes at a time and the challenge carries
        # a body: the body is skipped and the next reply still parses.
        for t in ("TCP", "UDP"):
            with self.subTest(connect_type=t):
                cam = self.camera(auth="digest", split=3, challenge_body=b"<html>401 $ Unauthorized</html>")
                run = self.play_clip(cam, t)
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
                run = self.probe(cam, "TCP")
                played = run.finish_when(lambda video, audio: "status 1 start" in run.output())
                self.assertEqual(played, 0, run.output()[-2000:])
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
                # The probe has had packets (it announced a frame) before the first check looks.
                with run.bus.cond:
                    self.assertTrue(run.bus.cond.wait_for(lambda: any(
                        m.msg_id == rc.FDPL_MAIN_VIDEO_RECEIVED for _, m in run.bus.messages), 20))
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
        run = self.play_clip(cam, "TCP", auth=False)
        video, _ = rc.check_delivery(self, run, "h264", size=SIZE)
        self.assertEqual(len(video), len(cam.sent_slices()))
        for frame, nal in zip(video, cam.sent_slices()):
            self.assertTrue(frame.endswith(b"\x00\x00\x00\x01" + nal))
        self.assertEqual(run.output().count("Unknown packet drop"), 2)

    def test_datagrams_from_another_address_are_ignored(self):
        cam = self.camera(foreign=True)
        run = self.play_clip(cam, "UDP", auth=False)
        video, _ = rc.check_delivery(self, run, "h264", size=SIZE)
        self.assertFalse(any(b"WRONG" in f for f in video))
        self.assertEqual(len(video), len(cam.sent_slices()))
        self.assertIn("is not from the camera, dropped", run.output())

    def refused_runs(self, cases):
        """Runs the probe against one camera per case at once: (camera, run) per case, each run ended."""
        def one(kw):
            kw = dict(kw)
            connect_type = kw.pop("connect_type")
            cam = FakeCamera(**kw)
            self.addCleanup(cam.stop)
            run = rc.ProbeRun(cam.url, connect_type, seconds=30)
            self.addCleanup(run.close)
            run.wait(60)
            return cam, run
        with ThreadPoolExecutor(max_workers=8) as pool:
            return list(pool.map(one, cases))

    def check_refused(self, cam, run, line):
        out = run.output()
        self.assertEqual(run.rc, 2, out[-2000:])
        self.assertNotIn("status 1 start", out, "a refused stream never reads as started")
        self.assertIn(line % cam.port, out)
        self.assertEqual(run.notices(timeout=0.2), [])
        with cam.cond:
            return [r.split(" ", 1)[0] for r in cam.requests]

    def test_refused_setup_stops_the_session(self):
        # Each refusal of the video or the audio SETUP, over every connect
        # type: the session stops at once, PLAY never goes out, and the level-1
        # line names the medium, the status and the request URI.
        cases = [dict(setup_answers={track: (status, lines)}, connect_type=t, _case=(status, track, t))
                 for status, lines in SETUP_REFUSALS for track in (1, 2) for t in ("UDP", "TCP", "HTTP")]
        names = [c.pop("_case") for c in cases]
        for (status, track, t), (cam, run) in zip(names, self.refused_runs(cases)):
            with self.subTest(status=status, medium=track, connect_type=t):
                medium = "video" if track == 1 else "audio"
                methods = self.check_refused(
                    cam, run, "SETUP %s refused: %s rtsp://127.0.0.1:%%d/live/ch0/track%d\n" % (medium, status, track))
                self.assertEqual(methods, ["OPTIONS", "DESCRIBE", "SETUP"] + ["SETUP"] * (track - 1))

    def test_refused_play_stops_the_session(self):
        # The answer comes late, so a stream that read as started before its
        # PLAY was granted would show it.
        cases = [dict(play_answer=(status, lines), play_delay=0.3, connect_type=t, _case=(status, t))
                 for status, lines in PLAY_REFUSALS for t in ("UDP", "TCP")]
        names = [c.pop("_case") for c in cases]
        for (status, t), (cam, run) in zip(names, self.refused_runs(cases)):
            with self.subTest(status=status, connect_type=t):
                methods = self.check_refused(cam, run, "PLAY refused: %s rtsp://127.0.0.1:%%d/live/ch0/\n" % status)
                self.assertEqual(methods, ["OPTIONS", "DESCRIBE", "SETUP", "SETUP", "PLAY"])

    def keep_alive_round(self, cam, run, k, status="200 OK"):
        """Moves the clock to the next keep-alive (the k-th) and waits until its answer was read."""
        def keep_alives():
            return [r for r in cam.requests if r.startswith("GET_PARAMETER")]
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            run.advance_clock(21)
            if cam.wait_for(lambda: len(keep_alives()) >= k, 3):
                break
        with cam.cond:
            ka = keep_alives()
        self.assertEqual(len(ka), k, run.output()[-2000:])
        cseq = int(re.search(r"^CSeq: (\d+)", ka[-1], re.M).group(1))
        self.assertTrue(run.wait_output("RTSP/1.0 %s\r\nCSeq: %d\r\n" % (status, cseq)), run.output()[-2000:])
        return ka[-1]

    def test_login_holds_over_keep_alives(self):
        # A camera that checks the login on every request and ends a session
        # whose keep-alive it refuses: the session lives through three
        # keep-alive rounds, each signed afresh (or with the same Basic line);
        # the one whose nonce runs out takes the new nonce from the 401.
        for auth, new_nonce in (("digest", None), ("basic", None), ("digest", "fedcba9876543210")):
            with self.subTest(auth=auth, new_nonce=new_nonce):
                cam = self.camera(auth=auth, strict=True, new_nonce=new_nonce, audio=False, loop_clip=True)
                run = rc.ProbeRun(cam.url, "TCP", seconds=600, clock_file=True, user=USER, password=PASSWORD)
                self.addCleanup(run.close)
                self.assertTrue(run.wait_output("status 1 start"), run.output()[-2000:])
                sent = [self.keep_alive_round(cam, run, 1, "401 Unauthorized" if new_nonce else "200 OK")]
                sent += [self.keep_alive_round(cam, run, k) for k in (2, 3)]
                with cam.cond:
                    checks = list(cam.checks)
                    conns = list(cam.connections)
                    play = [r for r in cam.requests if r.startswith("PLAY")][-1]
                # Only the very first request went without the login.
                self.assertEqual(checks[0], ("OPTIONS", False))
                self.assertEqual([ok for _, ok in checks[1:]], [True] * (len(checks) - 1), checks)
                self.assertEqual([m for m, _ in checks].count("GET_PARAMETER"), 3)
                login = lambda r: re.search(r"^Authorization: (.*)$", r, re.M).group(1)  # noqa: E731
                logins = [login(r) for r in sent]
                if auth == "basic":
                    self.assertEqual(set(logins), {login(play)}, "the same Basic line each time")
                else:
                    # Signed for GET_PARAMETER, not a copy of PLAY's response.
                    self.assertNotIn(login(play), logins)
                    self.assertIn('nonce="%s"' % (new_nonce or NONCE), logins[-1])
                self.assertEqual(len(conns), 1)
                self.assertFalse(conns[0].closed, "the camera kept the session")
                self.assertIsNone(run.proc.poll(), run.output()[-1500:])
                out = run.output()
                self.assertEqual(out.count("GET_PARAMETER refused: 401 Unauthorized"), 1 if new_nonce else 0)
                self.assertNotIn(PASSWORD, out)
                run.proc.terminate()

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
                if t == "HTTP":
                    time.sleep(1.0)  # a report would be here by now
                else:
                    # One report on the video track's channel (TCP), one to each RTCP port (UDP).
                    want_n = 1 if t == "TCP" else len(cam.udp)
                    self.assertTrue(cam.wait_for(lambda: len(cam.rtcp) >= want_n), self.reports(cam))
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
