"""CPU of mod_feedpull per ingested 1080p stream, and its resident memory per
configured camera. Run by hand (never by ctest):

    build/bench/bench_feedpull [--streams 1,16,64] [--seconds 20] [--size 1920x1080] [--fps 25] [--kbps 4000]

Local gst-rtsp-server cameras each encode one shared 1080p H.264 + PCMU
stream and serve it to at most --per-server clients; for each stream count N,
mod_feedpull (with vorx and main_standin in a private system) is given N
camera inputs whose main streams pull those streams over UDP (--transport
TCP: interleaved, where gst-rtsp-server now and then stops sending at 1080p
with several clients per server). Once every stream plays, the CPU time
mod_feedpull uses (user + system, from /proc) over the measuring window is
divided by the stream count. The
memory lines are the resident set of mod_feedpull with no camera, with N
cameras configured but disabled (the input records alone), and with N
playing (the client records, each with its frame buffers inline).
"""
import argparse
import os
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "modules", "feedpull_libuv", "module"))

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
        lines.append("camera eid=%d address=127.0.0.1" % eid)
        lines.append("stream eid=%d stream=0 type=%s enabled=%d url=%s" % (
            eid, TRANSPORT, enabled, urls[(eid - 1) % len(urls)]))
    return lines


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
        if len(parts) >= 5 and parts[0].isdigit() and parts[1] == "RTSP(%s)" % TRANSPORT:
            rows[int(parts[0])] = (parts[2], int(parts[3]))
    started = [fps for status, fps in rows.values() if status == "start"]
    return len(started), sum(started)


def run(n, args, cam_extra):
    with FeedpullSystem(num_stream=1, rtspc_mib=64) as s:
        cams = [s.camera(extra=cam_extra) for _ in range((n + args.per_server - 1) // args.per_server)]
        urls = [c.url() for c in cams]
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
    ap.add_argument("--transport", default="UDP", choices=("TCP", "UDP", "HTTP"))
    args = ap.parse_args()
    global TRANSPORT
    TRANSPORT = args.transport
    os.environ.setdefault("ZUR_BIN_DIR", os.path.join(SOURCE, "build", "bin"))
    cam_extra = ("--size", args.size, "--fps", str(args.fps), "--kbps", str(args.kbps))
    print("mod_feedpull ingest: %s H.264 at %d fps, %d kbit/s, + PCMU over %s; %d clients per camera server; "
          "%.0f s per run" % (args.size, args.fps, args.kbps, TRANSPORT, args.per_server, args.seconds))
    print("%8s %10s %14s %12s %14s %18s %16s" % ("streams", "cpu %", "cpu %/stream", "frames/s",
                                                "rss KiB (0)", "KiB/configured", "KiB/playing"))
    for n in [int(x) for x in args.streams.split(",")]:
        r = run(n, args, cam_extra)
        if r is None:
            continue
        print("%8d %10.1f %14.2f %12d %14d %18.1f %16.1f" % (
            r["n"], r["cpu_pct"], r["cpu_per_stream_pct"], r["fps"], r["rss_empty"], r["rss_per_configured"],
            r["rss_per_playing"]), flush=True)


if __name__ == "__main__":
    main()
