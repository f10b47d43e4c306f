"""A private system around mod_liveserve for the streaming tests: the bus
daemon, a Python client registered as MODULE_MAIN (its messages collected by
a thread), the module, and feeders that put fixture frames into the stream
client area in real time and announce them on the bus as the ingest module
(through MODULE_MAIN) does.

    sys = LiveSystem()
    sys.start_server()
    sys.enable(1)                                   # stream status of eid 1, stream 0
    f = sys.feed(1, video="h264_320x240", audio="pcmu_8000")
    ... viewers on rtsp://127.0.0.1:%d/live/1/0 % sys.port ...
    sys.close()
"""

import calendar
import ctypes
import heapq
import os
import socket
import struct
import subprocess
import sys
import threading
import time

import zurenv
import zurwire as w

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(zurenv.source_dir(), "tests", "modules", "simplebus_libuv"))
from vorxproc import VorxProcess  # noqa: E402

import framefile  # noqa: E402

MIB = 1 << 20
LVSV, MAIN = 8, 1
MAIN_LVSV_VIDEO_DATA, MAIN_LVSV_AUDIO_DATA = 0x2003, 0x2004
MAIN_LVSV_SERVER_START = 0x3001
MAIN_LVSV_SET_STREAM_STATUS, MAIN_LVSV_SET_USER_STATUS = 0x3003, 0x3004
MAIN_LVSV_ALIVE_QUERY = 0x9001
LVSV_MAIN_REMAIN_ALIVE = 0x9001
LVSV_MAIN_NOTIFY_SERVER_EVENT = 0x2008
LVSV_MAIN_REPORT_CLIENT_STATUS = 0x200A
LVSV_MAIN_REPORT_STREAM_STATUS = 0x200E
LVSV_MAIN_NOTIFY_STREAM_READY = 0x200F

RTSPC_SHM_MARKER = 0x517A524D
RTSPC_STREAM_MSG_MARKER = 0x517A534D
NOTICE = struct.Struct("<IIBBBIIHHIHHIHB3s")

CODEC_SIZE, RTSPC_SIZE = 1, 8  # MiB
REMOTE_SIZE = 1  # MiB, behind the stream client area (the file-system, playback and search areas are empty)


def fixture(name):
    return framefile.read(os.path.join(HERE, "fixtures", name + ".frames"))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def device_info():
    sizes = (CODEC_SIZE, RTSPC_SIZE, 0, 0, 0, REMOTE_SIZE)
    names = ("CODEC_SIZE", "RTSPC_SIZE", "FS_SIZE", "PLAYBACK_SIZE", "SEARCH_SIZE", "REMOTE_SIZE")
    shm = "".join("<%s>%d</%s>" % (n, v, n) for n, v in zip(names, sizes))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<DEVICE_INFO>\n<MODEL_NAME>TEST</MODEL_NAME>\n'
            "<NUM_STREAM>2</NUM_STREAM>\n<RAM>\n<NUM_BANK>1</NUM_BANK>\n<SHM_BUFFER>%s</SHM_BUFFER>\n</RAM>\n"
            "</DEVICE_INFO>\n" % shm)


class Console:
    """The module's console, collected by a thread."""

    def __init__(self, stream):
        self.data = bytearray()
        self.cond = threading.Condition()
        threading.Thread(target=self._run, args=(stream,), daemon=True).start()

    def _run(self, stream):
        while True:
            chunk = stream.read1(65536)
            if not chunk:
                return
            with self.cond:
                self.data += chunk
                self.cond.notify_all()

    def mark(self):
        with self.cond:
            return len(self.data)

    def wait_for(self, needle, timeout=10.0, start=0):
        needle = needle.encode() if isinstance(needle, str) else needle
        deadline = time.monotonic() + timeout
        with self.cond:
            while self.data.find(needle, start) < 0:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.cond.wait(left)
            return True

    def text(self, start=0):
        with self.cond:
            return bytes(self.data[start:]).decode(errors="replace")


