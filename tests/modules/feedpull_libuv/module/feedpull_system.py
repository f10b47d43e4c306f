"""A private system around mod_feedpull for end-to-end tests and the
benchmark: the real bus daemon vorx in direct mode, main_standin with a
scenario, mod_feedpull, gst-rtsp-server cameras, and raw bus clients that
stand for the RTSP server module (8), the camera-control module (11) and the
diagnostics module (20).

    with FeedpullSystem() as s:
        cam = s.camera()                      # a camera_server.py process
        s.write_scenario(s.camera_lines(7, cam.port))
        s.start()                             # vorx, modules 8/11/20, standin, mod_feedpull
        n = s.lvsv.recv_until(lambda m: m.msg_id == 0x2003)
"""
import ctypes
import os
import signal
import struct
import time

import zurenv
import zurwire as w

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1 << 20

RTSPC_SHM_MARKER = 0x517A524D
RTSPC_STREAM_MSG_MARKER = 0x517A534D
NOTICE = struct.Struct("<IIBBBIIHHIHHIHB3s")  # RTSPC_STREAM_DATA, 41 bytes
assert NOTICE.size == 41

MAIN_LVSV_VIDEO_DATA = 0x2003
MAIN_LVSV_AUDIO_DATA = 0x2004
MAIN_LVSV_SET_STREAM_STATUS = 0x3003
MAIN_NVC_UPDATE_CAM_CONNECT_STATUS = 0x0803
MAIN_DIAG_REMAIN_ALIVE = 0x4001
DIAG_MAIN_ALIVE_QUERY = 0x4001
MAIN_FDPL_SET_VIDEO_INPUT_CONFIG = 0x2101
MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG = 0x2102

CODEC_MIB, RTSPC_MIB = 1, 8


def device_info(num_stream=2, codec_mib=CODEC_MIB, rtspc_mib=RTSPC_MIB):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<DEVICE_INFO>\n<MODEL_NAME>TEST</MODEL_NAME>\n'
            "<NUM_STREAM>%d</NUM_STREAM>\n<RAM>\n<NUM_BANK>1</NUM_BANK>\n<SHM_BUFFER>"
            "<CODEC_SIZE>%d</CODEC_SIZE><RTSPC_SIZE>%d</RTSPC_SIZE><FS_SIZE>0</FS_SIZE>"
            "<PLAYBACK_SIZE>0</PLAYBACK_SIZE><SEARCH_SIZE>0</SEARCH_SIZE><REMOTE_SIZE>1</REMOTE_SIZE>"
            "</SHM_BUFFER>\n</RAM>\n</DEVICE_INFO>\n" % (num_stream, codec_mib, rtspc_mib))


def have_rtsp_server():
    """Whether gst-rtsp-server's Python bindings are there (the cameras of these tests)."""
    try:
        import gi
        gi.require_version("GstRtspServer", "1.0")
        from gi.repository import GstRtspServer  # noqa: F401
        return True
    except (ImportError, ValueError):
        return False


