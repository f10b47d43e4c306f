"""mod_liveserve end to end: the real bus daemon, a Python client registered as
MODULE_MAIN, a Python writer putting frame blocks into the stream client area,
and viewers on real TCP connections (also tunnelled in HTTP and handed over
through the web server's socket)."""

import base64
import calendar
import ctypes
import os
import re
import socket
import stat
import struct
import subprocess
import sys
import threading
import time
import unittest

import zurenv
import zurwire as w

sys.path.insert(0, os.path.join(zurenv.source_dir(), "tests", "modules", "simplebus_libuv"))
from vorxproc import VorxProcess  # noqa: E402

from lvsvharness import Console as Output  # noqa: E402
from lvsvharness import free_port, wait_closed  # noqa: E402

MIB = 1 << 20
LVSV = 8
MAIN = 1

MAIN_LVSV_VIDEO_DATA, MAIN_LVSV_AUDIO_DATA = 0x2003, 0x2004
MAIN_LVSV_TRAVIKPB_SET_STREAM_STATUS = 0x2010
MAIN_LVSV_SERVER_START, MAIN_LVSV_SERVER_RESTART = 0x3001, 0x3002
MAIN_LVSV_SET_STREAM_STATUS, MAIN_LVSV_SET_USER_STATUS, MAIN_LVSV_SET_USERS_STATUS = 0x3003, 0x3004, 0x3005
MAIN_LVSV_PLAYBACK_ID = 0x4001
MAIN_LVSV_ALIVE_QUERY = 0x9001
LVSV_MAIN_PLAYBACK_STOP = 0x2002
LVSV_MAIN_NOTIFY_SERVER_EVENT = 0x2008
LVSV_MAIN_REPORT_SERVER_STATUS = 0x2009
LVSV_MAIN_NOTIFY_STREAM_READY = 0x200F
LVSV_MAIN_REMAIN_ALIVE = 0x9001

RTSPC_SHM_MARKER = 0x517A524D
RTSPC_STREAM_MSG_MARKER = 0x517A534D
NOTICE = struct.Struct("<IIBBBIIHHIHHIHB3s")
assert NOTICE.size == 41

H264_INTRA = (b"\x00\x00\x00\x01\x67\x42\x00\x1f\xe9\x01" b"\x00\x00\x00\x01\x68\xce\x3c\x80"
              b"\x00\x00\x00\x01\x65\x88\x84\x00\x33\x44")
OPTIONS = b"OPTIONS * RTSP/1.0\r\nCSeq: %d\r\n\r\n"
TUNNEL_GET = (b"GET /live/3/0 HTTP/1.0\r\nx-sessioncookie: %s\r\nAccept: application/x-rtsp-tunnelled\r\n"
              b"Pragma: no-cache\r\n\r\n")
TUNNEL_POST = (b"POST /live/3/0 HTTP/1.0\r\nx-sessioncookie: %s\r\nContent-Type: application/x-rtsp-tunnelled\r\n"
               b"Content-Length: 32767\r\nExpires: Sun, 9 Jan 1972 00:00:00 GMT\r\n\r\n")
TUNNEL_OK = b"HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\nConnection: Keep-Alive\r\n\r\n"


def device_info(sizes=(1, 2, 0, 0, 0, 1)):
    names = ("CODEC_SIZE", "RTSPC_SIZE", "FS_SIZE", "PLAYBACK_SIZE", "SEARCH_SIZE", "REMOTE_SIZE")
    shm = "".join("<%s>%d</%s>" % (n, v, n) for n, v in zip(names, sizes))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<DEVICE_INFO>\n<MODEL_NAME>TEST</MODEL_NAME>\n'
            "<NUM_STREAM>2</NUM_STREAM>\n<RAM>\n<NUM_BANK>1</NUM_BANK>\n<SHM_BUFFER>%s</SHM_BUFFER>\n</RAM>\n"
            "</DEVICE_INFO>\n" % shm)


def notice(ch, frame_type, dual, size, offset, width=1920, height=1080):
    return NOTICE.pack(RTSPC_STREAM_MSG_MARKER, ch, frame_type, dual, 0, size, offset, width, height,
                       1000, 500, 0, 1000, 500, 25, b"\0\0\0")


