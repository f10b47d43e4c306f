"""Module 11 as a process for Python tests: the bus records it takes and
sends, and a private system with vorx, the module and a raw bus client
registered as MODULE_MAIN.

    with CamctlSystem() as s:               # vorx, mod_camctl.x86 -d 4, module 1
        s.send(SET_VIDEO_INPUT_CONFIG, camera("127.0.0.2", model="Onvif"))
        m = s.recv(lambda m: m.msg_id == GET_VIDEO_CONFIGS_ACK)
        s.wait_output("taskCmd: 1")
"""

import os
import socket
import struct
import sys
import time

import zurenv
import zurwire as w

sys.path.insert(0, os.path.join(zurenv.source_dir(), "tests", "modules", "simplebus_libuv"))
sys.path.insert(0, os.path.join(zurenv.source_dir(), "tests", "framework"))
from vorxproc import VorxProcess, write_file  # noqa: E402
from test_modcommon import device_info  # noqa: E402
from test_modcommon_thread import wait_until  # noqa: E402,F401

NVC = 11
SANITIZER_MARKS = ("AddressSanitizer", "ThreadSanitizer", "LeakSanitizer", "runtime error:")

# MAIN_NVC_* requests.
DISCOVERY = 0x0101
GET_STREAM_URI = 0x0201
GET_VIDEO_OPTIONS = 0x0202
GET_VIDEO_CONFIGS = 0x0203
GET_COLOR_CONFIGS = 0x0204
GET_AUDIO_CONFIGS = 0x0205
SET_COLOR_CONFIGS = 0x0207
GET_STREAM_URI_EXT = 0x0211
GET_VIDEO_OPTIONS_EXT = 0x0212
GET_VIDEO_CONFIGS_EXT = 0x0213
SET_VIDEO_CONFIGS_EXT = 0x0214
PTZ_ACTION = 0x0501
UPDATE_NET_STATUS = 0x0801
UPDATE_CAM_CONNECT_STATUS = 0x0803
SET_VIDEO_CONFIGS = 0x0901
SET_VIDEO_INPUT_CONFIG = 0x0B01
SET_MOTION_DETECTION = 0x0B03
ALIVE_QUERY = 0x4001

# NVC_MAIN_* messages.
DISCOVERY_ACK = 0x1001
DISCOVERY_PROCESS_ACK = 0x1002
GET_STREAM_URI_ACK = 0x2001
GET_VIDEO_OPTIONS_ACK = 0x2002
GET_VIDEO_CONFIGS_ACK = 0x2003
GET_COLOR_CONFIGS_ACK = 0x2004
GET_AUDIO_CONFIGS_ACK = 0x2005
GET_STREAM_URI_EXT_ACK = 0x2101
GET_VIDEO_OPTIONS_EXT_ACK = 0x2102
GET_VIDEO_CONFIGS_EXT_ACK = 0x2103
SET_VIDEO_CONFIGS_EXT_ACK = 0x2104
SET_VIDEO_CONFIGS_ACK = 0x3002
SET_COLOR_CONFIGS_ACK = 0x300D
TIMEOUT = 0x4001
REMAIN_ALIVE = 0x9001
GET_VIDEO_INPUT_CONFIG = 0xA001

# Record sizes.
SIZES = {
    "stSET_VIDEO_INPUT": 156, "qzv_VideoInputStreamOptions": 2644, "VIDEO_STREAM_MSG_ENC": 112,
    "qzv_VideoCollorConfigs": 84, "qzv_AudioEncoderConfigs": 76, "qzv_VideoInputStreamOptionsExt": 3764,
    "VIDEO_STREAM_MSG_ENC_EXT": 1956, "PTZ_CMD": 336, "CONNECTION_STATUS": 8, "MOTION_SETTING": 284,
    "CAMERA_URI_INFO": 776, "qzv_discovery_info": 328,
}


def text(s, width):
    b = s.encode() if isinstance(s, str) else s
    return b[:width].ljust(width, b"\0")


def camera(address, user="admin", password="secret", model="Onvif", port=80, input_no=3, brand=""):
    """stSET_VIDEO_INPUT (156 bytes)."""
    if ":" in address:
        ver, addr = 1, socket.inet_pton(socket.AF_INET6, address)
    else:
        ver, addr = 0, socket.inet_aton(address) + bytes(12)
    r = struct.pack("<HBB", input_no, 2, 1) + text(user, 32) + text(password, 32) + text(brand, 32) + \
        text(model, 32) + struct.pack("<HB", port, ver) + addr + struct.pack("<BI", 1, 7)
    assert len(r) == 156
    return r


