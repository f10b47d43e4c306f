"""A private system for a Python test: ZUR_ROOT folder and shared-memory key offset.

    with PrivateSystem() as env:
        env.path("/tmp/simple_bus.sock")   # the prefixed path
        env.environ                        # environment for child processes
        p = env.spawn("vorx", "-d", "4")   # a built program with that environment
        env.wait_for_output(p, "registered")
        print(env.output(p))               # everything it printed so far

A spawned program's standard output and error go to a file in the private
root (a pipe nobody reads would stall a module that logs a lot); pass
stdout=subprocess.PIPE to spawn for a pipe instead.
"""

import atexit
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SHM_HEADER_KEY = 200
SHM_BUFFER_KEY = 5002
SKIP = 77


def bin_dir():
    return os.environ.get("ZUR_BIN_DIR", os.path.join(os.getcwd(), "bin"))


def source_dir():
    return os.environ.get("ZUR_SOURCE_DIR", os.getcwd())


def kept_entries(folder):
    """Names in folder that the namespace runner keeps visible: the first
    component of the checkout or build when they live under folder."""
    names = set()
    bindir = os.environ.get("ZUR_BIN_DIR")
    for p in (os.environ.get("ZUR_SOURCE_DIR"), os.path.dirname(bindir) if bindir else None):
        if not p:
            continue
        rel = os.path.relpath(os.path.realpath(p), folder)
        if not rel.startswith(".."):
            names.add(rel.split(os.sep)[0])
    return names


def program(name):
    return os.path.join(bin_dir(), name)


_sanitizers = {}


def sanitizer(prog):
    """"asan" or "tsan" when the built program carries that sanitizer, else None
    (memory bounds do not hold under a sanitizer's shadow and quarantine)."""
    path = os.path.realpath(prog if os.sep in prog else program(prog))
    if path not in _sanitizers:
        with open(path, "rb") as f:
            data = f.read()
        _sanitizers[path] = "asan" if b"__asan_init" in data else "tsan" if b"__tsan_init" in data else None
    return _sanitizers[path]


def wait_until(pred, timeout):
    """pred()'s value once it is true, polled until timeout; its last value otherwise."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        v = pred()
        if v:
            return v
        time.sleep(0.05)
    return pred()


def unix_listening(path):
    """True once a socket bound at path listens. Its file appears at bind, a
    moment before listen: a program that connects in between is refused."""
    with open("/proc/net/unix") as f:
        next(f)
        for line in f:
            # Num RefCount Protocol Flags Type St Inode Path; 0x10000: listening
            parts = line.rstrip("\n").split(None, 7)
            if len(parts) == 8 and parts[7] == path and int(parts[3], 16) & 0x10000:
                return True
    return False


# Exit status of a program whose leak check at SIGTERM found leaks (ASan builds).
LEAKED = 23


def rss_kb(pid):
    """Resident set of a process in kB (VmRSS), None once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


# Key offsets of the systems this process has open. Keys are only unique
# across processes through the pid (live processes never share one), and
# within the process through this table: an offset is never handed out twice
# while its system is open, also when threads make systems at once.
_slots_lock = threading.Lock()
_slots_open = set()
SLOTS_PER_PROCESS = 48


def _claim_slot():
    with _slots_lock:
        for slot in range(SLOTS_PER_PROCESS):
            if slot not in _slots_open:
                _slots_open.add(slot)
                return slot
    raise RuntimeError("more than %d private systems open at once in one process" % SLOTS_PER_PROCESS)


# Systems not closed yet: closed when the interpreter ends, so that a set-up
# that failed before its clean-up was armed leaves no process, folder or
# segment behind (a crash is tests/support/reap's to clean up).
_open_systems = set()


@atexit.register
def _close_open_systems():
    for system in list(_open_systems):
        system.close()