class StreamArea:
    """The writer side of the stream client area (key 5002 + offset)."""

    def __init__(self, key, codec_size, size):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.libc.shmat.restype = ctypes.c_void_p
        self.libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        shm_id = self.libc.shmget(ctypes.c_int(key), ctypes.c_size_t(0), ctypes.c_int(0))
        if shm_id < 0:
            raise OSError(ctypes.get_errno(), "shmget")
        self.addr = self.libc.shmat(shm_id, None, 0)
        self.base = self.addr + codec_size
        self.size = size
        self.next = 0

    def put(self, frame, marker=RTSPC_SHM_MARKER):
        """Writes marker + frame as the ingest module does; returns the block's offset."""
        block = struct.pack("<I", marker) + frame
        rounded = len(block) + 8 - len(block) % 8
        if self.next + rounded > self.size:
            self.next = 0
        off = self.next
        ctypes.memmove(self.base + off, block, len(block))
        self.next = off + rounded
        return off

    def close(self):
        self.libc.shmdt(ctypes.c_void_p(self.addr))


class Viewer:
    """A viewer's TCP connection with a response reader."""

    def __init__(self, port, source="127.0.0.1", timeout=10.0):
        self.sock = socket.socket()
        self.sock.settimeout(timeout)
        if source != "127.0.0.1":
            self.sock.bind((source, 0))
        try:
            self.sock.connect(("127.0.0.1", port))
        except OSError:
            self.sock.close()
            raise
        self.buf = b""

    def send(self, data):
        self.sock.sendall(data)

    def response(self, timeout=10.0):
        """One response (header, and the body its Content-Length gives), or None at EOF/time-out."""
        deadline = time.monotonic() + timeout
        while True:
            end = self.buf.find(b"\r\n\r\n")
            if end >= 0:
                head = self.buf[:end + 4]
                m = re.search(rb"Content-Length: (\d+)", head)
                total = end + 4 + (int(m.group(1)) if m else 0)
                if len(self.buf) >= total:
                    out, self.buf = self.buf[:total], self.buf[total:]
                    return out.decode(errors="replace")
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except (socket.timeout, ConnectionResetError):
                return None
            if not chunk:
                return None
            self.buf += chunk

    def closed(self, timeout=10.0):
        """True when the server closed the connection (after any pending bytes)."""
        return wait_closed(self, timeout)

    def close(self):
        self.sock.close()