class MainClient:
    """MODULE_MAIN's bus connection: sends under a lock, every message kept."""

    def __init__(self, client):
        self.client = client
        self.lock = threading.Lock()
        self.msgs = []
        self.cond = threading.Condition()
        # Called with each message on the reader thread (a stand-in answering as MODULE_MAIN).
        self.listeners = []
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while True:
            try:
                m = self.client.recv(timeout=3600)
            except OSError:
                return
            if m is None:
                return
            with self.cond:
                self.msgs.append(m)
                self.cond.notify_all()
            for listener in list(self.listeners):
                listener(m)

    def send(self, msg_id, payload=b""):
        with self.lock:
            self.client.send(MAIN, LVSV, msg_id, payload)

    def mark(self):
        with self.cond:
            return len(self.msgs)

    def wait(self, msg_id, pred=lambda m: True, timeout=10.0, start=0):
        deadline = time.monotonic() + timeout
        with self.cond:
            i = start
            while True:
                while i < len(self.msgs):
                    m = self.msgs[i]
                    i += 1
                    if m.msg_id == msg_id and pred(m):
                        return m
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def all(self, msg_id, start=0):
        with self.cond:
            return [m for m in self.msgs[start:] if m.msg_id == msg_id]

    def close(self):
        self.client.close()


class StreamArea:
    """The writer side of the stream client area, a ring of marker + frame
    blocks; with other offsets and marker=False the remote-playback area,
    whose frames carry no marker."""

    def __init__(self, key, offset=CODEC_SIZE * MIB, size=RTSPC_SIZE * MIB, marker=True):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.libc.shmat.restype = ctypes.c_void_p
        self.libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        shm_id = self.libc.shmget(ctypes.c_int(key), ctypes.c_size_t(0), ctypes.c_int(0))
        if shm_id < 0:
            raise OSError(ctypes.get_errno(), "shmget")
        self.addr = self.libc.shmat(shm_id, None, 0)
        self.base = self.addr + offset
        self.size = size
        self.marker = marker
        self.next = 0
        self.lock = threading.Lock()

    def put(self, frame):
        block = struct.pack("<I", RTSPC_SHM_MARKER) + frame if self.marker else frame
        with self.lock:
            if self.addr is None:
                raise OSError("the stream area is detached")
            rounded = (len(block) + 7) & ~7
            if self.next + rounded > self.size:
                self.next = 0
            off = self.next
            ctypes.memmove(self.base + off, block, len(block))
            self.next = off + rounded
        return off, len(block)

    def close(self):
        # Under the lock: a feeder or player thread still writing finishes
        # its frame first, and any later put fails instead of writing into
        # memory that is no longer mapped.
        with self.lock:
            if self.addr is not None:
                self.libc.shmdt(ctypes.c_void_p(self.addr))
                self.addr = None


