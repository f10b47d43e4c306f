"""Real viewers of an RTSP URL, run for a few seconds: ffmpeg, GStreamer's
rtspsrc, and VLC as an unprivileged user. Each returns a View: the
decoded video and audio frames with their presentation times, what the
viewer complained about, and its exit status.

Transports: "udp", "tcp", "http" (RTSP over HTTP) and "multicast"."""

import concurrent.futures
import os
import re
import shutil
import subprocess
import tempfile
import time


class View:
    def __init__(self, name):
        self.name = name
        self.video = []  # presentation times in seconds, decode order
        self.audio = []
        self.audio_sizes = []  # ffmpeg: bytes of each audio packet (one G.711 sample a byte)
        self.errors = ""
        self.rc = None
        self.skipped = None

    def __repr__(self):
        return "%s: rc=%s video=%d audio=%d errors=%r" % (self.name, self.rc, len(self.video), len(self.audio),
                                                          self.errors[-1500:])


def _with_user(url, user):
    if not user:
        return url
    return url.replace("rtsp://", "rtsp://%s:%s@" % user, 1)


FFMPEG_TRANSPORT = {"udp": "udp", "tcp": "tcp", "http": "http", "multicast": "udp_multicast"}

# ffmpeg's log with each line's level: errors, and the lines by which the
# decoder owns up to a picture it could not decode whole (a warning and an
# info line, below the error level).
FFMPEG_LOG = ["-loglevel", "level+info"]
_FFMPEG_BAD = re.compile(r"\[(error|fatal|panic)\]|corrupt decoded frame|concealing")


# ffmpeg's RTSP client looks for a free pair of local UDP ports itself and
# logs each port that another program holds before it takes the next: that
# is not a fault of the stream (seen when other tests run beside it).
_FFMPEG_PORT_TAKEN = re.compile(r"\[udp @ [^]]*\] \[error\] bind failed: Address already in use$")


def ffmpeg_problems(log):
    """The lines of an ffmpeg log (FFMPEG_LOG) that tell of an error or a damaged picture."""
    return "\n".join(l for l in log.splitlines() if _FFMPEG_BAD.search(l) and not _FFMPEG_PORT_TAKEN.search(l))


def ffmpeg(url, transport, user=None, seconds=3, timeout=30):
    """Decodes the stream (errors and damaged pictures are the view's
    errors); the packets' times come from a stream copy in the streams' own
    time bases."""
    v = View("ffmpeg/%s" % transport)
    tmp = tempfile.mkdtemp(prefix="lvsv_ff.")
    copy = os.path.join(tmp, "copy.txt")
    cmd = ["ffmpeg", "-nostdin"] + FFMPEG_LOG + ["-rtsp_transport", FFMPEG_TRANSPORT[transport],
           "-i", _with_user(url, user),
           "-map", "0", "-c", "copy", "-t", str(seconds), "-f", "framecrc", copy,
           "-map", "0", "-t", str(seconds), "-f", "framecrc", "-"]
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
        v.rc, v.errors = p.returncode, ffmpeg_problems(p.stderr)
        tb = {}
        with open(copy) as f:
            for line in f:
                m = re.match(r"#tb (\d+): (\d+)/(\d+)", line)
                if m:
                    tb[int(m.group(1))] = int(m.group(2)) / int(m.group(3))
                    continue
                if line.startswith("#"):
                    continue
                cols = [int(x) for x in line.split(",")[:5]]
                idx, pts, size = cols[0], cols[2], cols[4]
                if idx == 0:
                    v.video.append(pts * tb.get(idx, 1))
                else:
                    v.audio.append(pts * tb.get(idx, 1))
                    v.audio_sizes.append(size)
        v.decoded = {0: 0, 1: 0}
        for line in p.stdout.splitlines():
            if line[:2] in ("0,", "1,"):
                v.decoded[int(line[0])] += 1
    except (subprocess.TimeoutExpired, OSError) as e:
        v.errors += "\n%s" % e
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return v


GST_PROTOCOLS = {"udp": "udp", "tcp": "tcp", "http": "tcp", "multicast": "udp-mcast"}
GST_VIEWER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gst_viewer.py")


def gst_launch(url, transport, user=None, seconds=4, timeout=30, width=320, height=240):
    """GStreamer's rtspsrc (gst_viewer.py), each of its streams decoded into
    a fakesink that reports every buffer, ended with an end of stream."""
    v = View("gst/%s" % transport)
    if transport == "http":
        url = url.replace("rtsp://", "rtsph://", 1)
    cmd = ["/usr/bin/python3", GST_VIEWER, url, GST_PROTOCOLS[transport], str(seconds)]
    if user:
        cmd += list(user)
    video_size = width * height * 3 // 2
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=seconds + timeout)
        v.rc = p.returncode
        errors = []
        for line in p.stdout.splitlines():
            f = line.split(" ", 3)
            if f[0] == "buffer" and len(f) == 4:
                (v.video if int(f[2]) == video_size else v.audio).append(int(f[3]) / 1e9)
            elif f[0] == "error":
                errors.append(line)
        v.errors = "\n".join(errors)
    except (subprocess.TimeoutExpired, OSError) as e:
        v.errors = str(e)
    return v


