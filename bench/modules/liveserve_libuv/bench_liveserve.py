#!/usr/bin/python3
"""Fan-out of mod_liveserve beside gst-rtsp-server. Run by hand:

    build/bench/bench_liveserve [--viewers 1,50,200,500,1000] [--transports tcp,udp] [--seconds 15] [--no-gst]
    build/bench/bench_liveserve --callgrind --viewers 20 --seconds 10
    build/bench/bench_liveserve ... [--idle 500]
    build/bench/bench_liveserve ... [--floor]

One 1080p H.264 stream at about 4 Mbit/s (made once by ffmpeg into the build
tree) goes to N viewers over TCP-interleaved or UDP: through the bus daemon,
shared memory and mod_liveserve, and from gst-rtsp-server serving the same
frames (a shared media: one pipeline for every viewer). Prints per run the
server's CPU seconds per viewer-minute (of the viewers it served; the share
spent in the kernel, which on loopback includes the viewers' receiving), the
viewers that received every RTP packet (no sequence gap) and those it refused
(a full session table), and for mod_liveserve the latency from the frame
notice on the bus to the first RTP packet of that frame at a viewer, by the
kernel's receive time of that packet (the median over viewers of each
viewer's median, and the mean and 99th percentile of the first viewer); then
the ratios of the two servers. With --floor, a third server runs every
(transport, N) as well: bench_liveserve_floor, a bare one-thread epoll
sender of the same frames in the same packets (one gathered send per viewer
and frame over TCP, segmented sends and one sendmmsg over UDP, nothing
queued), so the figures show what the kernel's fan-out costs by itself; its
latency is taken from the tick that sent the frame (the wall time each
packet carries), and the ratios include floor / gst-rtsp-server and
mod_liveserve / floor. With --callgrind,
mod_liveserve runs under valgrind and each run prints its instructions (user
space) per RTP packet the viewers received instead of the latency. Then the
memory an idle connection costs: RSS per connection with --idle N
connections that each sent one OPTIONS, for both servers and their ratio.
Traffic stays on 127.0.0.1.
"""
import argparse
import multiprocessing
import os
import selectors
import socket
import statistics
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("ZUR_SOURCE_DIR", os.path.abspath(os.path.join(HERE, "..", "..", "..")))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "modules", "liveserve_libuv"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "modules", "liveserve_libuv", "fixtures"))

import framefile  # noqa: E402
import lvsvharness  # noqa: E402
import make_fixtures  # noqa: E402
import zurenv  # noqa: E402

FPS = 25
CLK_TCK = os.sysconf("SC_CLK_TCK")

GST_SERVER = r"""
import sys
import gi
gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer
Gst.init(None)
server = GstRtspServer.RTSPServer()
server.set_address("127.0.0.1")
server.set_service(sys.argv[2])
factory = GstRtspServer.RTSPMediaFactory()
factory.set_launch("( multifilesrc location=%s loop=true ! h264parse ! video/x-h264,framerate=25/1 ! "
                   "identity sync=true ! rtph264pay name=pay0 pt=96 config-interval=-1 )" % sys.argv[1])
factory.set_shared(True)
server.get_mount_points().add_factory("/live/1/0", factory)
server.attach(None)
print("ready", flush=True)
GLib.MainLoop().run()
"""


def stream_file(data_dir):
    """The 1080p stream: Annex-B file (for gst-rtsp-server) and its frames (for the feeder)."""
    os.makedirs(data_dir, exist_ok=True)
    path = os.path.join(data_dir, "bench_1080p.h264")
    if not os.path.exists(path):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25",
                        "-t", "10", "-c:v", "libx264", "-preset", "veryfast", "-b:v", "4M", "-maxrate", "4M",
                        "-bufsize", "2M", "-pix_fmt", "yuv420p", "-x264-params",
                        "keyint=25:min-keyint=25:bframes=0:repeat-headers=1:scenecut=0", "-f", "h264", path],
                       check=True)
    return path, make_fixtures.h264_frames(path)