class Feeder(threading.Thread):
    """Puts a stream's fixture frames (looped) into the area in real time and
    announces each one; frame times run from the wall clock at the start, at
    the fixture's own spacing."""

    def __init__(self, system, eid, stream, video, audio, width=320, height=240, fps=25):
        super().__init__(daemon=True)
        self.system, self.eid, self.stream = system, eid, stream
        # A fixture's name, or the frames themselves.
        self.video = fixture(video) if isinstance(video, str) else list(video or [])
        self.audio = fixture(audio) if isinstance(audio, str) else list(audio or [])
        self.width, self.height, self.fps = width, height, fps
        self.running = True
        self.sent_video = 0
        self.sent_audio = 0
        self.start_time = None

    @staticmethod
    def _timeline(frames, step, kind):
        """(due ms, kind, frame type, bytes) of a fixture looped for ever at its own period."""
        if not frames:
            return
        period = frames[-1][1] + step
        loop = 0
        while True:
            for ftype, ms, data in frames:
                yield loop * period + ms, kind, ftype, data
            loop += 1

    def _notice(self, ftype, off, size, t, fps):
        sec, msec = int(t), int(round((t - int(t)) * 1000))
        if msec == 1000:
            sec, msec = sec + 1, 0
        return NOTICE.pack(RTSPC_STREAM_MSG_MARKER, self.eid, ftype, self.stream, 0, size, off,
                           self.width, self.height, sec, msec, 0, sec, msec, fps, b"\0\0\0")

    def run(self):
        events = heapq.merge(self._timeline(self.video, 1000 // self.fps, 0), self._timeline(self.audio, 20, 1),
                             key=lambda e: (e[0], e[1]))
        self.start_time = time.time()
        start_mono = time.monotonic()
        for due, kind, ftype, data in events:
            delay = start_mono + due / 1000.0 - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            if not self.running:
                return
            t = self.start_time + due / 1000.0
            msg = MAIN_LVSV_VIDEO_DATA if kind == 0 else MAIN_LVSV_AUDIO_DATA
            try:
                off, size = self.system.area.put(data)
                self.system.main.send(msg, self._notice(ftype, off, size, t, self.fps if kind == 0 else 0))
            except OSError:
                return
            if kind == 0:
                self.sent_video += 1
            else:
                self.sent_audio += 1

    def stop(self):
        self.running = False
        self.join(5)


class LiveSystem:
    def __init__(self, debug="2", wrap=None):
        """wrap: a command (absolute path first) that runs the module, as valgrind does."""
        self.env = zurenv.PrivateSystem()
        with open(self.env.path("/zur/DeviceInfo.xml"), "w") as f:
            f.write(device_info())
        # The module's clocks move forward by what this file says (advance_clock).
        self.clock_file = self.env.path("/tmp/clock_offset")
        self.clock_ms = 0
        with open(self.clock_file, "w") as f:
            f.write("0")
        self.vorx = VorxProcess(self.env, "-d", "0")
        self.main = MainClient(self.vorx.register(MAIN, "main"))
        environ = dict(self.env.environ, ZUR_CLOCK_OFFSET_FILE=self.clock_file)
        if wrap:
            self.proc = self.env.spawn(wrap[0], *wrap[1:], zurenv.program("mod_liveserve"), "-d", debug,
                                       stdout=subprocess.PIPE, env=environ)
        else:
            self.proc = self.env.spawn("mod_liveserve", "-d", debug, stdout=subprocess.PIPE, env=environ)
        self.console = Console(self.proc.stdout)
        if self.vorx.wait_line("module 8 (LVSV) registered.", timeout=60.0 if wrap else 10.0) is None:
            raise AssertionError("mod_liveserve did not register:\n" + self.console.text())
        self.area = StreamArea(zurenv.SHM_BUFFER_KEY + self.env.key_offset)
        self.feeders = []
        self.port = None

    def advance_clock(self, seconds, wait=False):
        """Moves the module's clocks forward (taken on its next main tick,
        within a second); wait: returns once the module's answers (their
        Date lines) show the new time (the server must be started)."""
        self.clock_ms += int(seconds * 1000)
        with open(self.clock_file + ".new", "w") as f:
            f.write(str(self.clock_ms))
        os.replace(self.clock_file + ".new", self.clock_file)
        if not wait:
            return
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            c = RtspClient(self.port)
            r = c.request("OPTIONS", "*")
            c.close()
            shown = r.date() if r else None
            if shown is not None and shown >= time.time() + self.clock_ms / 1000.0 - 5:
                return
            time.sleep(0.1)
        raise AssertionError("mod_liveserve did not take the clock offset:\n" + self.console.text()[-5000:])

    def sync(self):
        start = self.main.mark()
        self.main.send(MAIN_LVSV_ALIVE_QUERY)
        if self.main.wait(LVSV_MAIN_REMAIN_ALIVE, start=start) is None:
            raise AssertionError("no alive answer:\n" + self.console.text())

    def start_server(self, port=None):
        self.port = port or free_port()
        self.main.send(MAIN_LVSV_SERVER_START, struct.pack("<i", self.port))
        self.sync()

    def enable(self, eid, stream=0, enable=1):
        self.main.send(MAIN_LVSV_SET_STREAM_STATUS, struct.pack("<Iii", enable, eid, stream))

    def add_account(self, user, password, enable=1):
        self.main.send(MAIN_LVSV_SET_USER_STATUS, struct.pack("<b64s64s", enable, user.encode(), password.encode()))

    def feed(self, eid, video=None, audio=None, stream=0, wait_ready=True, **kw):
        start = self.main.mark()
        f = Feeder(self, eid, stream, video, audio, **kw)
        self.feeders.append(f)
        f.start()
        if wait_ready and video:
            m = self.main.wait(LVSV_MAIN_NOTIFY_STREAM_READY, lambda m: b'"eid":"%d"' % eid in m.payload,
                               timeout=15.0, start=start)
            if m is None:
                raise AssertionError("stream %d never became ready:\n%s" % (eid, self.console.text()))
        return f

    def url(self, eid, stream=0, user=None, scheme="rtsp"):
        auth = "%s:%s@" % user if user else ""
        return "%s://%s127.0.0.1:%d/live/%d/%d" % (scheme, auth, self.port, eid, stream)

    def alive(self):
        return self.proc.poll() is None

    def rss_kb(self):
        return zurenv.rss_kb(self.proc.pid)

    def open_connections(self):
        """The server's TCP connections on its port that it has not closed yet
        (established, or closed by the viewer only), from /proc/net/tcp."""
        n = 0
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            try:
                with open(table) as f:
                    rows = f.read().splitlines()[1:]
            except OSError:
                continue
            for row in rows:
                cols = row.split()
                if int(cols[1].rsplit(":", 1)[1], 16) == self.port and cols[3] in ("01", "08"):
                    n += 1
        return n

    def wait_connections(self, count, timeout=10.0):
        """True once the server has count connections open (its sessions end with them)."""
        deadline = time.monotonic() + timeout
        while self.open_connections() != count:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.02)
        return True

    def close(self):
        for f in self.feeders:
            f.stop()
        alive = self.alive()
        self.area.close()
        self.main.close()
        text = self.console.text()
        self.env.close()
        if not alive:
            raise AssertionError("mod_liveserve ended early:\n" + text[-20000:])
        for bad in ("AddressSanitizer", "runtime error:", "LeakSanitizer"):
            if bad in text:
                raise AssertionError("sanitizer report:\n" + text[-20000:])


