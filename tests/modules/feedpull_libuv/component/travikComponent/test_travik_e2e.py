"""The mobile recorders' streams through the real mod_feedpull: the bus
daemon, main_standin as MODULE_MAIN (re-addressing the notices, stream
status and the playback texts to module 8), a raw bus client as module 8,
hand-overs as the web server makes them (handover.py) and recorders writing
the RTSP server tests' frames (travik_recorder.py) with their fault modes.
Argument Silence: the 60-s no-data limit in real time."""
import json
import os
import struct
import sys
import time
import unittest

import zurenv

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "module"))
import handover  # noqa: E402
from feedpull_system import (MAIN_LVSV_AUDIO_DATA, MAIN_LVSV_SET_STREAM_STATUS, MAIN_LVSV_VIDEO_DATA,  # noqa: E402
                             RTSPC_SHM_MARKER, RTSPC_STREAM_MSG_MARKER, FeedpullSystem, parse_notice)
import travik_recorder as tr  # noqa: E402

MAIN_LVSV_TRAVIKPB_SET_STREAM_STATUS = 0x2010
MAIN_LVSV_TRAVIKPB_VIDEO_DATA = 0x2011
MAIN_LVSV_TRAVIKPB_AUDIO_DATA = 0x2012
META, TIMESTAMP = 0x13, 0x14
TRAVIKPB_STREAM_MSG_MARKER = 0x517A5850
FIXTURE_FRAMES = {d for _, _, d in tr.fixture("h264_320x240")}


class TravikCase(unittest.TestCase):
    def setUp(self):
        self.s = FeedpullSystem()
        self.addCleanup(self.s.close)
        # The playback texts go to MODULE_MAIN only: passed on to module 8 here to be seen.
        self.s.write_scenario(["route from=32 msg=0x%x to=8 as=0x%x" % (m, m) for m in (META, TIMESTAMP)])
        self.s.start()

    def recorder(self, pipe, text, kind, **kw):
        return tr.start(self, self.s.env.path(pipe), text, kind, **kw)

    def messages(self, seconds, ids):
        return [m for m in self.s.drain(self.s.lvsv, seconds) if m.msg_id in ids]

    def wait_fdpl(self, needle, timeout=20.0):
        self.assertTrue(self.s.wait_fdpl(needle, timeout), "%r not seen:\n%s" % (needle, self.s.fdpl_output()[-3000:]))

    def assertEnded(self, rec, peer, timeout=10.0):
        """The module has ended the recorder's connection."""
        peer.settimeout(timeout)
        deadline = time.monotonic() + timeout
        while rec.is_alive() and time.monotonic() < deadline:
            rec.join(0.2)
        self.assertFalse(rec.is_alive())
        self.assertIsNotNone(rec.error, "the recorder could write on")


