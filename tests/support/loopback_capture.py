"""tshark capturing the loopback interface into a pcap file, for tests that
check what went over the wire.

    cap = LoopbackCapture(path, "udp dst port 5000")   # capturing once it returns
    out = cap.wait_for(["-T", "fields", "-e", "rtp.seq"], lambda out: out.count("\\n") >= 20)
    cap.stop()

tshark prints "Capturing on" before its capture process has opened the
interface, so packets sent right after that line are lost; the capture
process opens the output file only once the interface is open and its
filter set, so the file's existence is the sign the capture runs. What it
captured reaches the file some time later: read it with wait_for (polled
with a deadline) rather than once after the stop.
"""
import os
import signal
import subprocess
import time


class CaptureUnavailable(Exception):
    """tshark cannot capture here (no permission, no tshark)."""


class LoopbackCapture:
    def __init__(self, path, capture_filter, timeout=30.0):
        self.path = path
        if os.path.exists(path):
            os.unlink(path)
        try:
            self.proc = subprocess.Popen(["tshark", "-i", "lo", "-n", "-q", "-f", capture_filter, "-w", path],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        except OSError as e:
            raise CaptureUnavailable(str(e))
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                said = self.stop()
                raise CaptureUnavailable("tshark did not start capturing: " + said)
            time.sleep(0.02)

    def read(self, args, timeout=60):
        """tshark's output for what the file holds so far (tshark -r path args)."""
        return subprocess.run(["tshark", "-r", self.path, "-n"] + list(args), capture_output=True, text=True,
                              timeout=timeout).stdout

    def wait_for(self, args, pred, timeout=20.0):
        """read(args) once pred holds for it, or the last read at the deadline."""
        deadline = time.monotonic() + timeout
        while True:
            out = self.read(args)
            if pred(out) or time.monotonic() > deadline:
                return out
            time.sleep(0.2)

    def stop(self):
        """Ends the capture; what tshark said on its error output."""
        if self.proc is None:
            return ""
        p, self.proc = self.proc, None
        if p.poll() is None:
            p.send_signal(signal.SIGINT)
        try:
            _, err = p.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            _, err = p.communicate()
        return err or ""
