#!/usr/bin/python3
"""CPU seconds per minute of ingesting one 1080p H.264 stream (and 16 at
once) with rtspc_probe, beside `ffmpeg -rtsp_transport tcp -i URL -c copy -f
null -` and `gst-launch-1.0 rtspsrc ! fakesink` on the same source, with the
ratios. The source is gst-rtsp-server on 127.0.0.1 (one shared encoder), so
only the clients are measured.

    bench_rtspc_ingest.py --bin build/bin [--seconds 20] [--streams 16] [--kbps 4000]
"""
import argparse
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CAMERA = os.path.join(HERE, "..", "..", "..", "tests", "modules", "feedpull_libuv", "component",
                      "rtspComponent", "engine", "gst_camera.py")


def start_camera(kbps):
    p = subprocess.Popen(["/usr/bin/python3", CAMERA, "h264", "--size", "1920x1080", "--fps", "25",
                          "--kbps", str(kbps), "--no-audio", "--shared"], stdout=subprocess.PIPE, text=True)
    line = p.stdout.readline()
    if not line.startswith("PORT "):
        p.kill()
        sys.exit("camera did not start")
    return p, "rtsp://127.0.0.1:%d/cam" % int(line.split()[1])


def cpu_of(cmds, seconds, stop_signal=None):
    """Runs the commands at once for about `seconds` and returns their CPU seconds each."""
    procs = [subprocess.Popen(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for c in cmds]
    if stop_signal:
        time.sleep(seconds)
        for p in procs:
            if p.poll() is None:
                p.send_signal(stop_signal)
    used = []
    for p in procs:
        deadline = time.monotonic() + seconds + 30
        while True:
            pid, status, ru = os.wait4(p.pid, os.WNOHANG)
            if pid:
                used.append(ru.ru_utime + ru.ru_stime)
                break
            if time.monotonic() > deadline:
                p.kill()
            time.sleep(0.05)
    return used


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--seconds", type=int, default=20)
    ap.add_argument("--streams", type=int, default=16)
    ap.add_argument("--kbps", type=int, default=4000)
    a = ap.parse_args()
    probe = os.path.join(a.bin, "rtspc_probe")
    cam, url = start_camera(a.kbps)
    tmp = tempfile.mkdtemp(prefix="bench_rtspc.")
    try:
        time.sleep(1)
        s = a.seconds
        per_min = 60.0 / s

        def probe_cmd(i):
            return [probe, "-t", "TCP", "-s", str(s), "-N", "-o", tmp, "-e", str(i + 1), url]

        ffmpeg_cmd = ["ffmpeg", "-nostdin", "-v", "quiet", "-rtsp_transport", "tcp", "-i", url, "-t", str(s),
                      "-c", "copy", "-f", "null", "-"]
        gst_cmd = ["gst-launch-1.0", "-q", "-e", "rtspsrc", "location=" + url, "protocols=tcp", "latency=0", "!",
                   "fakesink", "sync=false"]
        rows = []
        for name, cmds, sig in (
            ("rtspc_probe", [probe_cmd(0)], None),
            ("ffmpeg -c copy", [ffmpeg_cmd], None),
            ("gst rtspsrc", [gst_cmd], signal.SIGINT),
            ("rtspc_probe x%d" % a.streams, [probe_cmd(i) for i in range(a.streams)], None),
            ("ffmpeg x%d" % a.streams, [ffmpeg_cmd] * a.streams, None),
            ("gst x%d" % a.streams, [gst_cmd] * a.streams, signal.SIGINT),
        ):
            used = cpu_of(cmds, s, sig)
            rows.append((name, sum(used) * per_min, len(used)))
        print("1080p H.264 at %d kbit/s over TCP, %d s per run" % (a.kbps, s))
        print("%-22s %14s %18s" % ("client", "CPU s/min", "CPU s/min/stream"))
        for name, total, n in rows:
            print("%-22s %14.3f %18.3f" % (name, total, total / max(n, 1)))
        one = {r[0]: r[1] for r in rows}
        base = one["rtspc_probe"]
        many = one["rtspc_probe x%d" % a.streams]
        print("ratio rtspc_probe / ffmpeg: %.2f   rtspc_probe / gst: %.2f" %
              (base / one["ffmpeg -c copy"], base / one["gst rtspsrc"]))
        print("ratio x%d: rtspc_probe / ffmpeg: %.2f   rtspc_probe / gst: %.2f" %
              (a.streams, many / one["ffmpeg x%d" % a.streams], many / one["gst x%d" % a.streams]))
    finally:
        cam.terminate()
        cam.wait(10)
        for f in os.listdir(tmp):
            os.unlink(os.path.join(tmp, f))
        os.rmdir(tmp)


if __name__ == "__main__":
    main()
