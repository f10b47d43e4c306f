"""A mobile recorder for the tests: writes the live stream (packets in HTTP
chunks) or the playback stream (video headers, pieces, audio, metadata) of
the RTSP server tests' recorded frames on a socket, in real time, with a
mode per fault. The packet builders mirror travik_build.h.

    rec = Recorder(sock, "live", channels=(0, 1), mode="faults")
    rec.start(); ... rec.stop()

Live modes: good; faults (a chunk with a wrong magic, a frame on channel
40, a chunk that ends inside a header and odd chunk heads between the good
chunks). Playback modes: good (garbage before the first header, frames in
three pieces, two audio blocks a frame, a GPS and a g-sensor record a
second); oversize (one frame whose pieces pass 2 MiB, then good frames);
bad_audio_len (audio_len 6001 after a second of good packets).

As a program, from the checkout's top folder: travik_recorder.py --corpus
DIR writes the seed inputs of the fuzz targets fuzz_travik_live and
fuzz_travik_playback into DIR/<target>/.
"""
import heapq
import os
import struct
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "..", "liveserve_libuv")
sys.path.insert(0, FIXTURES)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "module"))
import framefile  # noqa: E402
import handover  # noqa: E402
from lvsvharness import Feeder  # noqa: E402

MAGIC = 0x52A7A752
H264I, H264P, G711 = 6, 7, 16
META_GPS, META_GS, META_MOTION = 0x02, 0x04, 0x01


def fixture(name):
    return framefile.read(os.path.join(FIXTURES, "fixtures", name + ".frames"))


# ---- live packets ----------------------------------------------------------------------

def live_video(ch, stream, ftype, sec, msec, data, width=320, height=240, magic=MAGIC):
    return (struct.pack(">IBI", magic, 1, 23) +
            struct.pack(">IIIHHHBBBBB", sec, msec, len(data), width, height, 0, ch, stream, 0, ftype, 0) + data)


def live_audio(ch, sec, msec, data):
    return struct.pack(">IBI", MAGIC, 2, 14) + struct.pack(">IIIBB", sec, msec, len(data), 0, ch) + data


def chunk(payload):
    return b"%x\r\n" % len(payload) + payload + b"\r\n"


# ---- playback packets --------------------------------------------------------------------

def pb_header(flag, audio_len, meta_len, video_len):
    return struct.pack(">BBHHI", flag, 0, audio_len, meta_len, video_len)


