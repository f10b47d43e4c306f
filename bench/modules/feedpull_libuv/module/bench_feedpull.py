"""CPU of mod_feedpull per ingested 1080p stream, and its resident memory per
configured camera. Run by hand (never by ctest):

    build/bench/bench_feedpull [--streams 1,16,64] [--seconds 20] [--size 1920x1080] [--fps 25] [--kbps 4000]
                               [--transport UDP|TCP|HTTP|Kolva]

Local gst-rtsp-server cameras each encode one shared 1080p H.264 + PCMU
stream and serve it to at most --per-server clients; for each stream count N,
mod_feedpull (with vorx and main_standin in a private system) is given N
camera inputs whose main streams pull those streams over UDP (--transport
TCP: interleaved, where gst-rtsp-server now and then stops sending at 1080p
with several clients per server). Once every stream plays, the CPU time
mod_feedpull uses (user + system, from /proc) over the measuring window is
divided by the stream count. With
--transport Kolva the cameras are Kolva camera fixtures (the maker's HTTP
live stream) replaying 1080p frames that ffmpeg encodes once at the same
size, frame rate and bit rate, with PCMU audio; each stream count is then
run twice, Kolva and RTSP over TCP, so the two figures stand side by side.
The memory lines are the resident set of mod_feedpull with no camera, with N
cameras configured but disabled (the input records alone), and with N
playing (the client records, each with its frame buffers inline).
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "modules", "feedpull_libuv", "module"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "modules", "liveserve_libuv"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "modules", "liveserve_libuv", "fixtures"))
KOLVA_CAMERA = os.path.join(SOURCE, "tests", "modules", "feedpull_libuv", "component", "httpComponent",
                            "kolva_camera.py")

import zurenv  # noqa: E402
import zurwire as w  # noqa: E402
from feedpull_system import MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, FeedpullSystem  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
TRANSPORT = "UDP"  # --transport


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def scenario(urls, n, enabled):
    lines = []
    for eid in range(1, n + 1):
        url = urls[(eid - 1) % len(urls)]
        port = url.rsplit(":", 1)[1].split("/")[0]
        # The Kolva cameras check the credentials they expect (kolva_camera.py's defaults).
        lines.append("camera eid=%d address=127.0.0.1 http_port=%s user=admin password=secret" % (eid, port))
        lines.append("stream eid=%d stream=0 type=%s enabled=%d url=%s" % (eid, TRANSPORT, enabled, url))
    return lines


def kolva_frames(args, folder):
    """The Kolva cameras' frames: ffmpeg's 1080p H.264 at the bit rate and PCMU, in framefile format."""
    import framefile
    import make_fixtures
    make_fixtures.FPS = args.fps
    h264, ul = os.path.join(folder, "v.h264"), os.path.join(folder, "a.ul")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=%d" % (args.size, args.fps),
                    "-t", "10", "-c:v", "libx264", "-preset", "veryfast", "-b:v", "%dk" % args.kbps, "-maxrate",
                    "%dk" % args.kbps, "-bufsize", "%dk" % args.kbps, "-pix_fmt", "yuv420p", "-x264-params",
                    "keyint=%d:min-keyint=%d:bframes=0:repeat-headers=1:scenecut=0" % (args.fps, args.fps),
                    "-f", "h264", h264], check=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000",
                    "-t", "10", "-c:a", "pcm_mulaw", "-f", "mulaw", ul], check=True)
    path = os.path.join(folder, "kolva.frames")
    frames = make_fixtures.h264_frames(h264) + make_fixtures.pcmu_frames(ul)
    frames.sort(key=lambda f: f[1])
    framefile.write(path, frames)
    return path


class KolvaServer:
    """A kolva_camera.py process serving the frames file to every client."""

    def __init__(self, frames, size):
        self.proc = subprocess.Popen(["/usr/bin/python3", KOLVA_CAMERA, "--frames", frames, "--size", size],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("PORT "):
            self.proc.kill()
            raise RuntimeError("Kolva camera did not start")
        self.port = int(line.split()[1])

    def url(self):
        return "http://127.0.0.1:%d/" % self.port

    def close(self):
        self.proc.kill()
        self.proc.wait(10)


def enable_streams(s, urls, n, batch):
    """Enables the cameras' main streams a few at a time, straight to mod_feedpull
    (emitter messages): a shared media that many clients ask for at once, while
    it is being prepared, may never start playing, and a scenario reload would
    restart the streams already playing."""
    inj = w.BusClient(s.env.path("/tmp/simple_bus.sock"))
    try:
        for eid in range(1, n + 1):
            url = urls[(eid - 1) % len(urls)].encode()
            rec = struct.pack("<HHB20s128s3sI", 0, 0, 1, TRANSPORT.encode(), url, b"", eid)
            inj.send_raw(w.pack_message(w.MODULE_VORX_EMITTER, 32, MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, rec))
            if eid % batch == 0:
                time.sleep(1.0)
    finally:
        inj.close()


def playing(s, n):
    """Streams whose row in the last whole status table says start, and their summed frame rate."""
    text = s.fdpl_output()
    end = text.rfind("EID         Main Type")
    start = text.rfind("EID         Main Type", 0, end) if end > 0 else -1
    rows = {}
    for line in text[start if start >= 0 else 0:end if end > 0 else len(text)].splitlines():
        parts = line.split()
        kind = TRANSPORT if TRANSPORT == "Kolva" else "RTSP(%s)" % TRANSPORT
        if len(parts) >= 5 and parts[0].isdigit() and parts[1] == kind:
            rows[int(parts[0])] = (parts[2], int(parts[3]))
    started = [fps for status, fps in rows.values() if status == "start"]
    return len(started), sum(started)


def run(n, args, cam_extra, frames=None):
    with FeedpullSystem(num_stream=1, rtspc_mib=64) as s:
        count = (n + args.per_server - 1) // args.per_server
        if TRANSPORT == "Kolva":
            cams = [KolvaServer(frames, args.size) for _ in range(count)]
        else:
            cams = [s.camera(extra=cam_extra) for _ in range(count)]
        try:
            return measure(s, n, args, [c.url() for c in cams])
        finally:
            if TRANSPORT == "Kolva":
                for c in cams:
                    c.close()


def measure(s, n, args, urls):
    s.write_scenario([])
    s.start(standin_args=("-q",), fdpl_args=())
    pid = s.fdpl.pid
    time.sleep(2)
    rss_empty = zurenv.rss_kb(pid)
    s.reload_scenario(scenario(urls, n, 0))
    time.sleep(3)
    rss_configured = zurenv.rss_kb(pid)
    enable_streams(s, urls, n, len(urls))
    deadline = time.monotonic() + 60
    while playing(s, n)[0] < n and time.monotonic() < deadline:
        time.sleep(0.5)
    started, _ = playing(s, n)
    if started < n:
        print("%8d  only %d streams started within 60 s" % (n, started))
        return None
    time.sleep(2)  # past the first intra frames and the connect bursts
    c0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(args.seconds)
    c1, t1 = cpu_seconds(pid), time.monotonic()
    _, fps = playing(s, n)
    rss_playing = zurenv.rss_kb(pid)
    cpu = (c1 - c0) / (t1 - t0)
    return {
        "n": n,
        "cpu_pct": 100 * cpu,
        "cpu_per_stream_pct": 100 * cpu / n,
        "fps": fps,
        "rss_empty": rss_empty,
        "rss_per_configured": (rss_configured - rss_empty) / n,
        "rss_per_playing": (rss_playing - rss_empty) / n,
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--streams", default="1,16,64")
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--size", default="1920x1080")
    ap.add_argument("--fps", type=int, default=25)
    ap.add_argument("--kbps", type=int, default=4000)
    ap.add_argument("--per-server", type=int, default=16)
    ap.add_argument("--transport", default="UDP", choices=("TCP", "UDP", "HTTP", "Kolva"))
    args = ap.parse_args()
    global TRANSPORT
    os.environ.setdefault("ZUR_BIN_DIR", os.path.join(SOURCE, "build", "bin"))
    cam_extra = ("--size", args.size, "--fps", str(args.fps), "--kbps", str(args.kbps))
    # Kolva runs beside RTSP over TCP at the same bit rate.
    transports = [args.transport, "TCP"] if args.transport == "Kolva" else [args.transport]
    print("mod_feedpull ingest: %s H.264 at %d fps, %d kbit/s, + PCMU over %s; %d clients per camera server; "
          "%.0f s per run" % (args.size, args.fps, args.kbps, " and ".join(transports), args.per_server,
                              args.seconds))
    print("%8s %10s %10s %14s %12s %14s %18s %16s" % ("streams", "transport", "cpu %", "cpu %/stream", "frames/s",
                                                     "rss KiB (0)", "KiB/configured", "KiB/playing"))
    with tempfile.TemporaryDirectory(prefix="bench_feedpull.") as tmp:
        frames = kolva_frames(args, tmp) if args.transport == "Kolva" else None
        for n in [int(x) for x in args.streams.split(",")]:
            for t in transports:
                TRANSPORT = t
                r = run(n, args, cam_extra, frames)
                if r is None:
                    continue
                print("%8d %10s %10.1f %14.2f %12d %14d %18.1f %16.1f" % (
                    r["n"], t, r["cpu_pct"], r["cpu_per_stream_pct"], r["fps"], r["rss_empty"],
                    r["rss_per_configured"], r["rss_per_playing"]), flush=True)


if __name__ == "__main__":
    main()
