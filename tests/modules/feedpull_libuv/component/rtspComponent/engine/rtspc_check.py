"""Running rtspc_probe in a private system and checking what it delivered:
the frame notices on the (fake) bus, the blocks in the private frame ring,
and the raw files, decoded by ffmpeg.

    run = ProbeRun(url, "TCP", seconds=60, user=..., password=...)
    run.finish_when(lambda video, audio: video >= 10)   # or run.wait() for its time limit
    check_delivery(testcase, run, "h264")
"""
import ctypes
import os
import signal
import struct
import subprocess
import time

import zurenv
import zurwire as w

MODULE_FDPL = 32
MODULE_MAIN = 1
FDPL_MAIN_VIDEO_RECEIVED = 2
FDPL_MAIN_AUDIO_RECEIVED = 3
RTSPC_SHM_MARKER = 0x517A524D
RTSPC_STREAM_MSG_MARKER = 0x517A534D
NOTICE = struct.Struct("<IIBBBIIHHIHHIHB3s")
assert NOTICE.size == 41
FIELDS = ("magic", "ch", "frameType", "dual", "flag", "dataSize", "dataOffset", "videoWidth", "videoHeight",
          "sec", "msec", "frameMark", "src_sec", "src_msec", "framerate", "reverse")
CODEC_MIB, RTSPC_MIB = 1, 16
EXT = {"h264": "h264", "h265": "h265", "jpeg": "mjpeg", "mpeg4": "m4v"}
FFMPEG_FORMAT = {"h264": "h264", "h265": "hevc", "jpeg": "mjpeg", "mpeg4": "m4v"}
INTRA = {0, 4, 6, 8}
FRAME_TYPES = {"h264": {6, 7}, "h265": {8, 9}, "jpeg": {2}, "mpeg4": {4, 5}}


def device_info():
    names = ("CODEC_SIZE", "RTSPC_SIZE", "FS_SIZE", "PLAYBACK_SIZE", "SEARCH_SIZE", "REMOTE_SIZE")
    sizes = (CODEC_MIB, RTSPC_MIB, 0, 0, 0, 0)
    shm = "".join("<%s>%d</%s>" % (n, v, n) for n, v in zip(names, sizes))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<DEVICE_INFO>\n<MODEL_NAME>TEST</MODEL_NAME>\n'
            "<NUM_STREAM>2</NUM_STREAM>\n<RAM>\n<NUM_BANK>1</NUM_BANK>\n<SHM_BUFFER>%s</SHM_BUFFER>\n</RAM>\n"
            "</DEVICE_INFO>\n" % shm)


class Notice:
    def __init__(self, payload, msg_id):
        self.msg_id = msg_id
        self.raw = payload
        for k, v in zip(FIELDS, NOTICE.unpack(payload)):
            setattr(self, k, v)

    def __repr__(self):
        return "Notice(%s)" % ", ".join("%s=%r" % (k, getattr(self, k)) for k in FIELDS[:-1])


def read_segment(key, offset, size):
    """Bytes of a SysV segment (attached read-only, detached again)."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.shmget.restype = ctypes.c_int
    libc.shmat.restype = ctypes.c_void_p
    libc.shmat.argtypes = (ctypes.c_int, ctypes.c_void_p, ctypes.c_int)
    libc.shmdt.argtypes = (ctypes.c_void_p,)
    sid = libc.shmget(key, 0, 0)
    if sid < 0:
        raise OSError(ctypes.get_errno(), "shmget %d" % key)
    addr = libc.shmat(sid, None, 0o10000)  # SHM_RDONLY
    if addr in (None, ctypes.c_void_p(-1).value):
        raise OSError(ctypes.get_errno(), "shmat %d" % key)
    try:
        return ctypes.string_at(addr + offset, size)
    finally:
        libc.shmdt(addr)


class ProbeRun:
    """One rtspc_probe run in its own private system with a fake bus daemon."""

    def __init__(self, url, connect_type, seconds=3, user=None, password=None, eid=7, stream=0, extra=(),
                 clock_file=False, namespace_ok=True):
        self.env = zurenv.PrivateSystem()
        with open(self.env.path("/zur/DeviceInfo.xml"), "w") as f:
            f.write(device_info())
        self.bus = w.FakeBusDaemon(self.env.path("/tmp/simple_bus.sock"))
        self.out = os.path.join(self.env.root, "out")
        self.eid, self.stream, self.url = eid, stream, url
        environ = dict(self.env.environ)
        if user is not None:
            environ["RTSPC_PROBE_USER"] = user
        if password is not None:
            environ["RTSPC_PROBE_PASSWORD"] = password
        self.clock_file = None
        if clock_file:
            self.clock_file = os.path.join(self.env.root, "clock_offset")
            with open(self.clock_file, "w") as f:
                f.write("0")
            environ["ZUR_CLOCK_OFFSET_FILE"] = self.clock_file
        args = ["-b", "-m", "-t", connect_type, "-s", str(seconds), "-o", self.out, "-e", str(eid), "-n",
                str(stream), "-d", "2"] + list(extra) + [url]
        self.proc = self.env.spawn("rtspc_probe", *args, env=environ)
        self.rc = None

    def advance_clock(self, seconds):
        """Moves the probe's clock forward (total offset grows by seconds)."""
        with open(self.clock_file) as f:
            cur = int(f.read() or "0")
        tmp = self.clock_file + ".new"
        with open(tmp, "w") as f:
            f.write(str(cur + int(seconds * 1000)))
        os.replace(tmp, self.clock_file)

    def wait_output(self, needle, timeout=30):
        return self.env.wait_for_output(self.proc, needle, timeout)

    def wait(self, timeout=60):
        self.rc = self.proc.wait(timeout)
        return self.rc

    def output(self):
        return self.env.output(self.proc)

    def finish_when(self, pred, timeout=60):
        """Ends the run as its time limit would (status 0 when the stream
        plays) once pred(video, audio) holds for the frame notices on the bus
        so far, or returns when the probe ended by itself; the exit status."""
        ids = (FDPL_MAIN_VIDEO_RECEIVED, FDPL_MAIN_AUDIO_RECEIVED)
        deadline = time.monotonic() + timeout
        with self.bus.cond:
            while self.proc.poll() is None and time.monotonic() < deadline:
                counts = [sum(1 for _, m in self.bus.messages if m.msg_id == i) for i in ids]
                if pred(*counts):
                    break
                self.bus.cond.wait(0.1)
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
        return self.wait(timeout)

    def notices(self, timeout=5.0):
        """The frame notices the probe sent on the bus, in order."""
        want = None
        path = os.path.join(self.out, "notices.txt")
        if os.path.exists(path):
            with open(path) as f:
                want = sum(1 for _ in f)
        deadline = time.monotonic() + timeout
        while True:
            with self.bus.cond:
                msgs = [m for _, m in self.bus.messages
                        if m.msg_id in (FDPL_MAIN_VIDEO_RECEIVED, FDPL_MAIN_AUDIO_RECEIVED)]
            if want is None or len(msgs) >= want or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        return msgs

    def file(self, name):
        path = os.path.join(self.out, name)
        if not os.path.exists(path):
            return b""
        with open(path, "rb") as f:
            return f.read()

    def ring(self, offset, size):
        area = CODEC_MIB << 20
        return read_segment(zurenv.SHM_BUFFER_KEY + self.env.key_offset, area + offset, size)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.bus.close()
        self.env.close()


