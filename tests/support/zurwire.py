"""Wire formats of the system for Python tests and fixtures.

The bus: a 20-byte little-endian header (src, dst, msgID, dataLen: int32;
chksum: uint32) then dataLen payload bytes. checksum = s | (s << 14) with
s = src + dst + msgID + dataLen in 32 bits.

The log record: magic "logs", filename[40], function[40], line, module,
level, length (int32 each), time (int32 s, int32 us), then the text.
"""

import collections
import os
import socket
import struct
import threading
import time

HEADER = struct.Struct("<iiiiI")
HEADER_LEN = HEADER.size  # 20
MAX_DATA_LEN = 4096
VORX_REGISTER = 0xA001
VORX_UNREGISTER = 0xA002
DIAG_MAIN_PROCESS_RESTART = 0x3001
MODULE_VORX_EMITTER = 0xA7A7

LOGS_MAGIC = 0x6C6F6773
LOGS_HEADER = struct.Struct("<I40s40siiiiii")
LOGS_HEADER_LEN = LOGS_HEADER.size  # 108
LOGS_MAX_DATA_LEN = 4000


def checksum(src, dst, msg_id, data_len):
    s = (src + dst + msg_id + data_len) & 0xFFFFFFFF
    return (s | (s << 14)) & 0xFFFFFFFF


def pack_header(src, dst, msg_id, data_len, chksum=None):
    if chksum is None:
        chksum = checksum(src, dst, msg_id, data_len)
    return HEADER.pack(src, dst, msg_id, data_len, chksum)


def pack_message(src, dst, msg_id, payload=b"", chksum=None, data_len=None):
    """A whole frame; data_len and chksum may be forced to craft bad frames."""
    if data_len is None:
        data_len = len(payload)
    return pack_header(src, dst, msg_id, data_len, chksum) + payload


class Message:
    __slots__ = ("src", "dst", "msg_id", "data_len", "chksum", "payload")

    def __init__(self, src, dst, msg_id, data_len, chksum, payload):
        self.src, self.dst, self.msg_id = src, dst, msg_id
        self.data_len, self.chksum, self.payload = data_len, chksum, payload

    def checksum_ok(self):
        return self.chksum == checksum(self.src, self.dst, self.msg_id, self.data_len)

    def __repr__(self):
        return "Message(src=%d, dst=%d, msg=0x%x, len=%d)" % (
            self.src, self.dst, self.msg_id, self.data_len)


def split_messages(buf):
    """Cuts complete frames off the front of buf: (messages, rest)."""
    out = []
    pos = 0
    # One pass with an index, the rest cut once: a buffer of many frames
    # (a reader that fell behind) costs its length, not its length squared.
    while len(buf) - pos >= HEADER_LEN:
        src, dst, mid, dlen, ck = HEADER.unpack_from(buf, pos)
        if dlen < 0 or dlen > MAX_DATA_LEN:
            raise ValueError("bad frame length %d" % dlen)
        if len(buf) - pos < HEADER_LEN + dlen:
            break
        out.append(Message(src, dst, mid, dlen, ck, bytes(buf[pos + HEADER_LEN:pos + HEADER_LEN + dlen])))
        pos += HEADER_LEN + dlen
    return out, buf[pos:]