class LiveserveCase(unittest.TestCase):
    """One private system per test class: vorx, MODULE_MAIN's client, mod_liveserve."""

    start_server = True

    @classmethod
    def setUpClass(cls):
        cls.env = zurenv.PrivateSystem()
        with open(cls.env.path("/zur/DeviceInfo.xml"), "w") as f:
            f.write(device_info())
        cls.clock_file = cls.env.path("/tmp/clock_offset")
        with open(cls.clock_file, "w") as f:
            f.write("0")
        cls.vorx = VorxProcess(cls.env, "-d", "0")
        cls.main = cls.vorx.register(MAIN, "main")
        environ = dict(cls.env.environ)
        environ["ZUR_CLOCK_OFFSET_FILE"] = cls.clock_file
        cls.proc = cls.env.spawn("mod_liveserve", "-d", "4", env=environ, stdout=subprocess.PIPE)
        cls.out = Output(cls.proc.stdout)
        if cls.vorx.wait_line("module 8 (LVSV) registered.") is None:
            raise AssertionError("mod_liveserve did not register:\n" + cls.out.text())
        cls.area = StreamArea(zurenv.SHM_BUFFER_KEY + cls.env.key_offset, 1 * MIB, 2 * MIB)
        cls.port = None
        if cls.start_server:
            cls.port = free_port()
            cls.send(MAIN_LVSV_SERVER_START, struct.pack("<i", cls.port))
            cls.sync()

    @classmethod
    def tearDownClass(cls):
        cls.area.close()
        cls.main.close()
        alive = cls.proc.poll() is None
        cls.env.close()
        if not alive:
            raise AssertionError("mod_liveserve ended early:\n" + cls.out.text())
        for bad in ("AddressSanitizer", "runtime error:"):
            if bad in cls.out.text():
                raise AssertionError("sanitizer report:\n" + cls.out.text())

    def setUp(self):
        self.viewers = []
        self.mark = self.out.mark()

    def tearDown(self):
        for v in self.viewers:
            v.close()
        self.assertIsNone(self.proc.poll(), "mod_liveserve ended:\n" + self.out.text())

    @classmethod
    def send(cls, msg_id, payload=b""):
        cls.main.send(MAIN, LVSV, msg_id, payload)

    @classmethod
    def sync(cls):
        """Every message sent before has been handled once the alive answer is back."""
        cls.send(MAIN_LVSV_ALIVE_QUERY)
        m = cls.main.recv_until(lambda m: m.msg_id == LVSV_MAIN_REMAIN_ALIVE, timeout=10.0)
        if m is None:
            raise AssertionError("no alive answer:\n" + cls.out.text())
        return m

    def wait_msg(self, msg_id, pred=lambda m: True, timeout=10.0):
        return self.main.recv_until(lambda m: m.msg_id == msg_id and pred(m), timeout=timeout)

    def viewer(self, port=None, **kw):
        v = Viewer(port or self.port, **kw)
        self.viewers.append(v)
        return v

    def frame(self, eid, data, msg=MAIN_LVSV_VIDEO_DATA, frame_type=6, dual=0, marker=RTSPC_SHM_MARKER,
              size=None, offset=None):
        off = self.area.put(data, marker)
        self.send(msg, notice(eid, frame_type, dual, len(data) + 4 if size is None else size,
                              off if offset is None else offset))

    def stream_status(self, eid, stream=0, enable=1):
        self.send(MAIN_LVSV_SET_STREAM_STATUS, struct.pack("<Iii", enable, eid, stream))

    def wait_sessions(self, count, timeout=20.0):
        """Waits until the server's session count (logged at each change) is count."""
        def now():
            counts = re.findall(r"clientNum : (\d+)\n", self.out.text())
            return int(counts[-1]) if counts else 0
        deadline = time.monotonic() + timeout
        while now() != count and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(now(), count, "sessions open")

    def assertLog(self, text, timeout=10.0):
        self.assertTrue(self.out.wait_for(text, timeout, self.mark), "no %r in:\n%s" % (text, self.out.text(self.mark)))


class BeforeStart(LiveserveCase):
    start_server = False

    def test_gating_until_server_start(self):
        m = self.sync()
        self.assertEqual(m.payload, struct.pack("<i", 8), "the alive answer carries 8")
        port = free_port()
        # Taken only once started: a stream status, accounts, a frame.
        self.stream_status(3)
        self.send(MAIN_LVSV_SET_USER_STATUS, struct.pack("<b64s64s", 1, b"u", b"p"))
        self.frame(3, H264_INTRA)
        self.send(MAIN_LVSV_SERVER_START, struct.pack("<i", port)[:3])
        self.sync()
        with self.assertRaises(OSError):
            Viewer(port, timeout=2.0)
        self.send(MAIN_LVSV_SERVER_START, struct.pack("<i", port))
        self.sync()
        self.assertLog("Server start at port %d" % port)
        v = self.viewer(port)
        # The stream status sent before the start was dropped: no buffer, no ready text.
        self.frame(3, H264_INTRA)
        self.sync()
        self.assertIsNone(self.wait_msg(LVSV_MAIN_NOTIFY_STREAM_READY, timeout=1.0))
        # The account sent before the start was dropped: DESCRIBE is not challenged.
        v.send(b"DESCRIBE rtsp://127.0.0.1/live/3/0 RTSP/1.0\r\nCSeq: 2\r\n\r\n")
        self.assertTrue(v.response().startswith("RTSP/1.0 404 Stream Not Found\r\nCSeq: 2\r\n"))
        # A second start with another port only logs.
        other = free_port()
        self.send(MAIN_LVSV_SERVER_START, struct.pack("<i", other))
        self.sync()
        self.assertLog("RTSP Server is running...")
        self.viewer(port).send(OPTIONS % 1)
        with self.assertRaises(OSError):
            Viewer(other, timeout=2.0)