def ffmpeg_errors(path, fmt, extra=()):
    p = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", *extra, "-f", fmt, "-i", path, "-f", "null", "-"],
                       capture_output=True, text=True, timeout=120)
    return p.returncode, p.stderr.strip()


def ffprobe_video(path, fmt):
    p = subprocess.run(["ffprobe", "-v", "error", "-f", fmt, "-count_frames", "-select_streams", "v:0",
                        "-show_entries", "stream=width,height,nb_read_frames", "-of", "csv=p=0", path],
                       capture_output=True, text=True, timeout=120)
    parts = p.stdout.strip().split(",")
    if len(parts) < 3:
        return None
    return int(parts[0]), int(parts[1]), int(parts[2])


def check_delivery(tc, run, codec, size=(320, 240), min_video=5, min_audio=5, audio=True):
    """Everything one probe run delivered is consistent and decodes."""
    out = run.output()
    tc.assertEqual(run.rc, 0, out[-3000:])
    # Credentials never show on the console.
    tc.assertNotIn("s3cr:t", out)
    msgs = run.notices()
    lines = run.file("notices.txt").decode().splitlines()
    tc.assertEqual(len(msgs), len(lines), "every notice reached the bus")
    video, audio_blocks = [], []
    now = time.time()
    last_mark = 0
    for m in msgs:
        tc.assertEqual((m.src, m.dst), (MODULE_FDPL, MODULE_MAIN))
        tc.assertEqual(m.data_len, 41)
        n = Notice(m.payload, m.msg_id)
        tc.assertEqual(n.magic, RTSPC_STREAM_MSG_MARKER)
        tc.assertEqual((n.ch, n.dual, n.flag, n.reverse), (run.eid, run.stream, 0, b"\0\0\0"))
        tc.assertEqual(n.dataOffset % 8, 0)
        tc.assertGreater(n.dataSize, 4)
        tc.assertLess(abs(n.sec - now), 120, "presentation time is wall-clock time")
        tc.assertLess(n.msec, 1000)
        tc.assertEqual((n.src_sec, n.src_msec), (n.sec, n.msec))
        block = run.ring(n.dataOffset, n.dataSize)
        tc.assertEqual(struct.unpack_from("<I", block)[0], RTSPC_SHM_MARKER)
        if m.msg_id == FDPL_MAIN_VIDEO_RECEIVED:
            tc.assertIn(n.frameType, FRAME_TYPES[codec], n)
            if n.frameType in INTRA:
                tc.assertEqual(n.frameMark, last_mark + 1, "intra frames are counted")
            else:
                tc.assertEqual(n.frameMark, last_mark)
            last_mark = n.frameMark
            if codec != "mpeg4":
                tc.assertEqual((n.videoWidth, n.videoHeight), size)
            video.append(block[4:])
        else:
            tc.assertEqual((n.frameType, n.videoWidth, n.videoHeight, n.frameMark, n.framerate), (16, 0, 0, 0, 0))
            audio_blocks.append(block[4:])
    tc.assertGreaterEqual(len(video), min_video, out[-2000:])
    name = "video." + EXT[codec]
    tc.assertEqual(b"".join(video), run.file(name), "the ring holds exactly the frames delivered")
    path = os.path.join(run.out, name)
    rc, err = ffmpeg_errors(path, FFMPEG_FORMAT[codec])
    tc.assertEqual((rc, err), (0, ""), "ffmpeg decodes %s" % name)
    info = ffprobe_video(path, FFMPEG_FORMAT[codec])
    tc.assertIsNotNone(info)
    tc.assertEqual(info[:2], size)
    tc.assertGreaterEqual(info[2], 3)
    if audio:
        tc.assertGreaterEqual(len(audio_blocks), min_audio)
        tc.assertEqual(b"".join(audio_blocks), run.file("audio.ulaw"))
        rc, err = ffmpeg_errors(os.path.join(run.out, "audio.ulaw"), "mulaw", ("-ar", "8000", "-ac", "1"))
        tc.assertEqual((rc, err), (0, ""))
    return video, audio_blocks