def wait_until(pred, timeout):
    """True once pred() holds, polling until timeout seconds have passed."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if pred():
            return True
        time.sleep(0.05)
    return pred()


def parse_notice(payload):
    f = NOTICE.unpack(payload)
    keys = ("magic", "ch", "frameType", "dual", "flag", "dataSize", "dataOffset", "videoWidth", "videoHeight",
            "sec", "msec", "frameMark", "src_sec", "src_msec", "framerate", "reverse")
    return dict(zip(keys, f))


class SharedArea:
    """The raw data buffer (key 5002 + offset), read-only."""

    def __init__(self, key):
        libc = ctypes.CDLL(None, use_errno=True)
        libc.shmget.restype = ctypes.c_int
        libc.shmat.restype = ctypes.c_void_p
        libc.shmat.argtypes = (ctypes.c_int, ctypes.c_void_p, ctypes.c_int)
        libc.shmdt.argtypes = (ctypes.c_void_p,)
        self.libc = libc
        shmid = libc.shmget(key, 0, 0)
        if shmid < 0:
            raise OSError(ctypes.get_errno(), "shmget")
        addr = libc.shmat(shmid, None, 0o10000)  # SHM_RDONLY
        if addr in (None, ctypes.c_void_p(-1).value):
            raise OSError(ctypes.get_errno(), "shmat")
        self.addr = addr

    def read(self, offset, n):
        return ctypes.string_at(self.addr + offset, n)

    def close(self):
        if self.addr:
            self.libc.shmdt(ctypes.c_void_p(self.addr))
            self.addr = None


class Camera:
    def __init__(self, env, port=0, extra=()):
        self.env = env
        self.proc = env.spawn("/usr/bin/python3", os.path.join(HERE, "camera_server.py"), "--port", str(port),
                              *extra)
        deadline = time.monotonic() + 30
        self.port = None
        while time.monotonic() < deadline and self.port is None:
            for line in env.output(self.proc).splitlines():
                if line.startswith("PORT "):
                    self.port = int(line.split()[1])
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        if self.port is None:
            raise RuntimeError("camera did not start: " + env.output(self.proc))

    def url(self, mount="/cam"):
        return "rtsp://127.0.0.1:%d%s" % (self.port, mount)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(10)


class FeedpullSystem:
    def __init__(self, num_stream=2, rtspc_mib=RTSPC_MIB):
        self.env = zurenv.PrivateSystem()
        with open(self.env.path("/zur/DeviceInfo.xml"), "w") as f:
            f.write(device_info(num_stream, rtspc_mib=rtspc_mib))
        self.scenario = self.env.path("/zur/scenario.txt")
        self.offset_file = self.env.path("/tmp/clock_offset_ms")
        self.offset_ms = 0
        with open(self.offset_file, "w") as f:
            f.write("0\n")
        self.clients = []
        self.vorx = self.standin = self.fdpl = self.liveserve = None
        self.lvsv = self.nvc = self.diag = None
        self.area = None

    # ---- set-up -------------------------------------------------------------

    def camera(self, port=0, extra=()):
        return Camera(self.env, port, extra)

    @staticmethod
    def camera_lines(eid, url, streams=((0, "TCP"),), enabled=1, credentials=""):
        lines = ["camera eid=%d address=127.0.0.1 %s" % (eid, credentials)]
        for stream, kind in streams:
            lines.append("stream eid=%d stream=%d type=%s enabled=%d url=%s" % (eid, stream, kind, enabled, url))
            lines.append("stream_status eid=%d stream=%d" % (eid, stream))
        return lines

    def write_scenario(self, lines):
        with open(self.scenario, "w") as f:
            f.write("\n".join(lines) + "\n")

    def bus_client(self, module_id, name):
        c = w.connect_bus(self.env.path("/tmp/simple_bus.sock"))
        c.register(module_id, name)
        self.clients.append(c)
        return c

    def start(self, standin_args=("-q",), fdpl_args=("-d", "2"), liveserve=False):
        """liveserve: the real mod_liveserve is module 8, else a raw client (self.lvsv)."""
        self.vorx = self.env.spawn("vorx", "-d", "2")
        if not self.env.wait_for_listener("/tmp/simple_bus.sock", 10):
            raise RuntimeError("vorx did not listen: " + self.env.output(self.vorx))
        if liveserve:
            self.liveserve = self.env.spawn("mod_liveserve", "-d", "3")
        else:
            self.lvsv = self.bus_client(8, "LVSV")
        self.nvc = self.bus_client(11, "NVC")
        self.diag = self.bus_client(20, "MOD_DIAG")
        self.standin = self.env.spawn("main_standin", *standin_args, self.scenario)
        if not self.env.wait_for_output(self.standin, "registered as module 1", 10):
            raise RuntimeError("standin did not register: " + self.env.output(self.standin))
        environ = dict(self.env.environ)
        environ["ZUR_CLOCK_OFFSET_FILE"] = self.offset_file
        self.fdpl = self.env.spawn("mod_feedpull", *fdpl_args, env=environ)
        if not self.env.wait_for_output(self.standin, "restart notice mod_feedpull", 20):
            raise RuntimeError("mod_feedpull did not start: " + self.env.output(self.fdpl))
        self.area = SharedArea(zurenv.SHM_BUFFER_KEY + self.env.key_offset)

    def reload_scenario(self, lines):
        self.write_scenario(lines)
        os.kill(self.standin.pid, signal.SIGHUP)

    def advance_clock(self, seconds):
        """Moves mod_feedpull's clock forward (taken on its next main tick)."""
        self.offset_ms += int(seconds * 1000)
        tmp = self.offset_file + ".new"
        with open(tmp, "w") as f:
            f.write("%d\n" % self.offset_ms)
        os.rename(tmp, self.offset_file)

    # ---- observing ---------------------------------------------------------------

    def fdpl_output(self):
        return self.env.output(self.fdpl)

    def standin_output(self):
        return self.env.output(self.standin)

    def wait_fdpl(self, needle, timeout=30.0, after=0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.fdpl_output().find(needle, after) >= 0:
                return True
            if self.fdpl.poll() is not None:
                break
            time.sleep(0.05)
        return self.fdpl_output().find(needle, after) >= 0

    def frame(self, notice):
        """The frame bytes of a notice, checked against its block's marker."""
        start = CODEC_MIB * MIB + notice["dataOffset"]
        block = self.area.read(start, notice["dataSize"])
        marker = struct.unpack_from("<I", block, 0)[0]
        return marker, block[4:]

    def drain(self, client, seconds):
        """Every message the client gets within seconds."""
        out = []
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return out
            m = client.recv(left)
            if m is None:
                return out
            out.append(m)

    def close(self):
        for c in self.clients:
            c.close()
        if self.area:
            self.area.close()
        self.env.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