@unittest.skipUnless(os.environ.get("ZUR_IN_NSRUN") == "1", "needs its own network namespace (port 554)")
class DefaultPort(LiveserveCase):
    start_server = False

    def test_port_zero_listens_on_554(self):
        self.send(MAIN_LVSV_SERVER_START, struct.pack("<i", 0))
        self.sync()
        self.assertLog("Server start at port 0")
        v = self.viewer(554)
        v.send(OPTIONS % 1)
        self.assertIn("CSeq: 1\r\n", v.response())


class Intake(LiveserveCase):
    def test_first_intra_frame_announces_the_stream(self):
        self.stream_status(3)
        self.frame(3, H264_INTRA)
        m = self.wait_msg(LVSV_MAIN_NOTIFY_STREAM_READY)
        self.assertIsNotNone(m, self.out.text(self.mark))
        self.assertEqual(m.payload, b'{"eid":"3","stream":"main","ready":true}')

    def test_blocks_that_are_refused(self):
        self.stream_status(4)
        self.sync()
        cases = [
            ("wrong marker", dict(marker=0x11223344), "RTSPC_SHM_MARKER not found, MAIN_LVSV_VIDEO_DATA data corrupted"),
            ("3 MiB notice", dict(size=3 * MIB), "block of 3145728 bytes"),
            ("offset past the area", dict(offset=2 * MIB - 8), "at offset %d does not fit" % (2 * MIB - 8)),
            ("offset that would wrap", dict(offset=0xFFFFFFF0), "at offset %d does not fit" % 0xFFFFFFF0),
        ]
        for name, kw, line in cases:
            self.frame(4, H264_INTRA, **kw)
            self.assertLog(line)
        self.frame(4, b"")
        self.assertLog("Set video data error, eid 4 ret = -18")
        self.frame(4, H264_INTRA, msg=MAIN_LVSV_AUDIO_DATA, frame_type=16, marker=0)
        self.assertLog("RTSPC_SHM_MARKER not found, MAIN_LVSV_AUDIO_DATA data corrupted")
        self.send(MAIN_LVSV_VIDEO_DATA, notice(4, 6, 0, 8, 0)[:40])
        self.assertLog("Invalid video data")
        self.frame(4, H264_INTRA)
        m = self.wait_msg(LVSV_MAIN_NOTIFY_STREAM_READY, lambda m: b'"4"' in m.payload)
        self.assertIsNotNone(m, "the next good block is taken:\n" + self.out.text(self.mark))

    def test_mobile_recorder_status_enables_channels(self):
        enable = [0] * 32
        enable[2] = 1
        self.send(MAIN_LVSV_TRAVIKPB_SET_STREAM_STATUS, struct.pack("<ii32i", 5, 3, *enable))
        self.assertLog("enable channels = [2 ]")

    def test_playback_id_for_an_unprepared_index_is_refused(self):
        self.send(MAIN_LVSV_PLAYBACK_ID, struct.pack("<iiI", 5, 9, 0))
        m = self.wait_msg(LVSV_MAIN_PLAYBACK_STOP)
        self.assertIsNotNone(m)
        self.assertEqual(m.payload, b"\x09")