def connect_bus(path, timeout=10.0):
    """A BusClient once the daemon at path listens: its socket file appears
    when it binds, a moment before it listens (refused until then)."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return BusClient(path)
        except (ConnectionRefusedError, FileNotFoundError):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.02)


class BusClient:
    """A raw bus connection: send anything, read frames back."""

    def __init__(self, path, timeout=10.0):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        try:
            self.sock.connect(path)
        except OSError:
            self.sock.close()
            raise
        self.buf = b""
        self.pending = collections.deque()  # frames read from the socket, not yet handed out

    def send_raw(self, data):
        self.sock.sendall(data)

    def send(self, src, dst, msg_id, payload=b""):
        self.sock.sendall(pack_message(src, dst, msg_id, payload))

    def register(self, module_id, name):
        self.send(module_id, 0, VORX_REGISTER, name.encode() if isinstance(name, str) else name)

    def recv(self, timeout=5.0):
        """The next frame, or None when nothing came within timeout (or the peer closed)."""
        deadline = time.monotonic() + timeout
        while True:
            if self.pending:
                return self.pending.popleft()
            msgs, self.buf = split_messages(self.buf)
            if msgs:
                self.pending.extend(msgs)
                continue
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return None
            if not chunk:
                return None
            self.buf += chunk

    def recv_until(self, pred, timeout=5.0):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            m = self.recv(left)
            if m is None:
                return None
            if pred(m):
                return m

    def closed_by_peer(self, timeout=5.0):
        """True when the peer closed (or reset) the connection within timeout."""
        self.sock.settimeout(timeout)
        try:
            return self.sock.recv(65536) == b""
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False

    def close(self):
        self.sock.close()


class _Server:
    """A Unix stream listener that hands each accepted connection to a thread."""

    def __init__(self, path):
        self.path = path
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(path)
        self.sock.listen(64)
        self.lock = threading.Lock()
        self.cond = threading.Condition(self.lock)
        self.conns = []
        self.running = True
        self.thread = threading.Thread(target=self._accept_loop, daemon=True)
        self.thread.start()

    def _accept_loop(self):
        while self.running:
            try:
                c, _ = self.sock.accept()
            except OSError:
                return
            with self.lock:
                self.conns.append(c)
            threading.Thread(target=self._serve, args=(c,), daemon=True).start()

    def _serve(self, conn):
        raise NotImplementedError

    def close(self):
        self.running = False
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        with self.lock:
            for c in self.conns:
                try:
                    c.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                c.close()
            self.conns = []
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass


class FakeBusDaemon(_Server):
    """Records every frame each connection sends; can send frames back.

    messages: list of (conn, Message) in arrival order.
    """

    def __init__(self, path):
        self.messages = []
        super().__init__(path)

    def _serve(self, conn):
        buf = b""
        while True:
            try:
                chunk = conn.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                return
            buf += chunk
            msgs, buf = split_messages(buf)
            with self.cond:
                for m in msgs:
                    self.messages.append((conn, m))
                self.cond.notify_all()

    def wait_for(self, pred, timeout=10.0):
        """The first recorded (conn, Message) matching pred, waiting up to timeout."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for cm in self.messages:
                    if pred(cm[1]):
                        return cm
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def send(self, conn, src, dst, msg_id, payload=b""):
        conn.sendall(pack_message(src, dst, msg_id, payload))


class LogRecord:
    __slots__ = ("filename", "function", "line", "module", "level", "length", "sec", "usec", "text")

    def __repr__(self):
        return "LogRecord(mod=%d L%d %s:%d %s: %r)" % (
            self.module, self.level, self.filename, self.line, self.function, self.text)


def pack_log(filename, function, line, module, level, text, sec=0, usec=0, length=None, magic=LOGS_MAGIC):
    text = text.encode() if isinstance(text, str) else text
    if length is None:
        length = len(text)
    fn = filename.encode() if isinstance(filename, str) else filename
    fu = function.encode() if isinstance(function, str) else function
    return LOGS_HEADER.pack(magic, fn[:40], fu[:40], line, module, level, length, sec, usec) + text


def parse_logs(buf):
    """Cuts complete records off the front of buf: (records, plain_text, rest).

    Bytes before a record magic are returned as plain text (the fatal-signal
    handler writes plain lines to the same connection)."""
    recs, plain = [], b""
    magic = struct.pack("<I", LOGS_MAGIC)
    while buf:
        i = buf.find(magic)
        if i < 0:
            # Keep back only an end that may be the start of the next magic.
            keep = 0
            for k in range(min(3, len(buf)), 0, -1):
                if buf.endswith(magic[:k]):
                    keep = k
                    break
            plain += buf[:len(buf) - keep]
            buf = buf[len(buf) - keep:]
            break
        plain += buf[:i]
        buf = buf[i:]
        if len(buf) < LOGS_HEADER_LEN:
            break
        f = LOGS_HEADER.unpack_from(buf, 0)
        length = f[6]
        if length < 0 or length > LOGS_MAX_DATA_LEN:
            raise ValueError("bad log record length %d" % length)
        if len(buf) < LOGS_HEADER_LEN + length:
            break
        r = LogRecord()
        r.filename = f[1].split(b"\0", 1)[0].decode(errors="replace")
        r.function = f[2].split(b"\0", 1)[0].decode(errors="replace")
        r.line, r.module, r.level, r.length, r.sec, r.usec = f[3], f[4], f[5], length, f[7], f[8]
        r.text = buf[LOGS_HEADER_LEN:LOGS_HEADER_LEN + length]
        recs.append(r)
        buf = buf[LOGS_HEADER_LEN + length:]
    return recs, plain, buf


class FakeLogCollector(_Server):
    """Records every log record and every plain-text byte the connections send."""

    def __init__(self, path):
        self.records = []
        self.plain = b""
        self.raw = b""
        super().__init__(path)

    def _serve(self, conn):
        buf = b""
        while True:
            try:
                chunk = conn.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                return
            buf += chunk
            with self.cond:
                self.raw += chunk
                recs, plain, buf = parse_logs(buf)
                self.records.extend(recs)
                self.plain += plain
                self.cond.notify_all()

    def wait_for(self, pred, timeout=10.0):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for r in self.records:
                    if pred(r):
                        return r
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)
