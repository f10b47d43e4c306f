#!/usr/bin/python3
"""The whole system for a while, with faults, watching for drift. Run by hand:

    build/bench/bench_soak [--minutes 20] [--sample 10]

Two gst-rtsp-server cameras (the second with a Digest login, pulled over UDP,
the first over TCP), vorx, sys_vigil, main_standin in place of the central
module, mod_feedpull and mod_liveserve, in a private folder on 127.0.0.1.
Two viewers at a time join and leave mod_liveserve in turn over TCP, UDP
and the HTTP tunnel (ffmpeg, 4 s each). Between a quarter and three
quarters of the run come the faults: each camera killed and started again
on its port, then a kill -9 of mod_feedpull, mod_liveserve, sys_vigil and
vorx in turn, each started again as the firmware's start-up would (after
vorx, everything that was on the bus). sys_vigil's own restarts are off:
outside a PID namespace of its own its killall would reach other programs.

Every program's RSS and open descriptors are sampled every --sample
seconds (RSS without the shared-memory segments, whose pages count as the
frame ring fills); at the end the first quarter's samples are set against
the last quarter's, with the goals: no growth of descriptors (the fewest
open in each quarter), RSS drift under 1 MB per program (the means), and
every viewer that joined after the last fault received frames.
"""
import argparse
import os
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("ZUR_SOURCE_DIR", os.path.abspath(os.path.join(HERE, "..", "..")))
for sub in (("tests", "support"), ("tests", "modules", "liveserve_libuv"), ("tests", "modules", "feedpull_libuv",
            "module"), ("tests", "modules", "feedpull_libuv", "component", "rtspComponent", "engine")):
    sys.path.insert(0, os.path.join(SOURCE, *sub))

import feedpull_system  # noqa: E402
import gst_camera  # noqa: E402  (its login)
import viewers  # noqa: E402
import zurenv  # noqa: E402
from lvsvharness import free_port  # noqa: E402

PROGRAMS = ("vorx", "sys_vigil", "main_standin", "mod_feedpull", "mod_liveserve")
CAMERA = os.path.join(SOURCE, "tests", "modules", "feedpull_libuv", "component", "rtspComponent", "engine",
                      "gst_camera.py")
VIEW_SECONDS = 4
RSS_GOAL_KB = 1024


class System:
    """The programs of one private system, each started again by name."""

    def __init__(self):
        self.env = zurenv.PrivateSystem()
        with open(self.env.path("/zur/DeviceInfo.xml"), "w") as f:
            f.write(feedpull_system.device_info())
        with open(self.env.path("/tmp/alive_timeout.enable"), "w") as f:
            f.write("0")
        self.procs = {}
        self.cam_ports = [free_port(), free_port()]
        self.cams = [None, None]
        self.port = free_port()
        self.lock = threading.Lock()

    def camera(self, i):
        args = ["h264", "digest" if i == 1 else "none", "--fps", "25", "--shared", "--port", str(self.cam_ports[i])]
        self.cams[i] = self.env.spawn("/usr/bin/python3", CAMERA, *args)
        deadline = time.monotonic() + 30
        while "PORT " not in self.env.output(self.cams[i]) and time.monotonic() < deadline:
            time.sleep(0.1)

    def scenario(self):
        cred = 'user=%s password="%s"' % (gst_camera.USER, gst_camera.PASSWORD)
        lines = ["liveserve port=%d" % self.port,
                 "camera eid=1 address=127.0.0.1",
                 "stream eid=1 stream=0 type=TCP url=rtsp://127.0.0.1:%d/cam" % self.cam_ports[0],
                 "stream_status eid=1 stream=0",
                 "camera eid=2 address=127.0.0.1 %s" % cred,
                 "stream eid=2 stream=0 type=UDP url=rtsp://127.0.0.1:%d/cam" % self.cam_ports[1],
                 "stream_status eid=2 stream=0"]
        path = self.env.path("/zur/scenario.txt")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    def start(self, name):
        args = {"vorx": ("-d", "1"), "sys_vigil": ("-d", "1"), "main_standin": ("-q", self.scenario()),
                "mod_feedpull": ("-d", "1"), "mod_liveserve": ("-d", "1")}[name]
        with self.lock:
            self.procs[name] = self.env.spawn(name, *args, cwd=self.env.root)
        if name == "vorx":
            self.env.wait_for_path("/tmp/simple_bus.sock", 10)
            time.sleep(0.3)
        elif name == "main_standin":
            self.env.wait_for_output(self.procs[name], "registered as module 1", 10)

    def kill(self, name):
        with self.lock:
            p = self.procs[name]
        if p.poll() is None:
            p.kill()
        p.wait(10)

    def start_all(self):
        for name in PROGRAMS:
            self.start(name)

    def restart_camera(self, i):
        self.cams[i].kill()
        self.cams[i].wait(10)
        time.sleep(2)
        self.camera(i)

    def sample(self):
        out = {}
        with self.lock:
            procs = dict(self.procs)
        for name, p in procs.items():
            rss = private_rss_kb(p.pid) if p.poll() is None else None
            fds = self.descriptors(p.pid)
            out[name] = (rss, fds)
        return out

    def descriptors(self, pid):
        """Open descriptors, without the collector's log files: each is opened
        with a module's first line and stays open by design (one per module)."""
        logs = self.env.path("/var/log/")
        n = 0
        try:
            for fd in os.listdir("/proc/%d/fd" % pid):
                try:
                    if os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith(logs):
                        continue
                except OSError:
                    continue
                n += 1
        except OSError:
            return None
        return n

    def url(self, eid):
        return "rtsp://127.0.0.1:%d/live/%d/0" % (self.port, eid)

    def close(self):
        self.env.close()