def _slot_offset(slot):
    # Apart from ZurTestEnv's range (0x1000000 + pid * 64) and the demo's
    # (0x20000000 + pid * 4) for any pid: 16 offsets in each of 3 bands, all
    # within int range. Every offset is a multiple of 4, so no system's key
    # 200 + offset is another's 5002 + offset (4802 is not a multiple of 4).
    return 0x40000000 + (slot // 16) * 0x10000000 + os.getpid() * 64 + (slot % 16) * 4


class PrivateSystem:
    def __init__(self, key_offset=None):
        self.root = tempfile.mkdtemp(prefix="zurtest.")
        for d in ("tmp", "var/log", "zur", "dev"):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        self._slot = None
        if key_offset is None:
            self._slot = _claim_slot()
            key_offset = _slot_offset(self._slot)
        self.key_offset = key_offset
        if self._slot is not None:
            # Segments under these keys can only be left by a killed process
            # that had this pid before: they are not this system's.
            self.remove_segments()
        self.environ = dict(os.environ)
        self.environ["ZUR_ROOT"] = self.root
        self.environ["ZUR_SHM_KEY_OFFSET"] = str(key_offset)
        self.procs = []
        _open_systems.add(self)

    def path(self, abs_path):
        return self.root + abs_path

    def spawn(self, prog, *args, **kw):
        """Starts a built program (name in ZUR_BIN_DIR, or a path) in this system."""
        exe = prog if os.sep in prog else program(prog)
        kw.setdefault("env", self.environ)
        log = None
        if "stdout" not in kw:
            log_path = os.path.join(self.root, "%s.%d.out" % (os.path.basename(exe), len(self.procs)))
            log = open(log_path, "wb")
            kw["stdout"] = log
        kw.setdefault("stderr", subprocess.STDOUT)
        try:
            p = subprocess.Popen([exe] + list(args), **kw)
        finally:
            if log:
                log.close()  # the child holds its own copy
        p.output_path = log.name if log else None
        # ASan builds are stopped with SIGTERM at the end: their leak check runs.
        p.leak_check = sanitizer(exe) == "asan"
        self.procs.append(p)
        return p

    def output(self, p):
        """What a spawned program wrote so far (output sent to the private root's file)."""
        if not getattr(p, "output_path", None):
            return ""
        with open(p.output_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_for_output(self, p, needle, timeout=10.0):
        """True once the program's output contains needle."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if needle in self.output(p):
                return True
            if p.poll() is not None:
                return needle in self.output(p)
            time.sleep(0.02)
        return False

    def wait_for_path(self, abs_path, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.path(abs_path)):
                return True
            time.sleep(0.02)
        return False

    def wait_for_listener(self, abs_path, timeout=10.0):
        """Until the socket at the prefixed path listens (see unix_listening)."""
        return bool(wait_until(lambda: unix_listening(self.path(abs_path)), timeout))

    def remove_segments(self):
        # ipcrm by key; absent segments are fine.
        for key in (SHM_HEADER_KEY, SHM_BUFFER_KEY):
            subprocess.run(["ipcrm", "-M", str(key + self.key_offset)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        """Stops what is still running (SIGKILL; ASan builds SIGTERM, and a
        leak their check reports fails the test), removes the folder and segments."""
        leaks = []
        for p in self.procs:
            if p.poll() is None:
                if getattr(p, "leak_check", False):
                    p.send_signal(signal.SIGTERM)
                    try:
                        if p.wait(timeout=15) == LEAKED:
                            leaks.append("%s:\n%s" % (p.args[0], self.output(p)[-6000:]))
                    except subprocess.TimeoutExpired:
                        pass
                if p.poll() is None:
                    p.kill()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
            for f in (p.stdout, p.stderr, p.stdin):
                if f:
                    f.close()
        self.procs = []
        self.remove_segments()
        shutil.rmtree(self.root, ignore_errors=True)
        if self._slot is not None:
            with _slots_lock:
                _slots_open.discard(self._slot)
            self._slot = None
        _open_systems.discard(self)
        if leaks:
            raise AssertionError("LeakSanitizer found leaks at SIGTERM in " + "\n".join(leaks))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def main():
    """unittest.main that maps 'everything skipped' to ctest's skip code 77."""
    prog = unittest.main(exit=False)
    r = prog.result
    if not r.wasSuccessful():
        sys.exit(1)
    if r.testsRun and len(r.skipped) == r.testsRun:
        sys.exit(SKIP)
    sys.exit(0)