def pb_video(ch, ftype, sec, msec, data, pieces=3, width=320, height=240):
    out = pb_header(0x80, 0, 0, 32) + struct.pack(">BBHIIhBBHHIIB3x", ch, ftype, msec, sec, 0, 0, 0, 0, width,
                                                  height, len(data), 0, 0)
    step = max(1, -(-len(data) // pieces))
    for at in range(0, len(data), step):
        piece = data[at:at + step]
        out += pb_header(0x40 if at + step >= len(data) else 0, 0, 0, len(piece)) + piece
    return out


def pb_audio(ch, data):
    return pb_header(0, len(data) + 2, 0, 0) + bytes([ch, 0]) + data


def pb_meta(mtype, ch, record):
    return pb_header(0, 0, len(record) + 2, 0) + bytes([mtype, ch]) + record


def gps(base):
    return struct.pack("<IIIIHHHBBBBBBB3x", *[(base + i) & (0xFF if i >= 8 else 0xFFFF if i >= 5 else 0xFFFFFFFF)
                                              for i in range(1, 15)])


def gsensor(x, xd, y, yd, z, zd):
    return bytes([x, xd, y, yd, z, zd])


# ---- the recorder --------------------------------------------------------------------------

class Recorder(threading.Thread):
    """Writes one stream on sock until stop() or an error of the socket."""

    def __init__(self, sock, kind, channels=(0,), mode="good", src_sec=1600000000, video="h264_320x240",
                 audio="pcmu_8000"):
        super().__init__(daemon=True)
        self.sock, self.kind, self.channels, self.mode = sock, kind, tuple(channels), mode
        self.src_sec = src_sec
        self.video, self.audio = fixture(video), fixture(audio)
        self.running = True
        self.sent_frames = 0
        self.error = None

    def stop(self):
        self.running = False
        self.join(5)

    def _packets(self, due, kind, ftype, data, n):
        """The bytes of one timeline event (kind 0 video, 1 audio)."""
        sec, msec = self.src_sec + due // 1000, due % 1000
        out = b""
        if self.kind == "live":
            for ch in self.channels:
                if kind == 0:
                    out += chunk(live_video(ch, 0, ftype, sec, msec, data))
                else:
                    out += chunk(live_audio(ch, sec, msec, data))
            if self.mode == "faults" and kind == 0 and n % 10 == 5:
                out += chunk(live_video(0, 0, ftype, sec, msec, data, magic=MAGIC + 1))
                out += chunk(live_video(40, 0, ftype, sec, msec, data))
                out += chunk(live_video(0, 0, ftype, sec, msec, b"")[:20])
                out += b"zz\r\n" + b"1;ext=1\r\nQ\r\n"
            return out
        for ch in self.channels:
            if kind == 0:
                out += pb_video(ch, ftype, sec, msec, data)
                if due % 1000 == 0:
                    out += pb_meta(META_GPS, ch, gps(sec)) + pb_meta(META_GS, ch, gsensor(1, 0, 2, 1, 3, 0))
            else:
                out += pb_audio(ch, data)
        if self.mode == "oversize" and n == 10:
            piece = b"\0" * (1 << 20)
            big = pb_header(0x80, 0, 0, 32) + pb_video(self.channels[0], H264P, sec, msec, b"", 1)[10:42]
            for i in range(3):
                big += pb_header(0x40 if i == 2 else 0, 0, 0, len(piece)) + piece
            out = big + out
        if self.mode == "bad_audio_len" and n == 75:
            out += pb_header(0, 6001, 0, 0)
        return out

    def run(self):
        try:
            if self.kind == "playback":
                self.sock.sendall(b"garbage before the first header \x80\x00")
            # Video before the audio of the same time: a playback block takes
            # the time of the video frame before it.
            events = heapq.merge(Feeder._timeline(self.video, 40, 0), Feeder._timeline(self.audio, 20, 1),
                                 key=lambda e: (e[0], e[1]))
            start = time.monotonic()
            for n, (due, kind, ftype, data) in enumerate(events):
                delay = start + due / 1000.0 - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                if not self.running:
                    return
                self.sock.sendall(self._packets(due, kind, ftype, data, n))
                if kind == 0:
                    self.sent_frames += 1
        except OSError as e:
            self.error = e


def start(case, path, text, kind, **kw):
    """Hands a fresh connection over on path with text and starts a recorder
    on its other end, both ended with the test case; (recorder, its socket)."""
    mine, peer = handover.tcp_pair()
    handover.hand_over(path, text, mine)
    rec = Recorder(peer, kind, **kw)
    rec.start()
    case.addCleanup(peer.close)
    case.addCleanup(rec.stop)
    return rec, peer


# ---- fuzz seeds ------------------------------------------------------------------------------

def seeds():
    """{target: {name: bytes}}: 4 bytes choosing the reads' sizes, then a stream."""
    video, audio = fixture("h264_320x240")[:4], fixture("pcmu_8000")[:4]
    live = b"".join(chunk(live_video(i % 3, i % 2, t, 1600000000, 40 * i, d)) for i, (t, _, d) in enumerate(video))
    live += b"".join(chunk(live_audio(1, 1600000000, 20 * i, d)) for i, (_, _, d) in enumerate(audio))
    faults = (chunk(live_video(0, 0, 6, 1, 0, b"x" * 50, magic=MAGIC + 1)) + chunk(live_video(40, 3, 6, 1, 0, b"y")) +
              chunk(live_video(0, 0, 6, 1, 0, b"")[:20]) + b"200001\r\nzz\r\n1a;x=1\r\n" + b"q" * 26 + b"\r\n0\r\n\r\n")
    pb = b"junk\x80" + b"".join(pb_video(i % 2, t, 1650000000, 40 * i, d) + pb_audio(i % 2, audio[0][2])
                                 for i, (t, _, d) in enumerate(video))
    pb += pb_meta(META_GPS, 0, gps(5)) + pb_meta(META_GS, 1, gsensor(1, 2, 3, 4, 5, 6))
    pb += pb_meta(META_MOTION, 0, bytes([20, 10, 0, 0]) + b"\0" * 64) + pb_meta(META_GPS, 0, gps(6)[:10])
    pb_bad = pb_video(200, 6, 1, 0, b"z" * 30) + pb_audio(40, b"a" * 20) + pb_header(0, 1, 0, 0) + b"x"
    return {
        "fuzz_travik_live": {"stream": b"\x01\x00\x00\x00" + live, "stream_bytewise": b"\x00\x00\x00\x00" + live,
                             "faults": b"\x07\x00\x00\x00" + faults},
        "fuzz_travik_playback": {"stream": b"\x03\x00\x00\x00" + pb, "bad": b"\x09\x00\x00\x00" + pb_bad},
    }


def write_corpus(folder):
    for target, files in seeds().items():
        d = os.path.join(folder, target)
        os.makedirs(d, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--corpus":
        write_corpus(sys.argv[2])
    else:
        sys.exit("usage: travik_recorder.py --corpus DIR")
