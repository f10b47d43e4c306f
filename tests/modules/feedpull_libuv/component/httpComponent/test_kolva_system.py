"""mod_feedpull's HTTP live-stream client against "Kolva" camera fixtures:
the real bus daemon, main_standin as MODULE_MAIN, a raw bus client as the
RTSP server module, and one mod_feedpull with one camera per case, all
running at once: the exact request, the response table, frames of every
codec (cut anywhere) landing unchanged in shared memory, the type map, bad
magic, big frames, camera-clock jumps, the two time-outs and the sub
stream. A second system plays a Kolva camera through the real
mod_liveserve to ffmpeg."""
import os
import sys
import threading
import time
import unittest

import zurenv

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "module"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "liveserve_libuv"))
import kolva_camera as kc  # noqa: E402
from feedpull_system import (MAIN_LVSV_AUDIO_DATA, MAIN_LVSV_VIDEO_DATA, RTSPC_SHM_MARKER,  # noqa: E402
                             RTSPC_STREAM_MSG_MARKER, FeedpullSystem, parse_notice, wait_until as wait)

MIB = 1 << 20
USER, PASSWORD = "kolva", "pa:ss wd"
H264_I, H264_P, H265_I, H265_P, JPEG, G711 = 6, 7, 8, 9, 2, 16


def camera_lines(eid, cam, stream=0):
    return ["camera eid=%d address=127.0.0.1 user=%s password=\"%s\" http_port=%d" % (eid, USER, PASSWORD, cam.port),
            "stream eid=%d stream=%d type=Kolva url=http://%s:%s@127.0.0.1:%d/" % (eid, stream, USER, "x", cam.port),
            "stream_status eid=%d stream=%d" % (eid, stream)]


def row(eid, status):
    return "%-12u%-14s%-18s" % (eid, "Kolva", status)


class Collector(threading.Thread):
    """Every frame notice module 8 gets, with the block read out of shared memory at once."""

    def __init__(self, s):
        super().__init__(daemon=True)
        self.s = s
        self.lock = threading.Lock()
        self.frames = []  # (notice, marker, bytes)
        self.running = True
        self.start()

    def run(self):
        while self.running:
            m = self.s.lvsv.recv(0.2)
            if m is None or m.msg_id not in (MAIN_LVSV_VIDEO_DATA, MAIN_LVSV_AUDIO_DATA):
                continue
            n = parse_notice(m.payload)
            marker, data = self.s.frame(n)
            with self.lock:
                self.frames.append((n, marker, data))

    def of(self, eid):
        with self.lock:
            return [f for f in self.frames if f[0]["ch"] == eid]