# ---- a viewer that speaks RTSP itself ---------------------------------------------

import hashlib  # noqa: E402
import re  # noqa: E402

REALM = "Brevantis Media Server"


def digest_response(user, password, method, uri, nonce, realm=REALM):
    h = lambda s: hashlib.md5(s.encode()).hexdigest()  # noqa: E731
    return h("%s:%s:%s" % (h("%s:%s:%s" % (user, realm, password)), nonce, h("%s:%s" % (method, uri))))


def digest_header(user, password, method, uri, nonce, realm=REALM, response=None, extra=""):
    r = response or digest_response(user, password, method, uri, nonce, realm)
    return ('Authorization: Digest username="%s", realm="%s", nonce="%s", uri="%s", response="%s"%s\r\n'
            % (user, realm, nonce, uri, r, extra))


class Response:
    def __init__(self, head, body):
        self.head, self.body = head, body
        first = head.split("\r\n", 1)[0]
        self.status = int(first.split()[1]) if len(first.split()) > 1 else 0
        self.headers = {}
        for line in head.split("\r\n")[1:]:
            if ":" in line:
                k, v = line.split(":", 1)
                self.headers.setdefault(k.strip().lower(), v.strip())

    def get(self, name):
        return self.headers.get(name.lower())

    def date(self):
        """The Date line as seconds since the epoch, None without one."""
        d = self.get("date")
        if not d or not d.endswith(" GMT"):
            return None
        return calendar.timegm(time.strptime(d[:-4], "%a, %b %d %Y %H:%M:%S"))

    def __repr__(self):
        return self.head + self.body


def wait_closed(conn, timeout=10.0):
    """True when the server closed conn.sock (bytes before the close go to
    conn.buf); False when it is still open after the time-out."""
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        conn.sock.settimeout(left)
        try:
            chunk = conn.sock.recv(65536)
        except socket.timeout:
            return False
        except ConnectionResetError:
            return True
        if not chunk:
            return True
        conn.buf += chunk