VLC_OPTIONS = {"udp": [], "tcp": ["--rtsp-tcp"], "multicast": ["--rtsp-mcast"]}


def vlc_has_rtsp():
    """Debian's VLC is built without live555 and has no RTSP client."""
    try:
        p = subprocess.run(["runuser", "-u", "nobody", "--", "cvlc", "--list"], capture_output=True, text=True,
                           timeout=30, env={"HOME": "/tmp", "PATH": os.environ.get("PATH", "/usr/bin:/bin")})
    except (OSError, subprocess.TimeoutExpired):
        return False
    return "live555" in p.stdout


def vlc(url, transport, user=None, seconds=4, timeout=30, port=None):
    """VLC as the unprivileged user nobody, recording what it receives into
    an MPEG-TS file that ffmpeg then decodes."""
    v = View("vlc/%s" % transport)
    tmp = tempfile.mkdtemp(prefix="lvsv_vlc.")
    os.chmod(tmp, 0o777)
    out = os.path.join(tmp, "out.ts")
    opts = list(VLC_OPTIONS.get(transport, []))
    if transport == "http":
        opts = ["--rtsp-http", "--rtsp-http-port=%d" % port]
    if user:
        opts += ["--rtsp-user=" + user[0], "--rtsp-pwd=" + user[1]]
    cmd = ["runuser", "-u", "nobody", "--", "cvlc", "-I", "dummy", "--no-audio-time-stretch"] + opts + [
        url, "--sout", "#std{access=file,mux=ts,dst=%s}" % out, "--run-time=%d" % seconds, "vlc://quit"]
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout,
                           env={"HOME": tmp, "PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        v.rc = p.returncode
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pts_time",
                                "-of", "csv=p=0", out], capture_output=True, text=True, timeout=timeout)
        dec = subprocess.run(["ffmpeg", "-nostdin"] + FFMPEG_LOG + ["-i", out, "-f", "null", "-"],
                             capture_output=True, text=True, timeout=timeout)
        v.errors = probe.stderr + ffmpeg_problems(dec.stderr)
        streams = {}
        for line in probe.stdout.splitlines():
            idx, pts = line.split(",")[:2]
            if pts not in ("", "N/A"):
                streams.setdefault(int(idx), []).append(float(pts))
        # The first stream with frames at the video rate is the video.
        for idx, times in sorted(streams.items()):
            if not v.video and len(times) > 1 and 0.03 < (times[-1] - times[0]) / (len(times) - 1) < 0.05:
                v.video = times
            else:
                v.audio = times
    except (subprocess.TimeoutExpired, OSError) as e:
        v.errors += "\n%s" % e
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return v


def run_cases(cases, parallel=6):
    """Runs (name, function) pairs a few at a time (parallel=1: one after
    another, with a pause between); {name: result}."""
    if parallel == 1:
        out = {}
        for name, fn in cases:
            out[name] = fn()
            time.sleep(1.0)  # a shared multicast session ends with its last member
        return out
    with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
        futures = {name: pool.submit(fn) for name, fn in cases}
        return {name: f.result() for name, f in futures.items()}


def check(view, seconds, fps=25, audio=True):
    """Problems of a view as text ('' when none): frames decoded without
    errors, video times 1/fps apart; ffmpeg's audio packets each moving the
    time on by the samples of the one before (G.711 at 8000 Hz)."""
    problems = []
    if view.rc not in (0, None) and not view.name.startswith("gst"):
        problems.append("exit status %s" % view.rc)
    if view.errors.strip():
        problems.append("errors: %s" % view.errors.strip()[-1000:])
    if len(view.video) < fps * seconds * 0.6:
        problems.append("only %d video frames" % len(view.video))
    if audio and len(view.audio) < 5:
        problems.append("only %d audio frames" % len(view.audio))
    times = sorted(view.video)
    steps = [b - a for a, b in zip(times, times[1:])]
    good = [s for s in steps if abs(s - 1.0 / fps) < 0.002]
    if steps and len(good) < 0.9 * len(steps):
        problems.append("video times do not advance at %d fps: %s" % (fps, sorted(set(round(s, 4) for s in steps))))
    if audio and view.audio_sizes:
        off = [(b - a) * 8000 - n for a, b, n in zip(view.audio, view.audio[1:], view.audio_sizes)]
        if any(abs(x) > 1.5 for x in off):
            problems.append("audio times do not advance by the samples of each packet: %s"
                            % sorted(set(round(x) for x in off))[:10])
    return "; ".join(problems)