class KolvaCameras(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        rnd = bytes(range(256)) * (2 * MIB // 256)
        mpeg4 = kc.track("mpeg4_320x240")
        cls.fits, cls.over = rnd[:2 * MIB - 4], rnd[:2 * MIB - 3]
        cls.cams = {
            1: kc.KolvaCamera(kc.track("h264_320x240", "pcmu_8000"), USER, PASSWORD, chunk="random",
                              inject={30: kc.frame(129, mpeg4[0][2], 1, 0), 31: kc.frame(130, mpeg4[1][2], 1, 0),
                                      32: kc.frame(138, b"data", 1, 0), 33: kc.frame(160, b"", 1, 0)}),
            2: kc.KolvaCamera(kc.track("h264_320x240", wire=kc.HISI_H264), USER, PASSWORD),
            3: kc.KolvaCamera(kc.track("h265_320x240", "pcmu_8000", wire={16: 145}), USER, PASSWORD, chunk="random"),
            4: kc.KolvaCamera(kc.track("jpeg_320x240"), USER, PASSWORD),
            5: kc.KolvaCamera(response="basic", user=USER, password=PASSWORD),
            6: kc.KolvaCamera(response="digest", user=USER, password=PASSWORD),
            7: kc.KolvaCamera(response="notfound", user=USER, password=PASSWORD),
            8: kc.KolvaCamera(response="invalid", user=USER, password=PASSWORD),
            9: kc.KolvaCamera(kc.track("h264_320x240"), USER, PASSWORD,
                              inject={20: kc.header(100, 133, 1, 0, magic=b"\xa7\x4f\x80\xe7")}),
            10: kc.KolvaCamera(kc.track("h264_320x240"), USER, PASSWORD,
                               inject={10: kc.frame(133, cls.fits, 5, 0), 20: kc.frame(133, cls.over, 6, 0)}),
            11: kc.KolvaCamera(kc.track("h264_320x240"), USER, PASSWORD, inject={10: kc.header(0xFFFFFFFF, 133, 7, 0)}),
            # Whole seconds on both sides make the drift exact only to a second:
            # the jumps keep that second of margin beyond the windows (83 back,
            # 839 ahead; the unit tests take the exact edges).
            12: kc.KolvaCamera(kc.track("h264_320x240"), USER, PASSWORD, jumps=[(50, -86), (100, 842)]),
            13: kc.KolvaCamera(response=None, user=USER, password=PASSWORD),
            14: kc.KolvaCamera(kc.track("h264_320x240"), USER, PASSWORD, limit=25),
            15: kc.KolvaCamera(kc.track("h264_320x240"), USER, PASSWORD, stream=1),
        }
        cls.s = FeedpullSystem(rtspc_mib=32)
        lines = []
        for eid, cam in cls.cams.items():
            lines += camera_lines(eid, cam, cam.stream)
        cls.s.write_scenario(lines)
        cls.started = time.time()
        cls.s.start()
        cls.frames = Collector(cls.s)

    @classmethod
    def tearDownClass(cls):
        cls.frames.running = False
        cls.frames.join(5)
        for cam in cls.cams.values():
            cam.close()
        text = cls.s.fdpl_output()
        cls.s.close()
        for bad in ("AddressSanitizer", "runtime error:"):
            if bad in text:
                raise AssertionError("sanitizer report in mod_feedpull:\n" + text[-5000:])

    def out(self):
        return self.s.fdpl_output()

    def wait_out(self, needle, timeout=30):
        self.assertTrue(self.s.wait_fdpl(needle, timeout), "%r not printed:\n%s" % (needle, self.out()[-3000:]))

    def delivered(self, eid, count, timeout=30):
        self.assertTrue(wait(lambda: len(self.frames.of(eid)) >= count, timeout),
                        "eid %d: %d frames\n%s" % (eid, len(self.frames.of(eid)), self.out()[-3000:]))
        return self.frames.of(eid)

    def sent_by_time(self, eid):
        cam = self.cams[eid]
        with cam.lock:
            return {(sec, usec // 1000, wire in kc.VIDEO_WIRE): (wire, data) for _, wire, data, sec, usec in cam.sent}

    def test_request_is_exact_and_credentials_stay_hidden(self):
        for eid, cam in self.cams.items():
            with self.subTest(eid=eid):
                self.assertTrue(wait(lambda: cam.requests, 20), "eid %d got no request" % eid)
                self.assertEqual(cam.errors, [], "the request differs from:\n%s" % cam.expected_request())
        self.assertIn("/liveStream/1 HTTP/1.1", self.cams[15].requests[0])
        self.delivered(1, 50)
        for text in (self.out(), self.s.standin_output()):
            self.assertNotIn(PASSWORD, text)
            self.assertNotIn("a29sdmE6cGE6c3Mgd2Q=", text)  # the Basic credentials

    def test_frames_of_every_codec_arrive_unchanged(self):
        want = {1: {H264_I, H264_P, G711}, 2: {H264_I, H264_P}, 3: {H265_I, H265_P, G711}, 4: {JPEG},
                15: {H264_I, H264_P}}
        wire_of = {6: (133, 140), 7: (134, 141), 8: (142,), 9: (143,), 2: (136,), 16: (145, 147)}
        for eid, types in want.items():
            with self.subTest(eid=eid):
                got = self.delivered(eid, 60)
                sent = self.sent_by_time(eid)
                self.assertEqual({n["frameType"] for n, _, _ in got}, types)
                checked = 0
                for n, marker, data in got:
                    self.assertEqual((n["magic"], n["dual"], n["flag"], n["frameMark"]),
                                     (RTSPC_STREAM_MSG_MARKER, 1 if eid == 15 else 0, 0, 0))
                    audio = n["frameType"] == G711
                    want_shape = (0, 0, 0) if audio else (320, 240, 25)
                    self.assertEqual((n["videoWidth"], n["videoHeight"], n["framerate"]), want_shape)
                    key = (n["src_sec"], n["src_msec"], not audio)
                    if marker != RTSPC_SHM_MARKER or key not in sent:
                        continue
                    wire, frame = sent[key]
                    self.assertIn(wire, wire_of[n["frameType"]])
                    self.assertEqual(data, frame, "eid %d frame at %r" % (eid, key))
                    self.assertEqual(n["dataSize"], len(frame) + 4)
                    checked += 1
                self.assertGreater(checked, 30)

    def test_response_table(self):
        self.delivered(1, 1)
        self.wait_out(row(1, "start"))
        for eid in (5, 6):
            self.wait_out(row(eid, "need_auth"))
        self.wait_out("initialize failed eid=7: err=-20\n")
        self.wait_out("initialize failed eid=8: err=-6\n")
        # ERROR and STOP are retried on the normal schedule, NEED_AUTH after 60 s.
        self.assertTrue(wait(lambda: self.cams[7].connections >= 2 and self.cams[8].connections >= 2, 20))
        self.assertEqual((self.cams[5].connections, self.cams[6].connections), (1, 1))

    def test_unknown_types_are_dropped(self):
        for t in (4, 5, 32):
            self.wait_out("Unknown frame type %d\n" % t)
        self.delivered(1, 120)
        self.assertFalse([n for n, _, _ in self.frames.of(1) if n["src_sec"] == 1])

    def test_bad_magic_stops_and_reconnects(self):
        self.wait_out("Invalid magic.\n")
        self.assertTrue(wait(lambda: self.cams[9].connections >= 2, 20))
        got = self.delivered(9, 25)
        self.assertGreaterEqual(len({n["src_sec"] * 1000 + n["src_msec"] for n, _, _ in got}), 20)

    def test_big_frames(self):
        # 2 MiB - 4 fits the buffer with its 4 trailing bytes; 2 MiB - 3 is read past whole.
        self.wait_out("EID  10 Frame too large 2097153 > 2097152.\n")
        got = self.delivered(10, 30)
        big = [(n, m, d) for n, m, d in got if n["src_sec"] == 5]
        self.assertEqual(len(big), 1)
        n, marker, data = big[0]
        self.assertEqual(n["dataSize"], 2 * MIB)
        if marker == RTSPC_SHM_MARKER:
            self.assertEqual(data, self.fits)
        self.assertFalse([1 for n, _, _ in got if n["src_sec"] == 6])
        # The frames behind the skipped one go on.
        after = self.cams[10].base_sec
        self.assertTrue(wait(lambda: [1 for n, _, _ in self.frames.of(10) if n["src_sec"] > after], 20))
        # A wire length near 2^32 never turns small: its bytes are read past
        # for good, nothing of it is delivered, the stream stays up.
        self.wait_out("EID  11 Frame too large 4294967299 > 2097152.\n")
        time.sleep(0.5)
        self.assertFalse([1 for n, _, _ in self.frames.of(11) if n["src_sec"] == 7])
        self.assertEqual(self.cams[11].connections, 1)
        self.assertIsNone(self.s.fdpl.poll())

    def test_camera_time_becomes_recorder_time(self):
        self.wait_out("Time offset(", 40)
        self.assertTrue(wait(lambda: len(self.frames.of(12)) >= 130, 30))
        got = [n for n, _, _ in self.frames.of(12)]
        first = got[0]
        self.assertAlmostEqual(first["sec"] + first["msec"] / 1000.0, self.started, delta=15)
        offsets = []
        for n in got:
            off = (n["sec"] * 1000 + n["msec"]) - (n["src_sec"] * 1000 + n["src_msec"])
            if not offsets or abs(off - offsets[-1][-1]) > 1:
                offsets.append([off])
            else:
                offsets[-1].append(off)
        # Three stretches, each with the camera's own spacing; each jump is a resync.
        self.assertEqual(len(offsets), 3, [(o[0], len(o)) for o in offsets])
        self.assertAlmostEqual((offsets[1][0] - offsets[0][0]) / 1000.0, 86, delta=1.1)
        self.assertAlmostEqual((offsets[2][0] - offsets[1][0]) / 1000.0, -842, delta=1.1)
        out = self.out()
        self.assertRegex(out, r"Time offset\(8[67]\) change too large resync url=http://\*\*\*@127\.0\.0\.1:\d+/\.\n")
        self.assertRegex(out, r"Time offset\(-84[123]\) change too large resync url=")

    def test_timeouts(self):
        self.wait_out("request timeout 13.\n", 25)
        self.wait_out("alive timer checkpoint 14.\n", 30)
        self.assertTrue(wait(lambda: self.cams[13].connections >= 2 and self.cams[14].connections >= 2, 20))


class KolvaToViewer(unittest.TestCase):
    def test_ffmpeg_decodes_the_kolva_stream_from_mod_liveserve(self):
        import viewers
        from lvsvharness import free_port
        eid = 21
        cam = kc.KolvaCamera(kc.track("h264_320x240", "pcmu_8000"), USER, PASSWORD)
        s = FeedpullSystem()
        try:
            port = free_port()
            s.write_scenario(["liveserve port=%d" % port] + camera_lines(eid, cam))
            s.start(liveserve=True)
            ready = '"eid":"%d","stream":"main","ready":true' % eid
            self.assertTrue(wait(lambda: ready in s.standin_output(), 40), s.env.output(s.liveserve)[-3000:])
            view = viewers.ffmpeg("rtsp://127.0.0.1:%d/live/%d/0" % (port, eid), "tcp", None, 3)
            # Decoded without an error, 25 frames a second, audio packets on time.
            self.assertEqual(viewers.check(view, 3, fps=25), "", view)
            for bad in ("AddressSanitizer", "runtime error:"):
                self.assertNotIn(bad, s.env.output(s.liveserve) + s.fdpl_output())
        finally:
            cam.close()
            s.close()


if __name__ == "__main__":
    zurenv.main()