class Requests(LiveserveCase):
    def test_options_and_cutting(self):
        v = self.viewer()
        part = OPTIONS % 1
        v.send(part[:20])
        time.sleep(0.2)
        v.send(part[20:])
        r = v.response()
        self.assertIsNotNone(r)
        self.assertTrue(r.startswith("RTSP/1.0 200 OK\r\nCSeq: 1\r\nDate: "), r)
        self.assertTrue(r.endswith("GMT\r\nPublic: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, GET_PARAMETER, "
                                   "SET_PARAMETER\r\n\r\n"), r)
        # Pipelined, with an interleaved frame and a request body between them.
        inner = b"OPTIONS * RTSP/1.0\r\nCSeq: 9\r\n\r\n"
        body = b"SET_PARAMETER * RTSP/1.0\r\nCSeq: 3\r\nContent-Length: %d\r\n\r\n%s" % (len(inner), inner)
        v.send(OPTIONS % 2 + b"$\x00\x01\x90" + b"x" * 400 + body + OPTIONS % 4)
        answers = [v.response() for _ in range(3)]
        for cseq, r in zip((2, 3, 4), answers):
            self.assertIsNotNone(r, self.out.text(self.mark))
            self.assertIn("CSeq: %d\r\n" % cseq, r)
        self.assertRegex(answers[1], r"Session: \d+;timeout=120\r\n\r\n$")
        self.assertIsNone(v.response(timeout=0.5), "the body was not taken as a request")

    def test_unknown_method_is_a_bad_request(self):
        v = self.viewer()
        v.send(b"PAUSE * RTSP/1.0\r\nCSeq: 5\r\n\r\nOPTIONS * RTSP/1.0\r\n\r\n")
        for _ in range(2):
            r = v.response()
            self.assertTrue(r.startswith("RTSP/1.0 400 Bad Request\r\nDate: "), r)
            self.assertNotIn("CSeq", r)

    def test_failed_describe_closes_after_its_answer(self):
        v = self.viewer()
        v.send(b"DESCRIBE rtsp://127.0.0.1/live/99/0 RTSP/1.0\r\nCSeq: 7\r\n\r\n" + OPTIONS % 8)
        r = v.response()
        self.assertTrue(r.startswith("RTSP/1.0 404 Stream Not Found\r\nCSeq: 7\r\n"), r)
        self.assertTrue(v.closed())
        self.assertNotIn("CSeq: 8", v.buf.decode(), "nothing is answered on a closing connection")
        self.assertLog("Get SDP failed (rtsp://127.0.0.1/live/99/0) ret -13")

    def test_teardown_answer_comes_before_the_close(self):
        v = self.viewer()
        v.send(OPTIONS % 1 + b"TEARDOWN rtsp://127.0.0.1/live/1/0 RTSP/1.0\r\nCSeq: 2\r\n\r\n")
        self.assertIn("CSeq: 1\r\n", v.response())
        r = v.response()
        self.assertTrue(r is not None and r.startswith("RTSP/1.0 200 OK\r\nCSeq: 2\r\n"), r)
        self.assertTrue(v.closed())

    def test_logged_requests_leave_out_authorization(self):
        v = self.viewer()
        v.send(b"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nAuthorization: Basic c2VjcmV0OnNlY3JldA==\r\n\r\n")
        self.assertIsNotNone(v.response())
        self.assertLog("RTSP Command Data")
        self.assertNotIn("c2VjcmV0OnNlY3JldA", self.out.text(self.mark))

    def test_logged_answers_leave_out_a_password_in_the_url(self):
        # The answers quote the request's URL (Content-Base, RTP-Info).
        self.stream_status(11)
        self.frame(11, H264_INTRA)
        self.assertIsNotNone(self.wait_msg(LVSV_MAIN_NOTIFY_STREAM_READY, lambda m: b'"11"' in m.payload))
        v = self.viewer()
        url = b"rtsp://admin:S3cretPw@127.0.0.1/live/11/0"
        v.send(b"DESCRIBE %s RTSP/1.0\r\nCSeq: 1\r\n\r\n" % url)
        r = v.response()
        self.assertTrue(r is not None and r.startswith("RTSP/1.0 200 OK\r\n"), r)
        self.assertIn("Content-Base: %s/\r\n" % url.decode(), r, "the viewer's own answer is unchanged")
        v.send(b"SETUP %s/track1 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n\r\n" % url)
        self.assertIn("200 OK", v.response())
        v.send(b"PLAY %s RTSP/1.0\r\nCSeq: 3\r\n\r\n" % url)
        self.assertIn("RTP-Info: url=", v.response())
        self.assertLog("respondStr = RTSP/1.0 200 OK\r\nCSeq: 3\r\n")
        self.assertNotIn("S3cretPw", self.out.text(self.mark))

    def describe(self, v, url, cseq=1):
        v.send(b"DESCRIBE %s RTSP/1.0\r\nCSeq: %d\r\n\r\n" % (url, cseq))
        return v.response()

    def test_session_limit_eviction_and_reuse(self):
        # A failed DESCRIBE with a request pipelined behind it leaves no slot behind.
        for _ in range(3):
            v = self.viewer()
            v.send(b"DESCRIBE rtsp://h/live/99/0 RTSP/1.0\r\nCSeq: 1\r\n\r\n" + OPTIONS % 2)
            self.assertTrue(v.closed())
        # The sessions of the tests before are gone: all 512 slots are free.
        self.wait_sessions(0)
        self.stream_status(12)
        self.frame(12, H264_INTRA)
        self.assertIsNotNone(self.wait_msg(LVSV_MAIN_NOTIFY_STREAM_READY, lambda m: b'"12"' in m.payload))
        url = b"rtsp://127.0.0.1/live/12/0"
        conns = []
        try:
            # OPTIONS alone takes no slot: these never lock anybody out.
            for i in range(300):
                c = Viewer(self.port)
                conns.append(c)
                c.send(OPTIONS % i)
            for i, c in enumerate(conns):
                self.assertIsNotNone(c.response(), "OPTIONS connection %d" % i)
            sessions = []
            for i in range(512):
                c = Viewer(self.port)
                conns.append(c)
                sessions.append(c)
                r = self.describe(c, url, i)
                self.assertTrue(r and r.startswith("RTSP/1.0 200 OK"), "session %d: %r" % (i, r))
            # A full table: the 513th session takes the slot of the one idle longest.
            extra = Viewer(self.port)
            conns.append(extra)
            self.assertTrue(self.describe(extra, url).startswith("RTSP/1.0 200 OK"))
            self.assertTrue(sessions[0].closed(), "the session idle longest gave way")
            self.assertLog("Client Number limit (512): 1 idle session(s) closed for new ones")
            # Playing sessions never give way: with all 512 playing the next one is refused.
            for i, c in enumerate(sessions[1:] + [extra]):
                c.send(b"SETUP %s/track1 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n\r\n"
                       % url)
                self.assertIn("200 OK", c.response() or "", "SETUP %d" % i)
                c.send(b"PLAY %s RTSP/1.0\r\nCSeq: 3\r\n\r\n" % url)
                self.assertIn("RTP-Info", c.response() or "", "PLAY %d" % i)
            late = Viewer(self.port)
            conns.append(late)
            late.send(b"DESCRIBE %s RTSP/1.0\r\nCSeq: 1\r\n\r\n" % url)
            self.assertTrue(late.closed(), "the 513th session is refused while all 512 play")
            self.assertNotIn(b"RTSP/1.0", late.buf)
            self.assertLog("Client Number limit (512)\n")
            for c in conns[300:]:
                self.assertNotIn(b"Bad Request", c.buf)
        finally:
            for c in conns:
                c.close()
        # Every slot comes back once the viewers have gone.
        deadline = time.monotonic() + 15
        while True:
            v = self.viewer()
            r = self.describe(v, url)
            if r and r.startswith("RTSP/1.0 200 OK") or time.monotonic() > deadline:
                break
        self.assertTrue(r and r.startswith("RTSP/1.0 200 OK"), r)

    def advance_clock(self, ms):
        """Moves the module's clock forward and waits until its answers show it."""
        with open(self.clock_file) as f:
            total = int(f.read().strip() or "0") + ms
        with open(self.clock_file, "w") as f:
            f.write(str(total))
        probe = self.viewer()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            probe.send(OPTIONS % 99)
            r = probe.response()
            m = re.search(r"Date: (.*) GMT", r or "")
            shown = calendar.timegm(time.strptime(m.group(1), "%a, %b %d %Y %H:%M:%S")) if m else 0
            if shown >= time.time() + total / 1000.0 - 5:
                break
            time.sleep(0.1)
        probe.close()

    def test_idle_and_half_sent_connections_are_closed_after_60s(self):
        half = self.viewer()
        silent = self.viewer()
        busy = self.viewer()
        busy.send(OPTIONS % 1)
        self.assertIsNotNone(busy.response())
        half.send(b"OPTIONS * RTSP/1.0\r\n")  # never completed
        slow = self.viewer()
        slow.send(b"OP")  # a byte now and then, never a whole request
        self.advance_clock(30000)
        slow.send(b"T")
        busy.send(OPTIONS % 2)  # a keep-alive in the middle keeps it
        self.assertIsNotNone(busy.response())
        self.advance_clock(31000)
        for name, c in (("half-sent", half), ("silent", silent), ("one byte at a time", slow)):
            self.assertTrue(c.closed(timeout=15.0), name + "\n" + self.out.text(self.mark))
        self.assertLog("without a playing session sent no complete request in 60 s, closed")
        busy.send(OPTIONS % 3)
        self.assertIsNotNone(busy.response(), "a connection that keeps sending requests stays")


