"""mod_feedpull end to end: the real bus daemon in direct mode, main_standin
as MODULE_MAIN, gst-rtsp-server cameras, and raw bus clients standing for
the RTSP server module (8), the camera-control module (11) and the
diagnostics module (20)."""
import os
import socket
import struct
import sys
import time
import unittest

import zurenv
import zurwire as w
from feedpull_system import (DIAG_MAIN_ALIVE_QUERY, MAIN_DIAG_REMAIN_ALIVE, MAIN_FDPL_SET_VIDEO_INPUT_CONFIG,
                             MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, MAIN_LVSV_AUDIO_DATA,
                             MAIN_LVSV_SET_STREAM_STATUS, MAIN_LVSV_VIDEO_DATA, MAIN_NVC_UPDATE_CAM_CONNECT_STATUS,
                             RTSPC_SHM_MARKER, RTSPC_STREAM_MSG_MARKER, FeedpullSystem, have_rtsp_server,
                             parse_notice, wait_until as wait)

EID = 7
H264_I, H264_P, G711 = 6, 7, 16

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "component", "rtspComponent",
                                "engine"))
from fake_camera import FakeCamera  # noqa: E402


def connect_statuses(client, count, timeout=20.0):
    """The connection status messages the client gets, once count have come (fewer at the time-out)."""
    status = []
    client.recv_until(lambda m: m.msg_id == MAIN_NVC_UPDATE_CAM_CONNECT_STATUS and status.append(m) is None
                      and len(status) >= count, timeout)
    return status


@unittest.skipUnless(have_rtsp_server(), "gst-rtsp-server's Python bindings are missing (scripts/setup)")
class FeedpullCase(unittest.TestCase):
    def setUp(self):
        self.s = FeedpullSystem()
        self.addCleanup(self.s.close)

    def notices(self, seconds, ids=(MAIN_LVSV_VIDEO_DATA, MAIN_LVSV_AUDIO_DATA)):
        return [m for m in self.s.drain(self.s.lvsv, seconds) if m.msg_id in ids]

    def wait_notice(self, timeout=30.0):
        m = self.s.lvsv.recv_until(lambda m: m.msg_id == MAIN_LVSV_VIDEO_DATA, timeout)
        self.assertIsNotNone(m, "no frame notice reached module 8:\n" + self.s.fdpl_output()[-3000:])
        return m


