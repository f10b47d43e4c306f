"""mod_camctl.x86 as a process with the real bus daemon and a raw bus client
as MODULE_MAIN: start-up, every handled request with N-1, N and N+1 bytes,
the look-ups, the alive answer, the connection state, and no password in
its output."""

import socket
import struct
import unittest

import zurenv
from camctl_testlib import *  # noqa: F401,F403
import camctl_testlib as c

CAM = "127.0.0.1"


def refused_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Module(unittest.TestCase):
    def setUp(self):
        self.s = c.CamctlSystem()
        self.addCleanup(self.s.close)
        # The camera's port refuses: every task finds it unreachable at once.
        self.port = refused_port()
        self.s.send(c.SET_VIDEO_INPUT_CONFIG, c.camera(CAM, port=self.port))
        self.assertTrue(self.s.wait_output("[MAIN_NVC_SET_VIDEO_INPUT_CONFIG] ok\n"), self.s.output())

    def tearDown(self):
        self.assertTrue(self.s.alive(), self.s.output()[-3000:])
        for mark in c.SANITIZER_MARKS:
            self.assertNotIn(mark, self.s.output())

    def test_start_up_announces_and_asks_for_the_cameras(self):
        out = self.s.output()
        for line in ("[NVC] Initializing...\n", "[nvc_init]Got system nics info\n",
                     "Module 11:mod_camctl.x86 send DIAG_MAIN_PROCESS_RESTART.\n"):
            self.assertIn(line, out)
        self.s.send(c.ALIVE_QUERY, b"with a payload")
        m = self.s.recv(lambda m: m.msg_id == c.REMAIN_ALIVE)
        self.assertEqual(m.payload, struct.pack("<i", 11))

    def test_lengths(self):
        ip = CAM
        rows = [
            # request, record of the right size, texts of a wrong length (%d: the length)
            (c.GET_STREAM_URI, c.camera(ip, port=self.port),
             ["[MAIN_NVC_MEDIA_GET_STREAM_URI] invalied message data length\n"]),
            (c.GET_STREAM_URI_EXT, c.camera(ip, port=self.port),
             ["[MAIN_NVC_MEDIA_GET_STREAM_URI] invalied message data length\n"]),
            (c.GET_VIDEO_OPTIONS, c.with_ip(ip, 2644),
             ["[MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS] invalid message data length\n"]),
            (c.GET_VIDEO_CONFIGS, c.with_ip(ip, 112),
             ["[MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS] invalid message data length: %d\n",
              "[MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS] invalid sizeof(VIDEO_STREAM_MSG_ENC_EXT) length: 1956\n"]),
            (c.GET_COLOR_CONFIGS, c.with_ip(ip, 84),
             ["[MAIN_NVC_MEDIA_GET_COLOR_CONFIGS] invalid mmessage data length\n"]),
            (c.GET_AUDIO_CONFIGS, c.with_ip(ip, 76),
             ["[MAIN_NVC_MEDIA_GET_AUDIO_CONFIGS] invalied message data length\n"]),
            (c.SET_COLOR_CONFIGS, c.colour(ip),
             ["[MAIN_NVC_MEDIA_SET_COLOR_CONFIGS] invalid message data length\n"]),
            (c.GET_VIDEO_OPTIONS_EXT, c.with_ip(ip, 3764),
             ["[MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS] invalid message data length: %d\n",
              "[MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS] invalid sizeof(qzv_VideoInputStreamOptionsExt): 3764\n"]),
            (c.GET_VIDEO_CONFIGS_EXT, c.with_ip(ip, 1956),
             ["[MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS] invalid message data length: %d\n",
              "[MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS] invalid sizeof(VIDEO_STREAM_MSG_ENC_EXT) length: 1956\n"]),
            (c.SET_VIDEO_CONFIGS_EXT, c.set_video_ext(ip, 0),
             ["[MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS] invalid message data length %d\n"]),
            (c.PTZ_ACTION, c.ptz(ip, 2, port=self.port),
             ["[MAIN_NVC_PTZ_ACTION] invalid message data length, msg.dataLen= %d, PTZ_CMD size=: 336\n"]),
            (c.UPDATE_CAM_CONNECT_STATUS, c.connect_status(ip, 1),
             ["[MAIN_NVC_UPDATE_CAM_CONNECT_STATUS] invalid message data length\n"]),
            (c.SET_VIDEO_CONFIGS, c.set_video(ip, [c.codec(25), c.codec(15)]),
             ["[MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS] invalid message data length: %d\n",
              "[MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS] sizeof(VIDEO_STREAM_MSG_ENC) length: 112\n"]),
            (c.SET_VIDEO_INPUT_CONFIG, c.camera(ip, port=self.port),
             ["[MAIN_NVC_SET_VIDEO_INPUT_CONFIG] invalied message data length\n"]),
            (c.SET_MOTION_DETECTION, c.motion(ip, port=self.port),
             ["[MAIN_NVC_SET_MOTION_DETECTION] invalid message data length\n"]),
        ]
        # Wrong lengths: every one dropped with its texts, nothing sent back.
        mark = self.s.mark()
        for msg, rec, texts in rows:
            for n in (len(rec) - 1, len(rec) + 1):
                self.s.send(msg, (rec + b"\xff")[:n])
        self.assertTrue(self.s.silent(1.0))
        for msg, rec, texts in rows:
            for n in (len(rec) - 1, len(rec) + 1):
                for t in texts:
                    want = t.replace("%d", str(n))
                    self.assertTrue(self.s.wait_output(want, 5, mark), "0x%04x %d: %r" % (msg, n, want))
        self.assertNotIn("nvc_backgroundTask:taskIdx", self.s.since(mark))

        # The right lengths: what each does with a camera that refuses.
        results = {
            c.GET_VIDEO_CONFIGS: (c.GET_VIDEO_CONFIGS_ACK, 112),
            c.GET_VIDEO_CONFIGS_EXT: (c.GET_VIDEO_CONFIGS_EXT_ACK, 1956),
        }
        marks = {
            c.GET_STREAM_URI: "taskCmd: 0, dataLen = 156, ip = 127.0.0.1\n",
            c.GET_STREAM_URI_EXT: "taskCmd: 56, dataLen = 156, ip = 127.0.0.1\n",
            c.GET_VIDEO_OPTIONS: "taskCmd: 6, dataLen = 204, ip = 127.0.0.1\n",
            c.GET_COLOR_CONFIGS: "taskCmd: 3, dataLen = 204",
            c.GET_AUDIO_CONFIGS: "taskCmd: 5, dataLen = 204",
            c.SET_COLOR_CONFIGS: "taskCmd: 4, dataLen = 84",
            c.GET_VIDEO_OPTIONS_EXT: "taskCmd: 59, dataLen = 204",
            c.SET_VIDEO_CONFIGS_EXT: "taskCmd: 58, dataLen = 1956",
            c.PTZ_ACTION: "[MAIN_NVC_PTZ_ACTION] camera 127.0.0.1:%d is not connected, command 2 dropped\n"
                          % self.port,
            c.UPDATE_CAM_CONNECT_STATUS: "[MAIN_NVC_UPDATE_CAM_CONNECT_STATUS] connected IP=127.0.0.1\n",
            c.SET_VIDEO_CONFIGS: "taskCmd: 2, dataLen = 112",
            c.SET_VIDEO_INPUT_CONFIG: "[MAIN_NVC_SET_VIDEO_INPUT_CONFIG] ok\n",
            c.SET_MOTION_DETECTION: "taskCmd: 55, dataLen = 284, ip = 127.0.0.1\n",
        }
        for msg, rec, texts in rows:
            mark = self.s.mark()
            self.s.send(msg, rec)
            if msg in results:
                want_id, want_len = results[msg]
                m = self.s.recv(lambda m: m.msg_id == want_id)
                self.assertIsNotNone(m, "0x%04x" % msg)
                self.assertEqual(m.payload, c.with_ip(CAM, want_len), "only the address is filled")
            else:
                self.assertTrue(self.s.wait_output(marks[msg], 5, mark), "0x%04x\n%s" % (msg, self.s.since(mark)))
            for t in texts:
                self.assertNotIn(t.split("%d")[0], self.s.since(mark), "0x%04x" % msg)
        self.assertTrue(self.s.silent(1.0), "an unreachable camera gets no other answer")

    def test_the_ext_size_as_the_plain_video_configs_request_is_refused(self):
        mark = self.s.mark()
        self.s.send(c.GET_VIDEO_CONFIGS, c.with_ip(CAM, 1956))
        self.assertTrue(self.s.silent(1.0))
        self.assertTrue(self.s.wait_output(
            "[MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS] invalid message data length: 1956\n", 5, mark))
        self.s.send(c.GET_VIDEO_CONFIGS_EXT, c.with_ip(CAM, 1956))
        m = self.s.recv(lambda m: m.msg_id == c.GET_VIDEO_CONFIGS_EXT_ACK)
        self.assertEqual(len(m.payload), 1956)

    def test_look_ups_and_connection_state(self):
        mark = self.s.mark()
        # A camera MODULE_MAIN never configured: no reply at all.
        for msg, n in ((c.GET_VIDEO_CONFIGS, 112), (c.GET_VIDEO_OPTIONS, 2644), (c.GET_COLOR_CONFIGS, 84)):
            self.s.send(msg, c.with_ip("127.0.0.9", n))
        self.s.send(c.GET_VIDEO_CONFIGS, c.with_ip(CAM + " ", 112))
        self.assertTrue(self.s.silent(1.0))
        out = self.s.since(mark)
        self.assertIn("MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS->find device failed IP=127.0.0.9\n", out)
        self.assertIn("MAIN_BVC_MEDIA_GET_VIDEO_OPTIONS->find device failed IP=127.0.0.9\n", out)
        self.assertIn("MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS->find device failed IP=127.0.0.1 \n", out)
        # The list of cameras comes first.
        self.assertIn("1:IP 127.0.0.1, conn_status=0\n", out)
        for state, word in ((1, "connected"), (2, "disconnected"), (1, "connected"), (0, "disconnected")):
            mark = self.s.mark()
            self.s.send(c.UPDATE_CAM_CONNECT_STATUS, c.connect_status(CAM, state))
            self.s.send(c.GET_VIDEO_CONFIGS, c.with_ip(CAM, 112))
            self.assertIsNotNone(self.s.recv(lambda m: m.msg_id == c.GET_VIDEO_CONFIGS_ACK))
            out = self.s.since(mark)
            self.assertIn("[MAIN_NVC_UPDATE_CAM_CONNECT_STATUS] %s IP=127.0.0.1\n" % word, out)
            self.assertIn("1:IP 127.0.0.1, conn_status=%d\n" % (1 if state == 1 else 0), out)
        mark = self.s.mark()
        self.s.send(c.UPDATE_CAM_CONNECT_STATUS, c.connect_status("127.0.0.9", 1))
        self.assertTrue(self.s.wait_output("[MAIN_NVC_UPDATE_CAM_CONNECT_STATUS] cannot find IP=127.0.0.9\n", 5, mark))
        # A stream-address request for a known camera replaces it and is queued.
        mark = self.s.mark()
        self.s.send(c.GET_STREAM_URI, c.camera(CAM, port=self.port))
        self.assertTrue(self.s.wait_output("ipcam already exist, replace it!\n", 5, mark))
        self.assertTrue(self.s.wait_output("[MAIN_NVC_MEDIA_GET_STREAM_URI] ip:7f.00.00.01\n", 5, mark))
        self.assertTrue(self.s.wait_output("BGTASK_GET_STEAM_URI 127.0.0.1 ->camera not connected\n", 5, mark))
        # Unhandled and ignored IDs.
        mark = self.s.mark()
        self.s.send(0x0208, b"abc")
        self.s.send(c.UPDATE_NET_STATUS, b"abc")
        self.assertTrue(self.s.silent(1.0))
        self.assertIn("\tmsgID: 0x000208\n", self.s.since(mark))
        self.assertNotIn("0x000801", self.s.since(mark))