class Tunnel(LiveserveCase):
    def post(self, cookie, request, source="127.0.0.1"):
        p = self.viewer(source=source)
        p.send(TUNNEL_POST % cookie + base64.b64encode(request))
        return p

    def test_get_then_post(self):
        g = self.viewer()
        g.send(TUNNEL_GET % b"abc")
        self.assertEqual(g.response(), TUNNEL_OK.decode())
        p = self.post(b"abc", OPTIONS % 5)
        r = g.response()
        self.assertTrue(r is not None and r.startswith("RTSP/1.0 200 OK\r\nCSeq: 5\r\n"), self.out.text(self.mark))
        # Requests encoded one by one, one with '+' and '/' in its Base64, after the POST header.
        req = b"OPTIONS * RTSP/1.0\r\nCSeq: 6\r\nUser-Agent: ~~~???>>>\r\n\r\n"
        self.assertRegex(base64.b64encode(req), rb"[+/]")
        p.send(base64.b64encode(req) + base64.b64encode(OPTIONS % 7))
        self.assertIn("CSeq: 6\r\n", g.response())
        self.assertIn("CSeq: 7\r\n", g.response())
        # Data that is not Base64 is dropped; the tunnel stays. (The next
        # request goes once the server has read the bad data: in one read
        # with it, it would be dropped too.)
        mark = self.out.mark()
        p.send(b"not base64!")
        self.assertTrue(self.out.wait_for("tunnel data of 11 bytes is not a Base64 request, dropped", 10, mark))
        p.send(base64.b64encode(OPTIONS % 8))
        self.assertIn("CSeq: 8\r\n", g.response())
        # Closing the POST leaves the session on the GET; a new POST joins it again.
        mark = self.out.mark()
        p.close()
        self.assertTrue(self.out.wait_for("closed by client", 10, mark))
        self.post(b"abc", OPTIONS % 9)
        self.assertIn("CSeq: 9\r\n", g.response())
        mark = self.out.mark()
        g.close()
        self.assertTrue(self.out.wait_for("gRtspHandle.clientNum : ", 10, mark), "the session ended with its GET")
        late = self.post(b"abc", OPTIONS % 10)
        self.assertTrue(late.closed(), "the session ended with its GET")

    def test_refused_posts(self):
        g = self.viewer()
        g.send(TUNNEL_GET % b"k1")
        self.assertEqual(g.response(), TUNNEL_OK.decode())
        wrong = self.post(b"k2", OPTIONS % 1)
        self.assertTrue(wrong.closed())
        self.assertLog("HTTP POST k2 not found")
        other_peer = self.post(b"k1", OPTIONS % 2, source="127.0.0.2")
        self.assertTrue(other_peer.closed(), "a POST from another address does not join")
        twin = self.viewer()
        twin.send(TUNNEL_GET % b"k1")
        self.assertTrue(twin.closed(), "a second GET with the same cookie is refused")
        # An RTSP session's id (its descriptor) is no tunnel cookie.
        r = self.viewer()
        r.send(OPTIONS % 3)
        self.assertIsNotNone(r.response())
        for fd in range(3, 40):
            p = self.post(str(fd).encode(), OPTIONS % 4)
            self.assertTrue(p.closed())
        self.assertIsNone(g.response(timeout=0.3), "the real tunnel saw none of it")
        plain = self.viewer()
        plain.send(b"GET / HTTP/1.0\r\nx-sessioncookie: k3\r\nAccept: text/plain\r\n\r\n")
        self.assertTrue(plain.closed())


