"""Recorded playback end to end: vorx, mod_liveserve and the playback
stand-in (MODULE_MAIN's side of the exchange and the playback module),
feeding a one-minute recorded clip (H.264 and G.711, written with recdata)
through the remote-playback area. Real viewers (ffmpeg, GStreamer's
rtspsrc) over TCP and UDP, a viewer that speaks RTSP itself for the exact
answers and the RTP times, the web client's commands through
MAIN_LVSV_PLAYBACK_CONTROL, and the releases with the clock moved."""

import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

import recdata

import viewers
from lvsvharness import LiveSystem, RtspClient, rtp_header
from playback_standin import (LVSV_MAIN_GET_PLAYBACK_ID, LVSV_MAIN_PLAYBACK_FORWARD, LVSV_MAIN_PLAYBACK_PAUSE,
                              LVSV_MAIN_PLAYBACK_SEEK, LVSV_MAIN_PLAYBACK_SESSION, LVSV_MAIN_PLAYBACK_STOP,
                              LVSV_MAIN_READY_FOR_PLAYBACK, PLAYBACK_SESSION_MASK, PlaybackStandin)

EID = 3
START = 1700000000 // 60 * 60  # a minute folder's start: the clip fills it
SECONDS = 3
ALLOW = "Allow: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, GET_PARAMETER, SET_PARAMETER"


def recorded_tree():
    root = tempfile.mkdtemp(prefix="lvsv_rec.")
    frames = recdata.clip(recdata.read_fixture("h264_320x240"), recdata.read_fixture("pcmu_8000"), start=START,
                          seconds=60)
    recdata.write_channel(root, EID, frames)
    return root


def video_packets(frames):
    """(RTP timestamp, first payload byte) of the interleaved video packets (channel 0)."""
    out = []
    for ch, p in frames:
        if ch == 0 and len(p) > 12:
            off = rtp_header(p)[7]
            out.append((rtp_header(p)[3], p[off]))
    return out


def starts_intra(first_byte, second_byte=None):
    nal = first_byte & 0x1F
    return nal in (5, 7, 8) or (nal == 28 and second_byte is not None and second_byte & 0x1F == 5)