class Secrets(unittest.TestCase):
    def test_no_password_in_the_output(self):
        s = c.CamctlSystem()
        self.addCleanup(s.close)
        port = refused_port()
        user, password = "u" * 32, "Pw-Secret-42"
        s.send(c.SET_VIDEO_INPUT_CONFIG, c.camera(CAM, user=user, password=password, port=port))
        s.send(c.GET_STREAM_URI, c.camera(CAM, user=user, password=password, port=port))
        s.send(c.GET_STREAM_URI_EXT, c.camera(CAM, user=user, password=password, port=port))
        s.send(c.GET_VIDEO_OPTIONS, c.with_ip(CAM, 2644))
        s.send(c.SET_COLOR_CONFIGS, c.colour(CAM))
        s.send(c.SET_VIDEO_CONFIGS, c.set_video(CAM, [c.codec(25)]))
        s.send(c.SET_MOTION_DETECTION, c.motion(CAM, user="m" * 64, password=password, port=port))
        s.send(c.PTZ_ACTION, c.ptz(CAM, 2, user="p" * 64, password=password, port=port))
        self.assertTrue(s.wait_output("taskCmd: 55", 10), s.output())
        self.assertTrue(s.wait_output("BGTASK_MOTION_SETTING_BY_NODEJS-> camera is not connected", 10))
        out = s.output()
        self.assertNotIn("Secret", out)
        self.assertIn("user=" + user + "\n", out)


if __name__ == "__main__":
    zurenv.main()