class Live(TravikCase):
    def test_channels_frames_faults_and_replacement(self):
        # All three hand-over sockets are open, for the owner and its group only.
        out = self.s.fdpl_output()
        self.assertNotIn("liblumbra_init error!", out)
        self.assertNotIn("libtravik_init error!", out)
        for pipe in (handover.RTSP_BRIDGE_PIPE, handover.TRAVIK_PIPE, handover.TRAVIK_PLAYBACK_PIPE):
            self.assertEqual(os.stat(self.s.env.path(pipe)).st_mode & 0o777, 0o660, pipe)
        text = handover.text("net-A", 2, [(0, 501, True), (1, 502, True)])
        rec, peer = self.recorder(handover.TRAVIK_PIPE, text, "live", channels=(0, 1), mode="faults")
        got = self.messages(3.5, (MAIN_LVSV_SET_STREAM_STATUS, MAIN_LVSV_VIDEO_DATA, MAIN_LVSV_AUDIO_DATA))
        status = [struct.unpack("<B3xii", m.payload) for m in got if m.msg_id == MAIN_LVSV_SET_STREAM_STATUS]
        self.assertEqual(status, [(1, 501, 0), (1, 501, 1), (1, 502, 0), (1, 502, 1)])
        video = [parse_notice(m.payload) for m in got if m.msg_id == MAIN_LVSV_VIDEO_DATA]
        audio = [parse_notice(m.payload) for m in got if m.msg_id == MAIN_LVSV_AUDIO_DATA]
        self.assertEqual({n["ch"] for n in video}, {501, 502})
        self.assertGreater(len(video), 2 * 25 * 2)
        for n in video:
            self.assertEqual((n["magic"], n["framerate"], n["dual"]), (RTSPC_STREAM_MSG_MARKER, 30, 0))
            self.assertEqual((n["videoWidth"], n["videoHeight"]), (320, 240))
            self.assertIn(n["frameType"], (tr.H264I, tr.H264P))
        checked = 0
        for n in video[-10:]:
            marker, frame = self.s.frame(n)
            if marker == RTSPC_SHM_MARKER:
                self.assertIn(frame, FIXTURE_FRAMES)
                checked += 1
        self.assertGreater(checked, 5)
        # Each audio block twice: both streams, one block (the window may cut a pair).
        if audio and audio[0]["dual"] == 1:
            audio = audio[1:]
        if audio and audio[-1]["dual"] == 0:
            audio = audio[:-1]
        self.assertGreater(len(audio), 100)
        self.assertEqual(len(audio) % 2, 0)
        for a, b in zip(audio[::2], audio[1::2]):
            self.assertEqual((a["dual"], b["dual"], a["dataOffset"]), (0, 1, b["dataOffset"]))
            self.assertEqual(a["frameType"], tr.G711)
        # Video times advance with the recorder's own spacing, on our clock.
        times = [n["sec"] * 1000 + n["msec"] for n in video if n["ch"] == 501]
        steps = {b - a for a, b in zip(times, times[1:])}
        self.assertLessEqual(steps, {40}, steps)
        self.assertLess(abs(times[-1] / 1000.0 - time.time()), 5)
        out = self.s.fdpl_output()
        for line in ("invalid magic 52a7a753. Should be 52a7a752.", "travik video ch 40 stream 0 out of range",
                     "Unknown data skip", "Chunk head not found. skip 4 bytes"):
            self.assertIn(line, out)
        self.wait_fdpl("%-12u%-14s%-18s" % (501, "TRAVIK", "start"))

        # A second hand-over of the same recorder replaces the first session.
        rec2, peer2 = self.recorder(handover.TRAVIK_PIPE, text, "live", channels=(0,))
        self.assertEnded(rec, peer)
        self.s.drain(self.s.lvsv, 0.3)
        video = [parse_notice(m.payload) for m in self.messages(1.5, (MAIN_LVSV_VIDEO_DATA,))]
        self.assertEqual({n["ch"] for n in video}, {501})
        self.assertIsNone(self.s.fdpl.poll())