class StreamTest(FeedpullCase):
    def test_frames_notices_status_and_alive(self):
        cam = self.s.camera()
        self.s.write_scenario(self.s.camera_lines(EID, cam.url(), streams=((0, "TCP"), (1, "UDP")),
                                                  credentials='user=viewer password="not shown"'))
        self.s.start()
        # The stand-in sent the scenario's stream status to module 8 at its start.
        early = []
        self.s.lvsv.recv_until(lambda m: early.append(m) or m.msg_id == MAIN_LVSV_VIDEO_DATA, 30)
        status = [struct.unpack("<B3xii", m.payload) for m in early if m.msg_id == MAIN_LVSV_SET_STREAM_STATUS]
        self.assertEqual(sorted(status), [(1, EID, 0), (1, EID, 1)])
        # Notices until both streams delivered video and the audio came too:
        # on a busy machine the audio starts seconds after the video.
        got, duals = [], set()

        def complete(m):
            if m.msg_id == MAIN_LVSV_VIDEO_DATA:
                duals.add(parse_notice(m.payload)["dual"])
            elif m.msg_id != MAIN_LVSV_AUDIO_DATA:
                return False
            got.append(m)
            audio = sum(1 for g in got if g.msg_id == MAIN_LVSV_AUDIO_DATA)
            return len(duals) == 2 and audio >= 5 and len(got) - audio >= 20

        self.s.lvsv.recv_until(complete, 30)
        video = [parse_notice(m.payload) for m in got if m.msg_id == MAIN_LVSV_VIDEO_DATA]
        audio = [parse_notice(m.payload) for m in got if m.msg_id == MAIN_LVSV_AUDIO_DATA]
        self.assertTrue(video and audio, "video %d, audio %d\n%s\n---- camera (%s)\n%s" % (
            len(video), len(audio), self.s.fdpl_output()[-3000:], cam.proc.poll(), self.s.env.output(cam.proc)[-3000:]))
        for m in got:
            self.assertEqual(m.src, 1)
            self.assertEqual(m.data_len, 41)
        self.assertEqual({n["dual"] for n in video}, {0, 1}, "both streams deliver")
        # Each notice points at a block that starts with the marker and holds the frame.
        checked = 0
        for n in video[-20:] + audio[-5:]:
            self.assertEqual(n["magic"], RTSPC_STREAM_MSG_MARKER)
            self.assertEqual(n["ch"], EID)
            self.assertEqual(n["dataOffset"] % 8, 0)
            marker, frame = self.s.frame(n)
            if marker != RTSPC_SHM_MARKER:
                continue  # overwritten by a later lap already
            checked += 1
            self.assertEqual(len(frame), n["dataSize"] - 4)
            if n["frameType"] in (H264_I, H264_P):
                self.assertEqual(frame[:4], b"\x00\x00\x00\x01")
                self.assertEqual((n["videoWidth"], n["videoHeight"]), (320, 240))
            else:
                self.assertEqual(n["frameType"], G711)
        self.assertGreater(checked, 10)

        # Connection status every second, re-addressed to the camera-control module.
        status = connect_statuses(self.s.nvc, 3)
        self.assertGreaterEqual(len(status), 3)
        is_connect, ip = struct.unpack("<i4s", status[-1].payload)
        self.assertEqual((is_connect, ip), (1, bytes([127, 0, 0, 1])))
        line = "recv 32 msg 0x0006 len 8 connect 1 ip 127.0.0.1"
        self.assertTrue(wait(lambda: self.s.standin_output().count(line) >= 3, 10), self.s.standin_output()[-2000:])
        for text in ('"main_status":"start"', '"sub_status":"start"'):
            self.assertTrue(wait(lambda: text in self.s.standin_output(), 10), text)
        # The diagnostics module's alive query reaches mod_feedpull and the answer comes back.
        self.s.diag.send(20, 1, DIAG_MAIN_ALIVE_QUERY)
        m = self.s.diag.recv_until(lambda m: m.msg_id == MAIN_DIAG_REMAIN_ALIVE, 10)
        self.assertIsNotNone(m)
        self.assertEqual(struct.unpack("<i", m.payload)[0], 32)

        # Credentials never reach the console of either program.
        for text in (self.s.fdpl_output(), self.s.standin_output()):
            self.assertNotIn("not shown", text)

    def test_camera_restart_reconnects_on_the_back_off_schedule(self):
        cam = self.s.camera()
        port = cam.port
        self.s.write_scenario(self.s.camera_lines(EID, cam.url()))
        self.s.start()
        self.wait_notice()
        # Three report rows in START span two seconds: a routine tick has seen
        # the stream started and cleared its try count.
        row = "%-12u%-14s%-18s" % (EID, "RTSP(TCP)", "start")
        deadline = time.monotonic() + 30
        while self.s.fdpl_output().count(row) < 3 and time.monotonic() < deadline:
            time.sleep(0.1)
        mark = len(self.s.fdpl_output())
        cam.kill()
        # Ten tries one second apart, then the period grows to 10 s.
        self.assertTrue(self.s.wait_fdpl("EID [%d] stream [0] try 10 times, delay 10 seconds" % EID, 60, mark),
                        self.s.fdpl_output()[mark:][-3000:])
        tries = self.s.fdpl_output()[mark:].count("rtspc_createClient rtsp://127.0.0.1:%d/cam\n" % port)
        self.assertEqual(tries, 10)
        self.s.drain(self.s.lvsv, 0.2)
        cam = self.s.camera(port)
        # The next attempt comes at the end of the 10-s period: move the clock there.
        self.s.advance_clock(10)
        self.wait_notice(30)
        after = self.s.fdpl_output()[mark:]
        self.assertEqual(after.count("rtspc_createClient rtsp://127.0.0.1:%d/cam\n" % port), 11)

    def test_changed_url_reconnects_and_disabled_stream_stops(self):
        cam = self.s.camera()
        self.s.write_scenario(self.s.camera_lines(EID, cam.url("/cam")))
        self.s.start()
        self.wait_notice()
        mark = len(self.s.fdpl_output())
        self.s.reload_scenario(self.s.camera_lines(EID, cam.url("/cam2")))
        self.assertTrue(self.s.wait_fdpl("rtspc_createClient %s\n" % cam.url("/cam2"), 30, mark))
        self.s.drain(self.s.lvsv, 0.3)
        self.wait_notice()
        self.assertIn("rtspc_stopClient free for eid:%d:0" % EID, self.s.fdpl_output()[mark:])

        mark = len(self.s.fdpl_output())
        self.s.reload_scenario(self.s.camera_lines(EID, cam.url("/cam2"), enabled=0))
        self.assertTrue(self.s.wait_fdpl("rtspc_stopClient free for eid:%d:0" % EID, 30, mark))
        self.s.drain(self.s.lvsv, 1.0)
        self.assertEqual(self.notices(3), [], "frames after the stream was disabled")
        self.assertNotIn("rtspc_createClient", self.s.fdpl_output()[mark:])
        self.assertIn('"main_status":"stop"', self.s.standin_output()[-2000:])