def private_rss_kb(pid):
    """Resident memory of the process itself: its RSS without the shared
    segments, whose pages show in RSS as the frame ring first fills."""
    fields = {}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                k, _, v = line.partition(":")
                if k in ("VmRSS", "RssShmem"):
                    fields[k] = int(v.split()[0])
    except OSError:
        return None
    return fields.get("VmRSS", 0) - fields.get("RssShmem", 0) if "VmRSS" in fields else None


def viewer_loop(system, eid, stop, views):
    transports = ("tcp", "udp", "http")
    k = 0
    while not stop.is_set():
        t = transports[k % len(transports)]
        k += 1
        joined = time.monotonic()
        v = viewers.ffmpeg(system.url(eid), t, None, VIEW_SECONDS, timeout=VIEW_SECONDS + 20)
        views.append((joined, eid, t, len(v.video)))
        stop.wait(1)


def mean(xs):
    xs = [x for x in xs if x is not None]
    return sum(xs) / len(xs) if xs else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--minutes", type=float, default=20)
    ap.add_argument("--sample", type=float, default=10)
    args = ap.parse_args()
    total = args.minutes * 60
    # Faults between a quarter and three quarters of the run.
    plan = [(0.30, "camera 1 restarted", lambda s: s.restart_camera(0)),
            (0.37, "camera 2 (Digest) restarted", lambda s: s.restart_camera(1)),
            (0.44, "kill -9 mod_feedpull", None),
            (0.51, "kill -9 mod_liveserve", None),
            (0.58, "kill -9 sys_vigil", None),
            (0.65, "kill -9 vorx", None)]
    system = System()
    samples = []  # (t, {name: (rss, fds)})
    views = []
    stop = threading.Event()
    last_fault = None
    try:
        system.camera(0)
        system.camera(1)
        system.start_all()
        time.sleep(8)
        start = time.monotonic()
        print("soak: %.0f min, a sample every %.0f s; faults at %s" % (
            args.minutes, args.sample, ", ".join("%d s %s" % (f * total, what) for f, what, _ in plan)), flush=True)
        threads = [threading.Thread(target=viewer_loop, args=(system, eid, stop, views), daemon=True)
                   for eid in (1, 2)]
        for th in threads:
            th.start()
        next_sample = 0.0
        faults = list(plan)
        while True:
            now = time.monotonic() - start
            if now >= total:
                break
            if faults and now >= faults[0][0] * total:
                _, what, fn = faults.pop(0)
                print("t=%5.0f s  fault: %s" % (now, what), flush=True)
                if fn:
                    fn(system)
                else:
                    name = what.split()[-1]
                    system.kill(name)
                    if name == "vorx":
                        # The modules do not reconnect: everything on the bus starts again.
                        for other in PROGRAMS[1:]:
                            system.kill(other)
                        system.start_all()
                    else:
                        time.sleep(1)
                        system.start(name)
                last_fault = time.monotonic() - start
            if now >= next_sample:
                s = system.sample()
                samples.append((now, s))
                print("t=%5.0f s  " % now + "  ".join(
                    "%s %s kB/%s fd" % (n, s[n][0], s[n][1]) for n in PROGRAMS if n in s), flush=True)
                next_sample += args.sample
            time.sleep(0.5)
        stop.set()
        for th in threads:
            th.join(VIEW_SECONDS + 30)
    finally:
        system.close()

    quarter = total / 4
    first = [s for t, s in samples if t < quarter]
    last = [s for t, s in samples if t >= total - quarter]
    print("\ndrift from the first quarter to the last: mean private RSS (without the shared segments),")
    print("and the fewest descriptors open (viewers come and go, a leaked descriptor stays):")
    ok = True
    for name in PROGRAMS:
        r0, r1 = mean(s.get(name, (None,))[0] for s in first), mean(s.get(name, (None,))[0] for s in last)
        fd0 = [s[name][1] for s in first if name in s and s[name][1] is not None]
        fd1 = [s[name][1] for s in last if name in s and s[name][1] is not None]
        if None in (r0, r1) or not fd0 or not fd1:
            print("  %-14s no samples" % name)
            ok = False
            continue
        good = r1 - r0 < RSS_GOAL_KB and min(fd1) <= min(fd0)
        ok = ok and good
        print("  %-14s RSS %7.0f -> %7.0f kB (%+6.0f kB)   descriptors %3d -> %3d   %s"
              % (name, r0, r1, r1 - r0, min(fd0), min(fd1), "ok" if good else "GOAL MISSED"))
    joined_after = [v for v in views if last_fault is not None and v[0] - start > last_fault + 5]
    served_after = [v for v in joined_after if v[3] > 0]
    served = [v for v in views if v[3] > 0]
    print("viewers: %d joined, %d received frames; after the last fault (t=%.0f s): %d joined, %d received frames"
          % (len(views), len(served), last_fault or 0, len(joined_after), len(served_after)))
    for name in ("tcp", "udp", "http"):
        vs = [v for v in joined_after if v[2] == name]
        print("  %-4s after the last fault: %d of %d received frames" % (name, sum(1 for v in vs if v[3] > 0), len(vs)))
    ok = ok and joined_after and len(served_after) == len(joined_after)
    print("goal %s" % ("met" if ok else "MISSED"), flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