class Playback(TravikCase):
    def test_session_frames_texts_and_close(self):
        text = handover.text('car "9"', 2, [(0, 0, True)], session_id=9)
        rec, peer = self.recorder(handover.TRAVIK_PLAYBACK_PIPE, text, "playback", src_sec=1650000000)
        got = self.messages(3.5, (MAIN_LVSV_TRAVIKPB_SET_STREAM_STATUS, MAIN_LVSV_TRAVIKPB_VIDEO_DATA,
                                  MAIN_LVSV_TRAVIKPB_AUDIO_DATA, META, TIMESTAMP))
        status = [struct.unpack("<ii32i", m.payload) for m in got if m.msg_id == MAIN_LVSV_TRAVIKPB_SET_STREAM_STATUS]
        self.assertEqual(status, [(9, 2, 1) + (0,) * 31])
        video = [parse_notice(m.payload) for m in got if m.msg_id == MAIN_LVSV_TRAVIKPB_VIDEO_DATA]
        audio = [parse_notice(m.payload) for m in got if m.msg_id == MAIN_LVSV_TRAVIKPB_AUDIO_DATA]
        self.assertGreater(len(video), 50)
        self.assertGreater(len(audio), 100)
        for n in video + audio:
            self.assertEqual((n["magic"], n["ch"]), (TRAVIKPB_STREAM_MSG_MARKER, 9 * 256))
        # The recorded times, video 40 ms apart and audio 20 ms.
        self.assertEqual({b["msec"] + 1000 * b["sec"] - a["msec"] - 1000 * a["sec"]
                          for a, b in zip(video, video[1:])}, {40})
        self.assertEqual(video[0]["sec"] // 100, 16500000)
        stamps = [json.loads(m.payload) for m in got if m.msg_id == TIMESTAMP]
        self.assertEqual([t["session"] for t in stamps], [9] * len(stamps))
        seconds = [t["datetime"] for t in stamps]
        self.assertEqual(seconds, list(range(seconds[0], seconds[0] + len(seconds))))
        meta = [json.loads(m.payload) for m in got if m.msg_id == META]
        self.assertEqual({(m["type"], m["client"], m["session"]) for m in meta},
                         {("gps", 'car "9"', "9"), ("gs", 'car "9"', "9")})
        gps = [m for m in meta if m["type"] == "gps"]
        self.assertEqual(len({m["datetime"] for m in gps}), len(gps), "one GPS text a second")
        self.assertEqual(gps[0]["date"], int(gps[0]["datetime"]) + 1)
        self.assertIn("Found header at offset", self.s.fdpl_output())
        self.wait_fdpl("%-12s%-14s%-18s" % ("9:00", "TRAVIK", "start"))

        # The recorder ends: the channels are announced off.
        rec.stop()
        peer.close()
        self.wait_fdpl('travik playback car "9":9 close by peer.')
        m = self.s.lvsv.recv_until(lambda m: m.msg_id == MAIN_LVSV_TRAVIKPB_SET_STREAM_STATUS, 10)
        self.assertIsNotNone(m)
        self.assertEqual(struct.unpack("<ii32i", m.payload), (9, 2) + (0,) * 32)

    def test_oversize_frame_then_protocol_error(self):
        rec, peer = self.recorder(handover.TRAVIK_PLAYBACK_PIPE, handover.text("car-3", 1, [(0, 0, True)],
                                                                               session_id=3),
                                  "playback", mode="oversize")
        self.wait_fdpl("playback frame of ch 0 passes 2097152 bytes, dropped")
        self.s.drain(self.s.lvsv, 0.3)
        self.assertTrue(self.messages(1.0, (MAIN_LVSV_TRAVIKPB_VIDEO_DATA,)), "no frames after the dropped one")
        rec.stop()
        rec2, peer2 = self.recorder(handover.TRAVIK_PLAYBACK_PIPE, handover.text("car-3", 1, [(0, 0, True)],
                                                                                 session_id=4),
                                    "playback", mode="bad_audio_len")
        self.wait_fdpl("travik_playback_process_packet fail.")
        self.assertEnded(rec2, peer2)
        m = self.s.lvsv.recv_until(lambda m: m.msg_id == MAIN_LVSV_TRAVIKPB_SET_STREAM_STATUS and
                                   struct.unpack_from("<i", m.payload)[0] == 4 and not any(m.payload[8:]), 10)
        self.assertIsNotNone(m, "no zero status for the closed session")
        self.assertIsNone(self.s.fdpl.poll())


class Silence(TravikCase):
    def test_sixty_seconds_without_data(self):
        """Real time, once: a recorder that sends nothing is let go after 60 s."""
        mine, peer = handover.tcp_pair()
        self.addCleanup(peer.close)
        start = time.monotonic()
        handover.hand_over(self.s.env.path(handover.TRAVIK_PIPE),
                           handover.text("quiet", 1, [(0, 801, True)]), mine)
        peer.settimeout(80)
        self.assertEqual(peer.recv(1), b"")
        took = time.monotonic() - start
        self.assertGreaterEqual(took, 59.5)
        self.assertLess(took, 70)
        self.wait_fdpl("travik quiet no data timeout.", 5)


if __name__ == "__main__":
    if len(sys.argv) == 1:
        # The real-time case has a ctest entry of its own.
        sys.argv += ["Live", "Playback"]
    zurenv.main()