def with_ip(address, size):
    """A request of size bytes whose leading 64-byte field is the address."""
    return text(address, 64) + bytes(size - 64)


def codec(fps, type_=0, width=1920, height=1080, quality=3):
    """CODEC_MSG_ENC (16 bytes)."""
    return struct.pack("<BBBBIIBBBB", 0, fps, 0, 0, width, height, quality, type_, 0, 0)


def set_video(address, streams):
    """VIDEO_STREAM_MSG_ENC (112): streams is a list of codec() records."""
    body = b"".join(streams).ljust(48, b"\0")
    return text(address, 64) + body


def codec_ext(fps, type_=0, width=1920, height=1080, quality=3, gov=50, bitrate=2048, name=""):
    """CODEC_MSG_ENC_EXT (472 bytes)."""
    r = text(name, 64) + struct.pack("<BBBBIIBB2xII", 0, fps, 0, 0, width, height, quality, type_, gov, bitrate)
    return r + bytes(472 - len(r))


def set_video_ext(address, size, profiles=()):
    """VIDEO_STREAM_MSG_ENC_EXT (1956)."""
    body = b"".join(profiles).ljust(4 * 472, b"\0")
    return text(address, 64) + struct.pack("<i", size) + body


def colour(address, b=50, s=50, c=50, sh=50, hue=0):
    return text(address, 64) + struct.pack("<5i", b, s, c, sh, hue)


def ptz(address, cmd, port=80, user="admin", password="secret", model="Onvif", speed=5, param=0):
    """PTZ_CMD (336 bytes)."""
    r = struct.pack("<4i", 0, cmd, 0, param) + bytes(80) + struct.pack("<3i", port, 0, 0) + text(user, 64) + \
        text(password, 64) + text(address, 64) + text(model, 32) + struct.pack("<B3x", speed)
    assert len(r) == 336
    return r


def motion(address, x1=0, y1=0, x2=20, y2=10, model="Onvif", port=80, user="admin", password="secret",
           sensitivity=5, target=1):
    """MOTION_SETTING (284 bytes)."""
    r = struct.pack("<i", port) + text(user, 64) + text(password, 64) + text(address, 64) + text(model, 64) + \
        struct.pack("<6i", sensitivity, target, x1, y1, x2, y2)
    assert len(r) == 284
    return r


def connect_status(address, is_connect):
    return struct.pack("<i", is_connect) + socket.inet_aton(address)


def uris(payload):
    """The addresses of a CAMERA_URI_INFO (776 bytes): camera, count, three texts."""
    cam, n = struct.unpack_from("<ii", payload)
    return cam, n, [payload[8 + 256 * i:8 + 256 * (i + 1)].split(b"\0")[0].decode() for i in range(3)]


class CamctlSystem:
    """vorx, the module and a bus client as MODULE_MAIN in a private system
    """

    def __init__(self, program="mod_camctl.x86", args=("-d", "4"), environ=None, clock=False):
        self.env = zurenv.PrivateSystem()
        try:
            write_file(self.env.path("/zur/DeviceInfo.xml"), device_info())
            self.vorx = VorxProcess(self.env, "-d", "2")
            self.main = self.vorx.register(1, "MAIN")
            env = dict(self.env.environ)
            env.update(environ or {})
            if clock:
                # The module's clock, moved forward by writing a total offset
                # in milliseconds (advance()).
                self.clock_file = os.path.join(self.env.root, "clock_offset")
                self.clock_ms = 0
                write_file(self.clock_file, "0\n")
                env["ZUR_CLOCK_OFFSET_FILE"] = self.clock_file
            self.proc = self.env.spawn(program, *args, env=env)
            first = self.recv(lambda m: m.msg_id == GET_VIDEO_INPUT_CONFIG, 20)
            if first is None:
                raise AssertionError("module 11 did not ask for its cameras:\n" + self.output())
        except Exception:
            self.env.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self.main.close()
        self.env.close()

    def advance(self, sec):
        """Moves the module's clock forward (CamctlSystem(clock=True))."""
        self.clock_ms += int(sec * 1000)
        write_file(self.clock_file + ".tmp", "%d\n" % self.clock_ms)
        os.replace(self.clock_file + ".tmp", self.clock_file)

    def send(self, msg_id, payload=b""):
        self.main.send(1, NVC, msg_id, payload)

    def recv(self, pred=lambda m: True, timeout=5.0):
        """The next message from module 11 that pred accepts (alive answers
        and other messages before it are dropped), or None."""
        return self.main.recv_until(lambda m: m.src == NVC and pred(m), timeout)

    def silent(self, seconds=1.0, pred=lambda m: m.msg_id != REMAIN_ALIVE):
        """True when module 11 sends nothing pred accepts for that long."""
        return self.recv(pred, seconds) is None

    def output(self):
        return self.env.output(self.proc)

    def mark(self):
        return len(self.output())

    def since(self, mark):
        return self.output()[mark:]

    def wait_output(self, needle, timeout=10.0, start=0):
        return wait_until(lambda: needle in self.output()[start:], timeout)

    def alive(self):
        return self.proc.poll() is None