class ServerChainTest(FeedpullCase):
    def test_frames_reach_the_rtsp_server_module(self):
        """The stand-in's table carries the notices and the stream status to the real mod_liveserve."""
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        cam = self.s.camera()
        self.s.write_scenario(["liveserve port=%d" % port] + self.s.camera_lines(EID, cam.url()))
        self.s.start(liveserve=True)
        ready = 'recv 8 msg 0x200f len 40 text {"eid":"%d","stream":"main","ready":true}' % EID
        deadline = time.monotonic() + 30
        while ready not in self.s.standin_output() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn(ready, self.s.standin_output(), self.s.env.output(self.s.liveserve)[-2000:])
        # The server start went out too: the server listens on the scenario's port.
        v = socket.create_connection(("127.0.0.1", port), 10)
        self.addCleanup(v.close)
        v.sendall(b"OPTIONS rtsp://127.0.0.1/live/%d/0 RTSP/1.0\r\nCSeq: 1\r\n\r\n" % EID)
        answer = b""
        while b"\r\n\r\n" not in answer:
            chunk = v.recv(4096)
            self.assertTrue(chunk, answer)
            answer += chunk
        self.assertTrue(answer.startswith(b"RTSP/1.0 200 OK"), answer)


class BadInputTest(FeedpullCase):
    def test_wrong_payload_lengths_are_refused(self):
        cam = self.s.camera()
        self.s.write_scenario(self.s.camera_lines(EID, cam.url()))
        self.s.start()
        self.wait_notice()
        # An emitter message reaches mod_feedpull unchecked by the daemon.
        inj = w.BusClient(self.s.env.path("/tmp/simple_bus.sock"))
        self.addCleanup(inj.close)
        zero_cam = struct.pack("<HBB", 0, 0, 0) + b"\0" * 148 + struct.pack("<I", EID)  # would disable EID 7
        cases = [
            (MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, zero_cam[:155],
             "mod_so_FDPL_Cfg_OnSetVIConfig iLen!=SetVideoInput_t || pbData==NULL failed!!!,155"),
            (MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, zero_cam + b"\0",
             "mod_so_FDPL_Cfg_OnSetVIConfig iLen!=SetVideoInput_t || pbData==NULL failed!!!,157"),
            (MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, b"\0" * 159,
             "mod_so_FDPL_Cfg_OnSetVIStreamConfig iLen!=SetVideoInputStream_t || pbData==NULL failed!!!,159"),
            (MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, b"\0" * 161,
             "mod_so_FDPL_Cfg_OnSetVIStreamConfig iLen!=SetVideoInputStream_t || pbData==NULL failed!!!,161"),
        ]
        mark = len(self.s.fdpl_output())
        for msg_id, payload, line in cases:
            inj.send_raw(w.pack_message(w.MODULE_VORX_EMITTER, 32, msg_id, payload))
            self.assertTrue(self.s.wait_fdpl(line, 10, mark), line)
        # Nothing changed: the stream goes on (as slowly as a busy machine lets it).
        self.s.drain(self.s.lvsv, 0.5)
        self.wait_notice()
        self.assertNotIn("rtspc_stopClient", self.s.fdpl_output()[mark:])
        self.assertEqual(self.s.fdpl.poll(), None)


class RefusedSetupTest(unittest.TestCase):
    def test_refused_setup_reads_as_not_connected(self):
        """A camera that refuses SETUP with a 454 that still names a session."""
        s = FeedpullSystem(num_stream=1)  # one stream: the connection status is that stream's
        self.addCleanup(s.close)
        cam = FakeCamera(setup_answers={1: ("454 Session Not Found", ["Session: F4K3S3SS10N;timeout=60"])})
        self.addCleanup(cam.stop)
        logs = w.FakeLogCollector(s.env.path("/tmp/diagfifo.sock"))
        self.addCleanup(logs.close)
        url = cam.url.replace("rtsp://", "rtsp://viewer:hidden@")
        s.write_scenario(s.camera_lines(EID, url, credentials='user=viewer password="hidden pw"'))
        s.start()
        # The module's log names the status code and the refused URI.
        line = "SETUP video refused: 454 Session Not Found rtsp://127.0.0.1:%d/live/ch0/track1\n" % cam.port
        rec = logs.wait_for(lambda r: r.text.decode(errors="replace") == line, 30)
        self.assertIsNotNone(rec, s.fdpl_output()[-3000:])
        self.assertEqual((rec.module, rec.level), (32, 1))
        # Reported as not connected, second after second, while it is retried.
        status = connect_statuses(s.nvc, 3)
        self.assertGreaterEqual(len(status), 3)
        self.assertEqual({struct.unpack("<i4s", m.payload)[0] for m in status}, {0})
        self.assertTrue(wait(lambda: '"main_status":"' in s.standin_output(), 10))
        out = s.standin_output()
        self.assertNotIn('"main_status":"start"', out)
        self.assertEqual([m for m in s.drain(s.lvsv, 0.2) if m.msg_id in (MAIN_LVSV_VIDEO_DATA, MAIN_LVSV_AUDIO_DATA)],
                         [])
        with cam.cond:
            methods = [r.split(" ", 1)[0] for r in cam.requests]
        self.assertNotIn("PLAY", methods)
        self.assertGreaterEqual(methods.count("SETUP"), 2, "retried")
        with logs.cond:
            texts = b"".join(r.text for r in logs.records)
        for text in (texts.decode(errors="replace"), s.fdpl_output()):
            self.assertNotIn("hidden", text)


if __name__ == "__main__":
    zurenv.main()
