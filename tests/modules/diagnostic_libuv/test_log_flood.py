"""sys_vigil's log collector under a flood, as a real process: records from
every module ID without a process name (34 to 63, which share zur_.log) and
records from made-up call sites (file and line are whatever a record says).
The shared file rotates at the limit and the collector's memory stays
bounded."""

import os
import shutil
import socket
import time
import unittest

import zurenv
import zurwire as w

ROTATE = 20 * 1024 * 1024
SITES = 146700
RSS_GROWTH_LIMIT_KB = 8 * 1024


wait_until = zurenv.wait_until


class LogFlood(unittest.TestCase):
    def setUp(self):
        self.env = zurenv.PrivateSystem()
        self.addCleanup(self.env.close)
        shutil.copy(os.path.join(zurenv.source_dir(), "etc", "DeviceInfo.xml"), self.env.path("/zur/DeviceInfo.xml"))
        # No restarts: killall would reach programs outside this test.
        with open(self.env.path("/tmp/alive_timeout.enable"), "w") as f:
            f.write("0")
        self.vigil = self.env.spawn("sys_vigil", "-d", "1", cwd=self.env.root)
        sock = self.env.path("/tmp/diagfifo.sock")
        self.assertTrue(wait_until(lambda: os.path.exists(sock), 10), self.env.output(self.vigil))
        self.conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(self.conn.close)
        self.assertTrue(wait_until(lambda: self.conn.connect_ex(sock) == 0, 10))
        self.bounded = zurenv.sanitizer("sys_vigil") is None

    def log(self, name):
        return self.env.path("/var/log/zur_%s.log" % name)

    def size(self, path):
        try:
            return os.path.getsize(path)
        except OSError:
            return 0

    def test_shared_file_rotates_and_made_up_call_sites_stay_bounded(self):
        pid = self.vigil.pid
        # Warm up: the collector's own files and buffers exist before the measure.
        self.conn.sendall(w.pack_log("warm.cpp", "fn", 1, 32, 1, "warm\n", sec=1700000000))
        self.assertTrue(wait_until(lambda: self.size(self.log("mod_feedpull")) > 0, 10), self.env.output(self.vigil))
        start_kb = zurenv.rss_kb(pid)

        batch = []
        for i in range(SITES):
            batch.append(w.pack_log("made_up_%d.cpp" % (i % 97), "fn", 1000 + i, 32, 1, "x\n", sec=1700000000))
            if len(batch) == 2000:
                self.conn.sendall(b"".join(batch))
                batch = []
        self.conn.sendall(b"".join(batch))

        # 26 MiB over the IDs that share zur_.log, each record its own minute.
        text = "z" * 3990 + "\n"
        written = 0
        i = 0
        while written < 26 * 1024 * 1024:
            rec = w.pack_log("shared.cpp", "fn", 7, 34 + i % 30, 1, text, sec=1700000000 + i * 60)
            self.conn.sendall(rec)
            written += len(text)
            i += 1
        shared, old = self.log(""), self.log("") + ".1"
        self.assertTrue(wait_until(lambda: self.size(shared) + self.size(old) >= written, 30),
                        "%d + %d of %d" % (self.size(shared), self.size(old), written))
        peak_kb = zurenv.rss_kb(pid)
        print("log flood: sys_vigil RSS %d kB before, %d kB after %d made-up call sites and 26 MiB to zur_.log; "
              "zur_.log %d bytes, zur_.log.1 %d bytes"
              % (start_kb, peak_kb, SITES, self.size(shared), self.size(old)), flush=True)
        self.assertGreaterEqual(self.size(old), ROTATE, "the shared file rotated")
        self.assertLess(self.size(old), ROTATE + 8192, "at the limit, not later")
        self.assertLess(self.size(shared), ROTATE)
        self.assertFalse(os.path.exists(shared + ".2"))
        self.assertIsNone(self.vigil.poll())
        if self.bounded:
            self.assertLess(peak_kb - start_kb, RSS_GROWTH_LIMIT_KB)


if __name__ == "__main__":
    zurenv.main()