class HandOver(LiveserveCase):
    PIPE = "/tmp/rohttp_server.pipe"

    def hand_over(self, text, with_fd=True):
        lst = socket.socket()
        lst.bind(("127.0.0.1", 0))
        lst.listen(1)
        client = socket.create_connection(lst.getsockname())
        server_side, _ = lst.accept()
        lst.close()
        u = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        u.connect(self.env.path(self.PIPE))
        if with_fd:
            socket.send_fds(u, [text], [server_side.fileno()])
        else:
            u.sendall(text)
        server_side.close()
        client.settimeout(10.0)
        return u, client

    def test_socket_file_mode(self):
        mode = os.stat(self.env.path(self.PIPE)).st_mode
        self.assertTrue(stat.S_ISSOCK(mode))
        self.assertEqual(stat.S_IMODE(mode), 0o660)

    def test_handed_over_connection_is_served(self):
        u, client = self.hand_over(b"OPTIONS * RTSP/1.0\r\nCSeq: 11\r\nAuthorization: Digest response=\"f00d\"\r\n\r\n")
        try:
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = client.recv(4096)
                self.assertTrue(chunk, self.out.text(self.mark))
                data += chunk
            self.assertTrue(data.startswith(b"RTSP/1.0 200 OK\r\nCSeq: 11\r\n"), data)
            client.sendall(OPTIONS % 12)
            data = b""
            while b"\r\n\r\n" not in data:
                data += client.recv(4096)
            self.assertIn(b"CSeq: 12\r\n", data)
            self.assertLog("Incoming sockFerry")
            self.assertNotIn("f00d", self.out.text(self.mark))
        finally:
            u.close()
            client.close()

    def test_hand_over_without_descriptor(self):
        u, client = self.hand_over(OPTIONS % 1, with_fd=False)
        try:
            self.assertLog("sockferry fail.")
            u.settimeout(10.0)
            self.assertEqual(u.recv(10), b"", "the hand-over connection is closed")
        finally:
            u.close()
            client.close()


