"""A vorx process in a private system, with its console lines collected.

    with zurenv.PrivateSystem() as env:
        v = VorxProcess(env, "-d", "4")
        a = v.register(32, "fdpl")          # a zurwire.BusClient, registered
        v.wait_line("already registered")   # index of the line, or None
        v.stop()                            # asserts the daemon is still alive
"""

import os
import signal
import subprocess
import threading
import time

import zurwire

SOCKPATH = "/tmp/simple_bus.sock"


class VorxProcess:
    def __init__(self, env, *args, cwd=None, wait_ready=True):
        self.env = env
        self.lines = []
        self.eof = False
        self.cond = threading.Condition()
        # A pipe, read at once by a thread, so lines can be waited for in order.
        self.proc = env.spawn("vorx", *args, cwd=cwd or env.root, stdout=subprocess.PIPE)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        if wait_ready and not env.wait_for_listener(SOCKPATH, 10.0):
            raise AssertionError("vorx did not listen:\n" + self.output())

    def _read(self):
        for raw in iter(self.proc.stdout.readline, b""):
            with self.cond:
                self.lines.append(raw.decode(errors="replace").rstrip("\n"))
                self.cond.notify_all()
        with self.cond:
            self.eof = True
            self.cond.notify_all()

    def output(self):
        with self.cond:
            return "\n".join(self.lines)

    def mark(self):
        with self.cond:
            return len(self.lines)

    def wait_line(self, text, timeout=10.0, start=0):
        """Index of the first line at or after start that contains text, or None."""
        deadline = time.monotonic() + timeout
        with self.cond:
            i = start
            while True:
                while i < len(self.lines):
                    if text in self.lines[i]:
                        return i
                    i += 1
                left = deadline - time.monotonic()
                if left <= 0 or self.eof:
                    return None
                self.cond.wait(left)

    def count(self, text, start=0):
        with self.cond:
            return sum(1 for line in self.lines[start:] if text in line)

    def since(self, start):
        with self.cond:
            return list(self.lines[start:])

    def client(self, timeout=10.0):
        return zurwire.connect_bus(self.env.path(SOCKPATH), timeout)

    def register(self, module_id, name):
        """A new connection registered as module_id, once the daemon says so."""
        start = self.mark()
        c = self.client()
        c.register(module_id, name)
        shown = name.decode(errors="replace") if isinstance(name, bytes) else name
        if self.wait_line("module %d (%s) registered." % (module_id, shown[:31] or "module%d" % module_id),
                          start=start) is None:
            raise AssertionError("no registration of %d:\n%s" % (module_id, self.output()))
        return c

    def sync(self, sender, src, receiver, dst):
        """Sends a marker message through the daemon and waits for it: every
        message sender sent before has been handled once it arrives."""
        sender.send(src, dst, 0x7E7E, b"sync")
        m = receiver.recv_until(lambda m: m.msg_id == 0x7E7E, timeout=10.0)
        if m is None:
            raise AssertionError("sync message lost:\n" + self.output())

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        """Ends the daemon with SIGTERM; it must still be running."""
        if not self.alive():
            raise AssertionError("vorx ended early with %s:\n%s" % (self.proc.returncode, self.output()))
        self.proc.send_signal(signal.SIGTERM)
        rc = self.proc.wait(timeout=10)
        self.thread.join(timeout=5)
        return rc


def write_file(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