def cpu_seconds(pid, kernel_only=False):
    """CPU of the process and its threads, ended ones too: the total is the
    scheduler's run time (to a tick), the kernel's share of it tick-sampled."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[12]) + (0 if kernel_only else int(fields[11]))) / CLK_TCK


# Kernel receive times (CLOCK_REALTIME), so the latency is the server's and
# not the Python viewer's turn to read: UDP per datagram, TCP per read (the
# last segment taken by it).
SO_TIMESTAMPNS = 35
SO_TIMESTAMPING = 37
SOF_TIMESTAMPING_RX_SOFTWARE = 1 << 3
SOF_TIMESTAMPING_SOFTWARE = 1 << 4


def kernel_time(ancdata, fallback):
    for level, kind, data in ancdata:
        if level == socket.SOL_SOCKET and kind in (SO_TIMESTAMPNS, SO_TIMESTAMPING) and len(data) >= 16:
            sec, nsec = struct.unpack_from("qq", data)
            if sec:
                return sec + nsec / 1e9
    return fallback


class Viewer:
    def __init__(self, port, path, transport):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.buf = b""
        self.cseq = 0
        self.transport = transport
        self.packets = self.gaps = self.bytes = 0
        self.last_seq = None
        self.first_arrival = {}  # frame time (ext: seconds, microseconds) -> arrival wall time
        url = "rtsp://127.0.0.1:%d%s" % (port, path)
        self.request("DESCRIBE", url)
        if transport == "udp":
            for _ in range(50):
                self.rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                self.rtp.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 21)
                self.rtp.bind(("127.0.0.1", 0))
                p = self.rtp.getsockname()[1]
                self.rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                try:
                    self.rtcp.bind(("127.0.0.1", p + 1))
                    break
                except OSError:
                    self.rtp.close()
                    self.rtcp.close()
            self.rtp.setblocking(False)
            self.rtp.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
            transport_hdr = "RTP/AVP;unicast;client_port=%d-%d" % (p, p + 1)
        else:
            transport_hdr = "RTP/AVP/TCP;unicast;interleaved=0-1"
        setup = self.request("SETUP", url + "/" + self.control, "Transport: %s\r\n" % transport_hdr)
        session = [l for l in setup.split("\r\n") if l.lower().startswith("session:")][0].split(":", 1)[1]
        self.request("PLAY", url, "Session: %s\r\n" % session.split(";")[0].strip())
        self.sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPING,
                             SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE)
        self.sock.setblocking(False)

    def request(self, method, url, headers=""):
        self.cseq += 1
        self.sock.sendall(("%s %s RTSP/1.0\r\nCSeq: %d\r\n%s\r\n" % (method, url, self.cseq, headers)).encode())
        while True:
            end = self.buf.find(b"\r\n\r\n")
            if end >= 0:
                head = self.buf[:end].decode(errors="replace")
                length = 0
                for line in head.split("\r\n"):
                    if line.lower().startswith("content-length:"):
                        length = int(line.split(":")[1])
                if len(self.buf) >= end + 4 + length:
                    body = self.buf[end + 4:end + 4 + length].decode(errors="replace")
                    self.buf = self.buf[end + 4 + length:]
                    if method == "DESCRIBE":
                        controls = [l[10:] for l in body.split("\r\n") if l.startswith("a=control:") and l != "a=control:*"]
                        self.control = controls[0].rsplit("/", 1)[-1] if controls else "track1"
                    return head
            chunk = self.sock.recv(65536)
            if not chunk:
                raise OSError("closed during %s" % method)
            self.buf += chunk

    def packet(self, p, now):
        if len(p) < 12 or p[1] & 0x7F != 96:
            return
        seq = (p[2] << 8) | p[3]
        if self.last_seq is not None and seq != (self.last_seq + 1) & 0xFFFF:
            self.gaps += 1
        self.last_seq = seq
        self.packets += 1
        self.bytes += len(p)
        if p[0] & 0x10 and len(p) >= 24:
            sec, usec = struct.unpack(">II", p[16:24])
            self.first_arrival.setdefault((sec, usec), now)

    def readable(self, sock, now):
        if self.transport == "udp" and sock is self.rtp:
            while True:
                try:
                    data, anc, _, _ = self.rtp.recvmsg(2048, 256)
                except BlockingIOError:
                    return
                self.packet(data, kernel_time(anc, now))
        try:
            chunk, anc, _, _ = self.sock.recvmsg(1 << 20, 256)
        except BlockingIOError:
            return
        now = kernel_time(anc, now)
        if not chunk:
            return
        buf = self.buf + chunk
        pos = 0
        while len(buf) - pos >= 4 and buf[pos] == 0x24:
            n = (buf[pos + 2] << 8) | buf[pos + 3]
            if len(buf) - pos < 4 + n:
                break
            if buf[pos + 1] == 0:
                self.packet(buf[pos + 4:pos + 4 + n], now)
            pos += 4 + n
        self.buf = buf[pos:]


def worker(port, path, transport, count, start_at, stop_at, out):
    viewers = []
    for _ in range(count):
        for attempt in range(3):
            try:
                viewers.append(Viewer(port, path, transport))
                break
            except OSError as e:
                if "closed during" in str(e):
                    break  # refused (a full session table): no use asking again
                time.sleep(0.2)
    sel = selectors.DefaultSelector()
    for v in viewers:
        sel.register(v.sock, selectors.EVENT_READ, v)
        if transport == "udp":
            sel.register(v.rtp, selectors.EVENT_READ, v)
    # Counting starts once everybody is playing.
    while time.time() < start_at:
        for key, _ in sel.select(0.1):
            key.data.readable(key.fileobj, time.time())
    for v in viewers:
        v.packets = v.gaps = v.bytes = 0
        v.last_seq = None
        v.first_arrival = {}
    while time.time() < stop_at:
        for key, _ in sel.select(0.1):
            key.data.readable(key.fileobj, time.time())
    out.put([(v.packets, v.gaps, v.bytes, v.first_arrival) for v in viewers] + [None] * (count - len(viewers)))


def callgrind(command, pid):
    subprocess.run(["callgrind_control", command, str(pid)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)


def callgrind_total(out_dir, pid):
    """Instructions of the last dump of the process."""
    dumps = [f for f in os.listdir(out_dir) if f.startswith("callgrind.out.%d." % pid)]
    last = max(dumps, key=lambda f: int(f.rsplit(".", 1)[1]))
    with open(os.path.join(out_dir, last)) as f:
        for line in f:
            if line.startswith("summary:"):
                return int(line.split()[1])
    return 0


def run(server, pid, port, n, transport, seconds, sent_times=None, cg_dir=None, own_times=False):
    """One run of n viewers. The latency of a frame is taken from when its
    notice went out (sent_times, by the notice's seconds and milliseconds) or,
    with own_times, from the time its packets carry."""
    procs = min(n, max(1, os.cpu_count() // 2))
    share = [n // procs + (1 if i < n % procs else 0) for i in range(procs)]
    setup_time = 3 + n / 100.0
    start_at = time.time() + setup_time
    stop_at = start_at + seconds
    q = multiprocessing.Queue()
    ps = [multiprocessing.Process(target=worker, args=(port, "/live/1/0", transport, c, start_at, stop_at, q))
          for c in share]
    for p in ps:
        p.start()
    while time.time() < start_at:
        time.sleep(0.05)
    cpu0, sys0 = cpu_seconds(pid), cpu_seconds(pid, True)
    if cg_dir:
        callgrind("-z", pid)
    while time.time() < stop_at:
        time.sleep(0.05)
    cpu1, sys1 = cpu_seconds(pid), cpu_seconds(pid, True)
    if cg_dir:
        callgrind("-d", pid)
    results = []
    for _ in ps:
        results += q.get(timeout=60 + seconds)
    for p in ps:
        p.join()
    held = sum(1 for r in results if r and r[0] > 0 and r[1] == 0)
    mbit = sum(r[2] for r in results if r) * 8 / seconds / 1e6
    latency, medians = [], []
    if sent_times is not None or own_times:
        for i, r in enumerate(results):
            if not r:
                continue
            if own_times:
                mine = [(arrival - (sec + usec / 1e6)) * 1000 for (sec, usec), arrival in r[3].items()]
            else:
                mine = [(arrival - sent_times[(sec, usec // 1000)]) * 1000 for (sec, usec), arrival in r[3].items()
                        if (sec, usec // 1000) in sent_times]
            if mine:
                medians.append(statistics.median(mine))
            if i == 0:
                latency = mine
    failed = sum(1 for r in results if r is None)
    # Per viewer served: a refused viewer costs the server nothing.
    cpu_per_viewer_min = (cpu1 - cpu0) / (max(1, n - failed) * seconds / 60.0)
    packets = sum(r[0] for r in results if r)
    instructions = callgrind_total(cg_dir, pid) / max(1, packets) if cg_dir else None
    return {"server": server, "n": n, "transport": transport, "cpu": cpu_per_viewer_min, "held": held,
            "failed": failed, "mbit": mbit, "latency": latency, "medians": medians, "instructions": instructions,
            "kernel": (sys1 - sys0) / (cpu1 - cpu0) if cpu1 > cpu0 else 0.0}


def report(r):
    lat = ""
    if r["latency"]:
        l = sorted(r["latency"])
        lat = "latency ms median %.2f, first viewer mean %.2f p99 %.2f" % (
            statistics.median(r["medians"]), statistics.mean(l), l[int(0.99 * (len(l) - 1))])
    if r.get("instructions") is not None:
        lat = "instructions per delivered packet %.0f (user space, callgrind)" % r["instructions"]
    refused = " %d refused" % r["failed"] if r["failed"] else ""
    if r.get("dropped"):
        refused += " %d dropped" % r["dropped"]
    print("%-14s %-4s N=%-4d cpu s/viewer-min %.4f (%2.0f%% kernel)  held without loss %d/%d%s  "
          "(%.0f Mbit/s received) %s"
          % (r["server"], r["transport"], r["n"], r["cpu"], 100 * r["kernel"], r["held"], r["n"], refused, r["mbit"],
             lat), flush=True)


class TimedFeeder(lvsvharness.Feeder):
    """The feeder, keeping when each frame's notice went out, by frame time."""

    def __init__(self, *a, **kw):
        super().__init__(*a, **kw)
        self.sent_times = {}

    def _notice(self, ftype, off, size, t, fps):
        n = super()._notice(ftype, off, size, t, fps)
        sec, msec = struct.unpack_from("<IH", n, 23)  # the notice's seconds and milliseconds
        self.sent_times[(sec, msec)] = time.time()
        return n


def start_gst(path, port):
    """gst-rtsp-server serving the stream file, once it listens."""
    gst = subprocess.Popen(["/usr/bin/python3", "-c", GST_SERVER, path, str(port)], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    if gst.stdout.readline().strip() != "ready":
        gst.kill()
        gst.wait()
        raise SystemExit("gst-rtsp-server did not start")
    return gst


def start_floor(frames, data_dir):
    """The bare sender with the feeder's frames, once it listens; its log
    (a line per viewer it had to drop) goes to a file in the data folder."""
    program = os.environ.get("ZUR_BENCH_FLOOR", os.path.join(SOURCE, "build", "bench", "bench_liveserve_floor"))
    frame_file = os.path.join(data_dir, "bench_1080p.frames")
    framefile.write(frame_file, frames)
    log_path = os.path.join(data_dir, "bench_liveserve_floor.log")
    port = lvsvharness.free_port()
    with open(log_path, "w") as log:
        floor = subprocess.Popen([program, str(port), frame_file, str(FPS)], stdout=subprocess.PIPE, stderr=log,
                                 text=True)
    if floor.stdout.readline().strip() != "ready":
        floor.kill()
        floor.wait()
        raise SystemExit("bench_liveserve_floor did not start (see %s)" % log_path)
    return floor, port, log_path


def dropped_viewers(log_path):
    with open(log_path) as f:
        return sum(1 for line in f if line.startswith("dropped viewer"))


def ratios(results, transports, counts, top, bottom):
    print("\nratios %s / %s:" % (top, bottom))
    for t in transports:
        for n in counts:
            a = [r for r in results if r["server"] == top and r["n"] == n and r["transport"] == t]
            b = [r for r in results if r["server"] == bottom and r["n"] == n and r["transport"] == t]
            if a and b and b[0]["cpu"] > 0:
                print("  %-4s N=%-4d cpu %.2f  held %d vs %d" % (t, n, a[0]["cpu"] / b[0]["cpu"], a[0]["held"],
                                                              b[0]["held"]))


def idle_cost(pid, port, n):
    """RSS per connection, in kB, of n connections that each sent one OPTIONS
    and then nothing (measured after one such connection warmed the server up)."""
    def options(i):
        c = socket.create_connection(("127.0.0.1", port), timeout=10)
        c.sendall(b"OPTIONS * RTSP/1.0\r\nCSeq: %d\r\n\r\n" % i)
        return c

    def answered(c):
        buf = b""
        while b"\r\n\r\n" not in buf:
            chunk = c.recv(4096)
            if not chunk:
                break
            buf += chunk

    warm = options(0)
    answered(warm)
    warm.close()
    time.sleep(1)
    before = zurenv.rss_kb(pid)
    conns = [options(i) for i in range(n)]
    for c in conns:
        answered(c)
    time.sleep(1)
    after = zurenv.rss_kb(pid)
    for c in conns:
        c.close()
    return (after - before) / n


def idle_figures(n, path, gst_too):
    """The idle-connection figure of both servers, each freshly started."""
    live = lvsvharness.LiveSystem()
    try:
        live.start_server()
        ours = idle_cost(live.proc.pid, live.port, n)
    finally:
        live.close()
    print("\nidle connections (%d that sent one OPTIONS): mod_liveserve %.1f kB RSS each" % (n, ours), flush=True)
    if not gst_too:
        return
    port = lvsvharness.free_port()
    gst = start_gst(path, port)
    try:
        theirs = idle_cost(gst.pid, port, n)
    finally:
        gst.kill()
        gst.wait()
    print("idle connections (%d that sent one OPTIONS): gst-rtsp-server %.1f kB RSS each; ratio %.2f"
          % (n, theirs, ours / theirs if theirs > 0 else float("nan")), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--viewers", default="1,50,200,500,1000")
    ap.add_argument("--transports", default="tcp,udp")
    ap.add_argument("--seconds", type=int, default=15)
    ap.add_argument("--no-gst", action="store_true")
    ap.add_argument("--idle", type=int, default=500, help="idle connections for the RSS figure (0: none)")
    ap.add_argument("--callgrind", action="store_true",
                    help="mod_liveserve under valgrind's callgrind (slow: few viewers), without gst-rtsp-server: "
                         "its instructions per delivered packet")
    ap.add_argument("--floor", action="store_true",
                    help="also the bare epoll sender (bench_liveserve_floor) of the same packets: the kernel's floor")
    ap.add_argument("--data", default=os.environ.get("ZUR_BENCH_DATA", os.path.join(os.getcwd(), "bench_data")))
    args = ap.parse_args()
    counts = [int(x) for x in args.viewers.split(",")]
    transports = args.transports.split(",")
    path, frames = stream_file(args.data)
    print("stream: %d frames, %.1f Mbit/s" % (len(frames), sum(len(f[2]) for f in frames) * 8 / (len(frames) / FPS) / 1e6))

    results = []
    cg_dir = None
    wrap = None
    if args.callgrind:
        args.no_gst = True
        cg_dir = args.data
        wrap = ["/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=%s/callgrind.out.%%p" % cg_dir]
    live = lvsvharness.LiveSystem(wrap=wrap)
    try:
        live.start_server()
        live.enable(1)
        feeder = TimedFeeder(live, 1, 0, frames, None, width=1920, height=1080)
        live.feeders.append(feeder)
        feeder.start()
        time.sleep(2)
        for t in transports:
            for n in counts:
                r = run("mod_liveserve", live.proc.pid, live.port, n, t, args.seconds, feeder.sent_times, cg_dir)
                report(r)
                results.append(r)
                time.sleep(2)
    finally:
        live.close()

    if not args.no_gst:
        port = lvsvharness.free_port()
        gst = start_gst(path, port)
        try:
            for t in transports:
                for n in counts:
                    r = run("gst-rtsp-server", gst.pid, port, n, t, args.seconds)
                    report(r)
                    results.append(r)
                    time.sleep(2)
        finally:
            gst.kill()
            gst.wait()

    if args.floor:
        floor, port, log_path = start_floor(frames, args.data)
        try:
            for t in transports:
                for n in counts:
                    before = dropped_viewers(log_path)
                    r = run("floor", floor.pid, port, n, t, args.seconds, own_times=True)
                    r["dropped"] = dropped_viewers(log_path) - before
                    report(r)
                    results.append(r)
                    time.sleep(2)
        finally:
            floor.terminate()
            floor.wait()

    if not args.no_gst:
        ratios(results, transports, counts, "mod_liveserve", "gst-rtsp-server")
    if args.floor:
        if not args.no_gst:
            ratios(results, transports, counts, "floor", "gst-rtsp-server")
        ratios(results, transports, counts, "mod_liveserve", "floor")

    if args.idle > 0 and not args.callgrind:
        idle_figures(args.idle, path, not args.no_gst)


if __name__ == "__main__":
    main()
