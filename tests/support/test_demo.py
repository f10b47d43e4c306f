"""scripts/demo with the built programs (--bin): the check mode decodes the
stream with ffmpeg, checks module 11's answer for the camera and stops; the
normal mode serves until interrupted and then leaves no process, folder or
shared-memory segment behind; without a PID namespace it runs the same with
sys_vigil's restarts off."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import zurenv

DEMO = os.path.join(zurenv.source_dir(), "scripts", "demo")
URL = re.compile(r"The stream: (rtsp://127\.0\.0\.1:\d+/live/1/0)$")
SKIP = 77


def processes_in(folder):
    """Processes whose environment names the folder as their ZUR_ROOT."""
    needle = ("ZUR_ROOT=" + folder).encode()
    found = []
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % d, "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if needle in env:
            found.append(int(d))
    return found


def segments(offset):
    """The system's shared-memory keys that still exist."""
    out = subprocess.run(["ipcs", "-m"], capture_output=True, text=True).stdout
    keys = {int(f.split()[0], 16) for f in out.splitlines()[3:] if f.split() and f.split()[0].startswith("0x")}
    return {k for k in (200 + offset, 5002 + offset) if k in keys}


class Demo(unittest.TestCase):
    def setUp(self):
        self.parent = tempfile.mkdtemp(prefix="demotest.")
        self.addCleanup(shutil.rmtree, self.parent, True)

    def demo(self, *args):
        return [DEMO, "--bin", zurenv.bin_dir(), "--dir", self.parent] + list(args)

    def assertLeftNothing(self, out):
        m = re.search(r"private system in (\S+) \(shared-memory key offset (\d+)", out)
        self.assertTrue(m, out)
        folder, offset = m.group(1), int(m.group(2))
        self.assertTrue(folder.startswith(self.parent + "/zurdemo."), out)
        self.assertEqual(os.listdir(self.parent), [], "the private folder is removed")
        self.assertEqual(processes_in(folder), [], "every program of the demo ended")
        self.assertEqual(segments(offset), set(), "the shared-memory segments are removed")

    def run_check(self, *args):
        p = subprocess.run(self.demo("--check", *args), capture_output=True, text=True, timeout=300)
        if p.returncode == SKIP:
            self.skipTest(p.stdout.strip().splitlines()[-1] if p.stdout.strip() else "demo skipped")
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertTrue(any(URL.search(l) for l in p.stdout.splitlines()), p.stdout)
        self.assertIn("demo: ffprobe: codec_name=h264|width=640|height=480", p.stdout)
        self.assertIn("demo: ffprobe: codec_name=pcm_mulaw|sample_rate=8000", p.stdout)
        self.assertIn("check passed: no decoding errors or warnings", p.stdout)
        # Module 11 answered for the sample camera with the address its ONVIF
        # fixture gives (GetStreamUri), as main_standin logged it.
        self.assertRegex(p.stdout, r"demo: module 11: recv 11 msg 0x2001 len 776 NVC_MAIN_GET_STREAM_URI_ACK .*"
                                   r"\[0\] rtsp://127\.0\.0\.1:\d+/cam")
        self.assertIn("check passed: module 11 reported the camera's stream address", p.stdout)
        self.assertLeftNothing(p.stdout)
        return p.stdout

    def test_check_mode_decodes_the_stream_and_stops(self):
        out = self.run_check()
        self.assertIn("own PID namespace", out)

    def test_check_mode_without_a_namespace(self):
        out = self.run_check("--no-namespace")
        self.assertNotIn("own PID namespace", out)

    def test_serves_until_interrupted(self):
        # Ctrl-C as a terminal sends it: SIGINT, which a child of this test
        # would otherwise inherit as ignored.
        p = subprocess.Popen(self.demo(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        out, url = "", None
        try:
            deadline = time.monotonic() + 180
            while url is None and time.monotonic() < deadline:
                line = p.stdout.readline()
                if not line:
                    break
                out += line
                m = URL.search(line.rstrip("\n"))
                if m:
                    url = m.group(1)
            if p.poll() == SKIP:
                self.skipTest(out.strip().splitlines()[-1])
            self.assertTrue(url, out)
            probe = subprocess.run(["ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                                    "stream=codec_name", "-of", "csv=p=0", url],
                                   capture_output=True, text=True, timeout=60)
            self.assertEqual(probe.stdout.split(), ["h264", "pcm_mulaw"], probe.stderr)
            self.assertIsNone(p.poll(), "still serving")
            p.send_signal(signal.SIGINT)
            rest, _ = p.communicate(timeout=60)
            out += rest
        finally:
            if p.poll() is None:
                p.kill()
                p.communicate()
        self.assertEqual(p.returncode, 0, out)
        self.assertIn("demo: stopping", out)
        self.assertLeftNothing(out)


if __name__ == "__main__":
    zurenv.main()