class RtspClient:
    """One RTSP connection: requests, their responses, and interleaved frames
    (channel, bytes) kept in arrival order."""

    def __init__(self, port, host="127.0.0.1", sock=None, rcvbuf=None):
        if sock is None:
            sock = socket.socket()
            if rcvbuf:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
            sock.settimeout(10)
            sock.connect((host, port))
        self.sock = sock
        self.buf = b""
        self.cseq = 0
        self.frames = []

    def send_raw(self, data):
        self.sock.sendall(data)

    def _fill(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        self.sock.settimeout(left)
        try:
            chunk = self.sock.recv(1 << 20)
        except (socket.timeout, ConnectionResetError):
            return False
        if not chunk:
            return False
        self.buf += chunk
        return True

    def _take_frames(self):
        pos, buf = 0, self.buf
        while len(buf) - pos >= 4 and buf[pos] == 0x24:
            n = (buf[pos + 2] << 8) | buf[pos + 3]
            if len(buf) - pos < 4 + n:
                break
            self.frames.append((buf[pos + 1], buf[pos + 4:pos + 4 + n]))
            pos += 4 + n
        if pos:
            self.buf = buf[pos:]

    def response(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            self._take_frames()
            if self.buf and self.buf[0:1] != b"$":
                end = self.buf.find(b"\r\n\r\n")
                if end >= 0:
                    head = self.buf[:end].decode(errors="replace")
                    m = re.search(r"Content-Length: (\d+)", head)
                    total = end + 4 + (int(m.group(1)) if m else 0)
                    if len(self.buf) >= total:
                        body = self.buf[end + 4:total].decode(errors="replace")
                        self.buf = self.buf[total:]
                        return Response(head, body)
            if not self._fill(deadline):
                return None

    def request(self, method, url, headers="", timeout=10.0):
        self.cseq += 1
        self.send_raw(("%s %s RTSP/1.0\r\nCSeq: %d\r\n%s\r\n" % (method, url, self.cseq, headers)).encode())
        return self.response(timeout)

    def read_frames(self, seconds):
        """Collects interleaved frames for a while; returns the ones that came in it."""
        start = len(self.frames)
        deadline = time.monotonic() + seconds
        while self._fill(deadline):
            self._take_frames()
        self._take_frames()
        return self.frames[start:]

    def read_until(self, pred, timeout=15.0):
        """Collects interleaved frames until pred(frames so far) holds or the time is up."""
        start = len(self.frames)
        deadline = time.monotonic() + timeout
        while not pred(self.frames[start:]) and self._fill(deadline):
            self._take_frames()
        self._take_frames()
        return self.frames[start:]

    def closed(self, timeout=10.0):
        return wait_closed(self, timeout)

    def close(self):
        self.sock.close()

    def play_tcp(self, url, tracks=("track1", "track2"), auth=None):
        """DESCRIBE, SETUP of each track over TCP and PLAY; the answers by name."""
        r = {"describe": self.request("DESCRIBE", url, auth or "")}
        for i, t in enumerate(tracks):
            r[t] = self.request("SETUP", url + "/" + t,
                                "Transport: RTP/AVP/TCP;unicast;interleaved=%d-%d\r\n" % (2 * i, 2 * i + 1))
        r["play"] = self.request("PLAY", url + "/")
        return r


def rtp_header(p):
    """(marker, payload type, seq, timestamp, ssrc, ext seconds, ext microseconds, payload offset)"""
    b0, b1, seq, ts, ssrc = struct.unpack(">BBHII", p[:12])
    off = 12 + 4 * (b0 & 0x0F)
    sec = usec = None
    if b0 & 0x10:
        prof, words = struct.unpack(">HH", p[off:off + 4])
        if words >= 2:
            sec, usec = struct.unpack(">II", p[off + 4:off + 12])
        off += 4 + 4 * words
    return b1 >> 7, b1 & 0x7F, seq, ts, ssrc, sec, usec, off
