#!/usr/bin/python3
"""A camera of the maker's "Kolva" family for the stream ingest module's
tests and benchmark: it answers GET /PSIA/Custom/Brevantis/liveStream/N on
127.0.0.1 (port 0: any free one), checks the request lines and the Basic
credentials exactly, and then streams frames as one endless response, each
behind the 48-byte big-endian frame header and followed by 4 bytes.

    cam = KolvaCamera(track("h264_320x240", "pcmu_8000"), user="u", password="p")
    cam.port, cam.requests, cam.errors, cam.connections, cam.sent
    cam.close()

Behaviour by keyword (see KolvaCamera): the response ("ok", "basic",
"digest", "notfound", "invalid", or None for no answer at all), chunk sizes
("random" cuts every write anywhere), camera-clock jumps, raw bytes put in
after a frame (a bad magic, a big wire length), a stall after some frames.

As a program (the benchmark): kolva_camera.py --frames FILE [--streams N]
serves FILE's frames (framefile format, looped) to every client, prints
"PORT n" and serves until killed.
"""
import base64
import os
import random
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "..", "liveserve_libuv", "fixtures")
sys.path.insert(0, os.path.dirname(FIXTURES))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "support"))
import framefile  # noqa: E402
from tcp_fixture import TcpFixture  # noqa: E402

MAGIC = bytes([0xA7, 0x4F, 0x80, 0xE6])
HEADER = struct.Struct(">4sIHHBBBBII17sBB5s")
assert HEADER.size == 48
TRAILER = b"\x5a\x5a\x5a\x5a"
AGENT = "Libhttp/0.0.0 (Brevantis Streaming Media v2013.03.12)"

# Frame types of the fixtures -> the camera's wire types.
WIRE = {6: 133, 7: 134, 8: 142, 9: 143, 2: 136, 16: 147, 4: 129, 5: 130}
HISI_H264 = {6: 140, 7: 141}
VIDEO_WIRE = {129, 130, 133, 134, 136, 140, 141, 142, 143}

RESPONSES = {
    "ok": "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: keep-alive\r\n\r\n",
    "basic": 'HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm="kolva"\r\nContent-Length: 0\r\n\r\n',
    "digest": 'HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm="kolva", qop="auth", '
              'nonce="4f2a77c0", opaque="x"\r\n\r\n',
    "notfound": "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
    "invalid": "HTTP/1.1 200 OK\r\nX-Reason: Invalid Operation\r\n\r\n",
}


def header(length, wire_type, sec, usec, width=320, height=240, fps=25, magic=MAGIC):
    return HEADER.pack(magic, length & 0xFFFFFFFF, height, width, fps, 1, 0, wire_type, sec & 0xFFFFFFFF,
                       usec, b"\0" * 17, 7, 3, b"\0" * 5)


def frame(wire_type, data, sec, usec, **kw):
    return header(len(data), wire_type, sec, usec, **kw) + data + TRAILER


def track(*names, wire=None, size=(320, 240), fps=25):
    """The fixtures' frames merged by time: [(ms, wire type, bytes, width, height, fps)]."""
    out = []
    for name in names:
        for ftype, ms, data in framefile.read(os.path.join(FIXTURES, name + ".frames")):
            w = (wire or {}).get(ftype, WIRE[ftype])
            video = w in VIDEO_WIRE
            out.append((ms, w, data, size[0] if video else 0, size[1] if video else 0, fps if video else 0))
    out.sort(key=lambda f: (f[0], f[1] not in VIDEO_WIRE))
    return out


def loop_length_ms(frames):
    # Both fixtures cover 2 s; a track repeats after its last frame's slot.
    last = max(f[0] for f in frames)
    return last + 40 if last % 40 == 0 else last + 20


class KolvaCamera(TcpFixture):
    """response: key of RESPONSES, or None (never answers); stream: the N of the path.
    frames: a track(); loop: repeat it; limit: frames per connection, then silence (the stall).
    chunk: None (one write per frame) or "random".
    jumps: [(frame index, seconds)]: from that frame on the camera clock is moved by seconds more.
    inject: {frame index: bytes} sent before that frame.
    """

    def __init__(self, frames=(), user="admin", password="secret", stream=0, response="ok", loop=True,
                 limit=None, chunk=None, jumps=(), inject=None, base_sec=None, seed=1):
        self.frames = list(frames)
        self.user, self.password, self.stream = user, password, stream
        self.response, self.loop, self.limit, self.chunk = response, loop, limit, chunk
        self.jumps = dict(jumps)
        self.inject = dict(inject or {})
        self.base_sec = int(time.time()) - 1000 if base_sec is None else base_sec
        self.rng = random.Random(seed)
        self.requests, self.errors, self.sent = [], [], []
        super().__init__()

    def expected_request(self):
        basic = base64.b64encode(("%s:%s" % (self.user, self.password)).encode()).decode()
        return ("GET /PSIA/Custom/Brevantis/liveStream/%d HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n"
                "Authorization: Basic %s\r\nUser-Agent: %s\r\n\r\n" % (self.stream, basic, AGENT))

    def serve(self, c):
        got = self.read_head(c)
        if got is None:
            return
        text = got[0].decode(errors="replace")
        with self.lock:
            self.requests.append(text)
        if text != self.expected_request():
            with self.lock:
                self.errors.append(text)
            c.sendall(b"HTTP/1.1 400 Bad Request\r\n\r\n")
            return
        if self.response is None:
            while self.running and c.recv(4096):
                pass
            return
        c.sendall(RESPONSES[self.response].encode())
        if self.response != "ok":
            return
        self._play(c)
        while self.running and c.recv(4096):
            pass  # stalled: the connection stays open until the client ends it

    def _write(self, c, data):
        if self.chunk != "random":
            c.sendall(data)
            return
        i = 0
        while i < len(data):
            n = self.rng.randint(1, 3000)
            c.sendall(data[i:i + n])
            i += n

    def _play(self, c):
        if not self.frames:
            return
        period = loop_length_ms(self.frames)
        start = time.monotonic()
        shift = 0
        n = 0
        while self.running:
            lap, k = divmod(n, len(self.frames))
            if lap and not self.loop:
                return
            if self.limit is not None and n >= self.limit:
                return
            ms, wire, data, w, h, fps = self.frames[k]
            ms += lap * period
            delay = start + ms / 1000.0 - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            shift += self.jumps.get(n, 0)
            if n in self.inject:
                self._write(c, self.inject[n])
            sec = self.base_sec + ms // 1000 + shift
            usec = (ms % 1000) * 1000
            self._write(c, frame(wire, data, sec, usec, width=w, height=h, fps=fps))
            with self.lock:
                self.sent.append((n, wire, data, sec, usec))
                # Only the recent frames are kept: a long run stays small.
                if len(self.sent) > 4000:
                    del self.sent[:1000]
            n += 1


def main(argv):
    path = argv[argv.index("--frames") + 1]
    size = tuple(int(x) for x in (argv[argv.index("--size") + 1] if "--size" in argv else "1920x1080").split("x"))
    frames = []
    for ftype, ms, data in framefile.read(path):
        video = ftype != 16
        frames.append((ms, WIRE[ftype], data, size[0] if video else 0, size[1] if video else 0, 25 if video else 0))
    cam = KolvaCamera(frames, user=argv[argv.index("--user") + 1] if "--user" in argv else "admin",
                      password=argv[argv.index("--password") + 1] if "--password" in argv else "secret")
    print("PORT %d" % cam.port, flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        cam.close()


if __name__ == "__main__":
    main(sys.argv)