class FfmpegWatch:
    """ffmpeg decoding a stream over TCP until told to finish, every decoded
    picture's time kept as the stream gives it (no frame-rate conversion)."""

    def __init__(self, url):
        self.dir = tempfile.mkdtemp(prefix="lvsv_ffw.")
        self.out = open(self.dir + "/frames.txt", "w")
        self.p = subprocess.Popen(["ffmpeg", "-nostdin"] + viewers.FFMPEG_LOG + [
            "-rtsp_transport", "tcp", "-analyzeduration", "1000000", "-i", url, "-map", "0:v",
            "-fps_mode", "passthrough", "-f", "framecrc", "-flush_packets", "1", "-"],
            stdout=self.out, stderr=subprocess.PIPE, text=True)
        self.log = ""

    def times(self):
        """The decoded pictures' times in seconds, so far."""
        tb, out = 1.0, []
        with open(self.dir + "/frames.txt") as f:
            for line in f:
                m = re.match(r"#tb 0: (\d+)/(\d+)", line)
                if m:
                    tb = int(m.group(1)) / int(m.group(2))
                elif line.startswith("0,") and line.endswith("\n"):
                    out.append(int(line.split(",")[2]) * tb)
        return out

    def wait(self, pred, timeout=20.0):
        """True once pred(times so far) holds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.p.poll() is None:
            if pred(self.times()):
                return True
            time.sleep(0.1)
        return pred(self.times())

    def finish(self):
        """(picture times in seconds, the log's problems)."""
        self.p.send_signal(signal.SIGINT)
        try:
            _, self.log = self.p.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.p.kill()
            _, self.log = self.p.communicate()
        self.out.close()
        times = self.times()
        shutil.rmtree(self.dir, ignore_errors=True)
        return times, viewers.ffmpeg_problems(self.log)


class PlaybackCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = recorded_tree()
        cls.system = LiveSystem()
        cls.system.start_server()
        cls.pb = PlaybackStandin(cls.system, cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.pb.close()
        shutil.rmtree(cls.root, ignore_errors=True)
        cls.system.close()

    def setUp(self):
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.close()
        self.assertTrue(self.system.alive(), self.system.console.text()[-5000:])

    def url(self, session):
        return "rtsp://127.0.0.1:%d/playback/%d" % (self.system.port, session)

    def client(self):
        c = RtspClient(self.system.port)
        self.clients.append(c)
        return c

    def watch(self, session):
        """A viewer of its own over TCP, playing."""
        c = self.client()
        r = c.play_tcp(self.url(session))
        self.assertEqual(r["play"].status, 200, r)
        return c

    def started(self, start=START):
        session = self.pb.open(EID, 0, start)
        self.pb.play(session)
        return session

    def stop(self, session):
        mark = self.system.main.mark()
        self.pb.control(session, "stop")
        return self.system.main.wait(LVSV_MAIN_PLAYBACK_STOP, start=mark)

    def settle(self, c, player, took):
        """The frames still on their way to viewer c, once none can follow:
        the stand-in's player shows it took the command (took(player)), the
        server has handled what the player sent before (sync), and c has the
        answer to a request, which the server sends behind the frames it
        had queued for c."""
        with player.cond:
            self.assertTrue(player.cond.wait_for(lambda: took(player), 10))
        self.system.sync()
        start = len(c.frames)
        self.assertEqual(c.request("OPTIONS", "*").status, 200, "the viewer stays connected")
        return c.frames[start:]

    def wait_msg(self, msg_id, mark, pred=lambda m: True, timeout=10.0):
        m = self.system.main.wait(msg_id, pred, timeout=timeout, start=mark)
        self.assertIsNotNone(m, "no message 0x%x:\n%s" % (msg_id, self.system.console.text()[-5000:]))
        return m


class Exchange(PlaybackCase):
    def test_whole_exchange_byte_by_byte(self):
        main = self.system.main
        mark = main.mark()
        self.pb.prepare(EID, 0, START + 2)
        index = struct.unpack("<i", self.wait_msg(LVSV_MAIN_GET_PLAYBACK_ID, mark).payload)[0]
        self.assertTrue(0 <= index < 128)
        m = self.wait_msg(LVSV_MAIN_PLAYBACK_SESSION, mark)
        session = PLAYBACK_SESSION_MASK + index
        self.assertEqual(m.payload, struct.pack("<IIiI", session, EID, 0, START + 2))
        pid = self.pb.id_of(session)

        mark = main.mark()
        self.pb.control(session, "play", time=999, speed=7)
        m = self.wait_msg(LVSV_MAIN_PLAYBACK_FORWARD, mark)
        self.assertEqual(m.payload, struct.pack("<BBBBIIBB2s", 0, 1, 0, 0, START + 2, EID, pid, 0, b""))
        m = self.wait_msg(LVSV_MAIN_READY_FOR_PLAYBACK, mark)
        self.assertEqual(m.payload, struct.pack("<I", session))

        c = self.client()
        r = c.play_tcp(self.url(session))
        self.assertEqual(r["describe"].status, 200, r)
        sdp = r["describe"].body
        self.assertIn("m=video 0 RTP/AVP 96\r\n", sdp)
        self.assertIn("a=rtpmap:96 H264/90000\r\n", sdp)
        self.assertIn("a=rtpmap:0 PCMU/8000\r\n", sdp)
        self.assertEqual(r["play"].get("Range"), "npt=0.000-")
        got = video_packets(c.read_until(lambda f: len(video_packets(f)) > 30))
        self.assertGreater(len(got), 30, self.system.console.text()[-3000:])
        # Frame times from the recorded ones: 40 ms apart, 3600 at 90 kHz.
        steps = sorted({(b[0] - a[0]) & 0xFFFFFFFF for a, b in zip(got, got[1:])} - {0})
        self.assertEqual(steps[0], 3600, steps)

        player = self.pb.player(session)
        m = self.stop(session)
        self.assertIsNotNone(m)
        self.assertEqual(m.payload, bytes([pid]))
        self.settle(c, player, lambda p: p.stopped)
        self.assertEqual(video_packets(c.read_frames(1.5)), [], "no frames after the stop")

        late = self.client()
        r = late.request("DESCRIBE", self.url(session))
        self.assertIsNotNone(r)
        self.assertTrue(str(r).startswith("RTSP/1.0 404 Stream Not Found\r\n"), r)
        self.assertTrue(late.closed())


class Viewers(PlaybackCase):
    def test_ffmpeg_and_gstreamer_decode(self):
        session = self.started()
        url = self.url(session)
        cases = []
        for t in ("tcp", "udp"):
            cases.append(("ffmpeg/%s" % t, lambda t=t: viewers.ffmpeg(url, t, None, SECONDS)))
            cases.append(("gst/%s" % t, lambda t=t: viewers.gst_launch(url, t, None, SECONDS + 2)))
        results = viewers.run_cases(cases)
        failed = {}
        for name, view in results.items():
            problem = viewers.check(view, SECONDS)
            if problem:
                failed[name] = "%s (%r)" % (problem, view)
        self.assertFalse(failed, "\n".join("%s: %s" % kv for kv in failed.items()))
        self.assertIsNotNone(self.stop(session))


class Commands(PlaybackCase):
    def test_web_client_pause_forward_seek(self):
        session = self.started()
        c = self.watch(session)
        ffmpeg = FfmpegWatch(self.url(session))
        self.assertTrue(ffmpeg.wait(lambda t: len(t) > 10), "ffmpeg decodes before the pause")
        before = video_packets(c.read_until(lambda f: len(video_packets(f)) > 25))
        self.assertGreater(len(before), 25)

        mark = self.system.main.mark()
        self.pb.control(session, "pause")
        self.wait_msg(LVSV_MAIN_PLAYBACK_PAUSE, mark)
        tail = video_packets(self.settle(c, self.pb.player(session), lambda p: not p.playing))
        last = (tail or before)[-1][0]
        self.assertEqual(video_packets(c.read_frames(2.5)), [], "no new frames while paused")
        r = c.request("GET_PARAMETER", self.url(session))
        self.assertEqual(r.status, 200, "the viewer stays connected")

        mark = self.system.main.mark()
        self.pb.control(session, "forward", time=0, speed=1)
        m = self.wait_msg(LVSV_MAIN_PLAYBACK_FORWARD, mark)
        self.assertEqual(m.payload[:4], bytes([0, 1, 0, 0]))
        resumed = video_packets(c.read_until(lambda f: len(video_packets(f)) > 5))
        self.assertTrue(resumed, "frames again after forward")
        self.assertLess((resumed[0][0] - last) & 0xFFFFFFFF, 90000, "forward goes on where it stopped")

        position = START + ((resumed[-1][0] - before[0][0]) & 0xFFFFFFFF) // 90000
        mark = self.system.main.mark()
        self.pb.control(session, "seek", time=START + 40)
        m = self.wait_msg(LVSV_MAIN_PLAYBACK_SEEK, mark)
        self.assertEqual(struct.unpack_from("<I", m.payload, 4)[0], START + 40)
        frames = c.read_until(lambda f: any((ts - resumed[-1][0]) & 0xFFFFFFFF > 20 * 90000
                                            for ts, _ in video_packets(f)))
        pkts = [(rtp_header(p)[3], p[rtp_header(p)[7]:rtp_header(p)[7] + 2]) for ch, p in frames
                if ch == 0 and len(p) > 14]
        jumped = [(ts, b) for ts, b in pkts if (ts - resumed[-1][0]) & 0xFFFFFFFF > 20 * 90000]
        self.assertTrue(jumped, "frames from the seek point")
        jump = ((jumped[0][0] - resumed[-1][0]) & 0xFFFFFFFF) / 90000.0
        self.assertAlmostEqual(jump, START + 40 - position, delta=3.0)
        self.assertTrue(starts_intra(jumped[0][1][0], jumped[0][1][1]), "decoding goes on from an intra frame")
        self.assertTrue(ffmpeg.wait(lambda t: sum(1 for x in t if t and x > t[0] + jump - 1) > 25),
                        "ffmpeg decodes on after the seek")
        # ffmpeg takes its interrupt between packets: finished while they still come.
        times, problems = ffmpeg.finish()
        self.assertIsNotNone(self.stop(session))
        self.assertEqual(problems, "")
        self.assertGreater(len(times), 50, ffmpeg.log[-3000:])
        gaps = [b - a for a, b in zip(times, times[1:])]
        self.assertAlmostEqual(max(gaps), jump, delta=0.5, msg="ffmpeg's times jump with the seek only")
        self.assertGreater(sum(1 for g in gaps if abs(g - 0.04) < 0.002), 0.9 * len(gaps))

    def test_viewer_range_and_pause(self):
        session = self.started()
        a = self.watch(session)
        b = self.watch(session)
        a.read_until(lambda f: len(video_packets(f)) > 10)
        url = self.url(session)

        r = b.request("PAUSE", url)
        self.assertIsNotNone(r)
        self.assertEqual(r.status, 400)
        self.assertTrue(str(r).startswith("RTSP/1.0 400 Bad Request\r\nDate: "), r)
        self.assertTrue(str(r).endswith(ALLOW), r)
        r = b.request("PLAY", url + "/", "Range: npt=10.000-\r\n")
        self.assertEqual(r.status, 200, r)
        self.assertEqual(r.get("Range"), "npt=0.000-")
        self.assertGreater(len(video_packets(b.read_until(lambda f: len(video_packets(f)) > 25))), 25,
                           "the playback goes on")
        # The other viewer saw no gap meanwhile.
        frames = [ts for ts, _ in video_packets(a.read_until(lambda f: len(video_packets(f)) > 25))]
        steps = [((y - x) & 0xFFFFFFFF) / 90000.0 for x, y in zip(frames, frames[1:])]
        self.assertLess(max(steps), 0.5, steps)

        # ffmpeg seeking at the start (-ss): a PLAY with a Range header, decoded without an error.
        p = subprocess.run(["ffmpeg", "-nostdin"] + viewers.FFMPEG_LOG + ["-rtsp_transport", "tcp", "-ss", "1", "-i",
                           url, "-t", "2", "-f", "framecrc", "-"], capture_output=True, text=True, timeout=40)
        self.assertEqual(p.returncode, 0, p.stderr[-3000:])
        self.assertEqual(viewers.ffmpeg_problems(p.stderr), "")
        self.assertGreater(sum(1 for line in p.stdout.splitlines() if line.startswith("0,")), 20, p.stdout[-2000:])
        self.assertIsNotNone(self.stop(session))


class Releases(PlaybackCase):
    """The releases by time, with the module's clock moved (which every other
    playback of this module would see too: a system of its own)."""

    def test_release_without_viewer_and_after_the_last_viewer(self):
        main = self.system.main
        session = self.pb.open(EID, 0, START)  # an id, never played
        pid = self.pb.id_of(session)
        self.pb.answer_ids = False
        mark = main.mark()
        self.pb.prepare(EID, 1, START)  # never gets its id
        self.wait_msg(LVSV_MAIN_GET_PLAYBACK_ID, mark)
        self.pb.answer_ids = True
        self.system.sync()
        self.assertEqual(main.all(LVSV_MAIN_PLAYBACK_STOP, mark), [])
        self.system.advance_clock(41)
        self.wait_msg(LVSV_MAIN_PLAYBACK_STOP, mark, lambda m: m.payload == bytes([pid]))
        self.wait_msg(LVSV_MAIN_PLAYBACK_STOP, mark, lambda m: m.payload == b"\x00")

        session = self.started()
        pid = self.pb.id_of(session)
        c = self.watch(session)
        self.assertTrue(video_packets(c.read_until(lambda f: len(video_packets(f)) > 5)))
        mark = main.mark()
        self.assertEqual(c.request("TEARDOWN", self.url(session)).status, 200)
        self.system.sync()
        self.assertEqual(main.all(LVSV_MAIN_PLAYBACK_STOP, mark), [])
        self.system.advance_clock(16)
        self.wait_msg(LVSV_MAIN_PLAYBACK_STOP, mark, lambda m: m.payload == bytes([pid]))
        r = self.client().request("DESCRIBE", self.url(session))
        self.assertTrue(str(r).startswith("RTSP/1.0 404 Stream Not Found\r\n"), r)


if __name__ == "__main__":
    unittest.main()