class Restart(LiveserveCase):
    def test_restart_on_a_new_port(self):
        v = self.viewer()
        v.send(OPTIONS % 1)
        self.assertIsNotNone(v.response())
        new = free_port()
        self.send(MAIN_LVSV_SERVER_RESTART, struct.pack("<i", new))
        self.sync()
        self.assertLog("Server restart at port %d" % new)
        self.assertTrue(v.closed(), "every session is closed")
        with self.assertRaises(OSError):
            Viewer(self.port, timeout=2.0)
        n = self.viewer(new)
        n.send(OPTIONS % 2)
        self.assertIsNotNone(n.response())
        self.assertTrue(os.path.exists(self.env.path(HandOver.PIPE)))
        type(self).port = new


class Accounts(LiveserveCase):
    DESCRIBE = b"DESCRIBE rtsp://127.0.0.1/live/3/0 RTSP/1.0\r\nCSeq: %d\r\n\r\n"

    def describe(self, cseq):
        v = self.viewer()
        v.send(self.DESCRIBE % cseq)
        return v.response()

    def test_accounts_from_the_bus(self):
        self.assertTrue(self.describe(1).startswith("RTSP/1.0 404"))
        self.send(MAIN_LVSV_SET_USER_STATUS, struct.pack("<b64s64s", 1, b"admin", b"S3cretPw"))
        self.sync()
        r = self.describe(2)
        self.assertRegex(r, r'^RTSP/1\.0 401 Unauthorized\r\nCSeq: 2\r\nDate: .*\r\nWWW-Authenticate: Digest '
                            r'realm="Brevantis Media Server", nonce="[0-9a-f]{32}"\r\n\r\n$')
        self.send(MAIN_LVSV_SET_USER_STATUS, struct.pack("<b64s64s", 0, b"admin", b""))
        self.sync()
        self.assertTrue(self.describe(3).startswith("RTSP/1.0 404"))
        users = "[" + ",".join('{"username":"u%d","password":"p%d","enable":true}' % (i, i) for i in range(40)) + "]"
        self.send(MAIN_LVSV_SET_USERS_STATUS, users.encode())
        self.sync()
        self.assertTrue(self.describe(4).startswith("RTSP/1.0 401"))
        self.assertLog("addAccount u39")
        self.assertNotIn("S3cretPw", self.out.text())
        self.assertNotIn("p39", self.out.text())


if __name__ == "__main__":
    zurenv.main()