class RealPaths:
    """A mixin for tests in the namespace runner that run the real programs
    on the real paths (/tmp/simple_bus.sock, /var/log, killall): a work
    folder, the module behind a link in a program folder (sys_vigil starts it
    again from there), each program's console in WORK/NAME.out."""

    def set_up_real_paths(self):
        import shutil
        import tempfile
        self.work = tempfile.mkdtemp(prefix="camctl.", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.procs = {}
        self.addCleanup(self.stop_all)
        self.env = dict(os.environ)
        for k in ("ZUR_ROOT", "ZUR_SHM_KEY_OFFSET", "ZUR_CLOCK_OFFSET_FILE"):
            self.env.pop(k, None)
        shutil.copy(os.path.join(zurenv.source_dir(), "etc", "DeviceInfo.xml"), "/zur/DeviceInfo.xml")
        self.progdir = os.path.join(self.work, "bin")
        os.makedirs(self.progdir)
        os.symlink(zurenv.program("mod_camctl.x86"), os.path.join(self.progdir, "mod_camctl.x86"))

    def spawn(self, name, argv, cwd, extra=None):
        import subprocess
        env = dict(self.env)
        env.update(extra or {})
        out = open(os.path.join(self.work, name + ".out"), "wb")
        p = subprocess.Popen(argv, cwd=cwd, env=env, stdout=out, stderr=out)
        out.close()
        self.procs[name] = p
        return p

    def output(self, name):
        with open(os.path.join(self.work, name + ".out"), "rb") as f:
            return f.read().decode(errors="replace")

    def stop_all(self):
        import signal
        for pid in live_pids("mod_camctl.x86"):
            os.kill(pid, signal.SIGKILL)
        for p in self.procs.values():
            if p.poll() is None:
                p.kill()
            p.wait(timeout=10)

    def diagnostics(self, tail=3000):
        return "\n".join("---- %s\n%s" % (n, self.output(n)[-tail:]) for n in self.procs)

    def start_programs(self, scenario_text, tick_ms, standin_args=()):
        """vorx, sys_vigil (ticks of tick_ms), main_standin with the scenario
        and the module; the module's process IDs."""
        scenario = os.path.join(self.work, "scenario.txt")
        write_file(scenario, scenario_text)
        self.spawn("vorx", [zurenv.program("vorx"), "-d", "2"], self.work)
        self.assertTrue(wait_until(lambda: zurenv.unix_listening("/tmp/simple_bus.sock"), 10), self.diagnostics())
        self.spawn("sys_vigil", [zurenv.program("sys_vigil"), "-d", "3"], self.progdir,
                   {"ZUR_VIGIL_TICK_MS": str(tick_ms)})
        self.spawn("standin", [zurenv.program("main_standin")] + list(standin_args) + [scenario], self.work)
        self.assertTrue(wait_until(lambda: "registered as module 1" in self.output("standin"), 10))
        self.spawn("module", ["./mod_camctl.x86", "-d", "4"], self.progdir)
        pids = wait_until(lambda: live_pids("mod_camctl.x86"), 10)
        self.assertEqual(len(pids), 1, self.diagnostics())
        return pids


def live_pids(comm):
    sys.path.insert(0, os.path.join(zurenv.source_dir(), "tests", "modules", "diagnostic_libuv"))
    from test_vigil_e2e import live_pids as pids
    return pids(comm)
