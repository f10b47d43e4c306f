"""The thread build's bus load-test modes: the switch files, the modules that
never enter a mode, each mode against the fake daemon, and all three through
the real daemon in router mode with small test tables."""

import collections
import os
import re
import sys
import time
import unittest

import zurenv
import zurwire as w

sys.path.insert(0, os.path.join(zurenv.source_dir(), "tests", "modules", "simplebus_libuv"))
from vorxproc import VorxProcess, write_file  # noqa: E402

from test_modcommon import device_info  # noqa: E402
from test_modcommon_thread import ThreadCase, wait_until  # noqa: E402

TEST_MSG = 0xFFFF
TEST_PAYLOAD = b"abcdefghijklmnopqustuvwxyzABCDEF"
CAP = 301
MODE_LINES = {1: "Running Benchmark mode 1: all-to-one.\n", 2: "Running Benchmark mode 2: one-to-all.\n",
              3: "Running Benchmark mode 3: all-to-all.\n"}


def switch(env, *modes):
    for m in modes:
        write_file(env.path("/tmp/benchmark%d" % m), "")


class Switches(ThreadCase):
    def test_first_existing_file_wins(self):
        # switch files -> mode (0: normal start)
        for files, mode in [((1, 2, 3), 1), ((2, 3), 2), ((3,), 3), ((), 0)]:
            for m in (1, 2, 3):
                try:
                    os.unlink(self.env.path("/tmp/benchmark%d" % m))
                except FileNotFoundError:
                    pass
            switch(self.env, *files)
            p = self.start("-d", "1", module_id=11, name="NVC")
            if mode:
                self.assertTrue(p.out.wait_for(MODE_LINES[mode]), (files, p.out.text()))
            else:
                self.assertTrue(p.out.wait_for("Setting signal handler\n"))
            self.stop(p)
            p.out.thread.join(5)
            for m in (1, 2, 3):
                self.assertEqual(MODE_LINES[m] in p.out.text(), m == mode, files)

    def test_modules_1_254_255_start_normally(self):
        switch(self.env, 1)
        for mid in (1, 254, 255):
            p = self.start("-d", "1", module_id=mid, name="M%d" % mid)
            conn = self.connection(mid)
            self.daemon.send(conn, 2, mid, 0x7E01, b"normal")
            self.assertIsNotNone(self.wait_msg(conn, lambda m: m.msg_id == 0x7E81 and m.src == mid))
            self.stop(p)
            p.out.thread.join(5)
            self.assertNotIn("Running Benchmark", p.out.text())

    def test_mode1_sends_the_test_message(self):
        switch(self.env, 1)
        p = self.start(module_id=11, name="NVC")
        conn = self.connection(11)
        self.assertRegisteredFirst(conn, 11)
        m = self.wait_msg(conn, lambda m: m.msg_id == TEST_MSG)
        self.assertEqual((m.src, m.dst, m.payload), (11, 1, TEST_PAYLOAD))
        self.assertTrue(p.out.wait_for("module 11 : "))
        self.stop(p)
        p.out.thread.join(5)
        counts = [int(n) for n in re.findall(r"module 11 : (\d+) messages sent\n", p.out.text())]
        self.assertTrue(all(n <= CAP for n in counts), counts)

    def test_mode2_ends_on_a_long_payload_or_a_strange_message(self):
        switch(self.env, 2)
        # what the daemon sends -> the line before the module gives up
        cases = [(11, w.pack_message(2, 11, TEST_MSG, b"p" * 600), "dataLen 600 error\n"),
                 (12, w.pack_message(2, 12, 0x1234, b""), "should receive message 0xffff, but got 0x1234\n")]
        procs = [(self.start(module_id=mid, name="B%d" % mid), mid, data, line) for mid, data, line in cases]
        for p, mid, data, line in procs:
            conn = self.connection(mid)
            for _ in range(20):
                self.daemon.send(conn, 2, mid, TEST_MSG, TEST_PAYLOAD)
            conn.sendall(data)
        for p, mid, data, line in procs:
            self.assertEqual(p.wait(timeout=20), 255, p.out.text())
            p.out.thread.join(5)
            out = p.out.text()
            self.assertIn(line, out)
            self.assertIn("wrong vorx sock fd: -1\n", out)
            got = [int(n) for n in re.findall(r"got (\d+) messages in last second\.\n", out)]
            self.assertLessEqual(sum(got), 20)

    def test_mode3_skips_an_over_long_payload_and_connects_again(self):
        switch(self.env, 3)
        p = self.start(module_id=11, name="NVC")
        conn = self.connection(11)
        conn.sendall(w.pack_header(2, 11, TEST_MSG, 5000) + b"q" * 5000)
        self.assertTrue(p.out.wait_for("Message length too large 5000.\n"))
        conns = self.wait_connections(11, 2, timeout=10)
        self.assertRegisteredFirst(conns[1], 11)
        for _ in range(10):
            self.daemon.send(conns[1], 2, 11, 0x4242, b"x" * 100)  # any ID counts
        self.assertTrue(p.out.wait_for("module 11: 10 messages in a second\n", timeout=10), p.out.text())
        # After its 3-s start the sender sends too.
        self.assertIsNotNone(self.wait_msg(conns[1], lambda m: m.msg_id == TEST_MSG, timeout=15))
        self.stop(p)
        self.assertClean(p)


class ThroughVorx(unittest.TestCase):
    """vorx -r with a test table and the matching switch file, as on the recorder."""

    def setUp(self):
        self.env = zurenv.PrivateSystem()
        self.addCleanup(self.env.close)
        write_file(self.env.path("/zur/DeviceInfo.xml"), device_info())

    def daemon(self, mode, table):
        switch(self.env, mode)
        write_file(self.env.path("/benchmark%d.tbl" % mode), table)
        self.vorx = VorxProcess(self.env, "-r", "-d", "1")

    def module(self, mid, name):
        environ = dict(self.env.environ)
        environ["ZUR_EXAMPLE_MODULE_ID"] = str(mid)
        environ["ZUR_EXAMPLE_MODULE_NAME"] = name
        start = self.vorx.mark()
        p = self.env.spawn("mod_example_thread", env=environ)
        self.assertIsNotNone(self.vorx.wait_line("module %d (%s) registered." % (mid, name), start=start),
                             self.env.output(p))
        return p

    def test_mode1_all_to_one_stays_under_the_cap(self):
        self.daemon(1, "src=NVC:0xFFFF\ndst=CFGMGR:0xFFFF\n\nsrc=FDPL:0xFFFF\ndst=CFGMGR:0xFFFF\n")
        sink = self.vorx.register(2, "sink")
        self.addCleanup(sink.close)
        procs = [self.module(11, "NVC"), self.module(32, "FDPL")]
        per_src = collections.Counter()
        first = None
        while True:
            m = sink.recv(timeout=10)
            self.assertIsNotNone(m)
            now = time.monotonic()
            if first is None:
                first = now
            self.assertEqual((m.dst, m.msg_id, m.payload), (2, TEST_MSG, TEST_PAYLOAD))
            if now - first > 3.0:
                break
            per_src[m.src] += 1
        # 3 s of arrivals hold at most 4 of a sender's bursts, one a second.
        for src in (11, 32):
            self.assertGreater(per_src[src], CAP, per_src)
            self.assertLessEqual(per_src[src], 4 * CAP, per_src)
        for p in procs:
            p.kill()
            p.wait()
            counts = [int(n) for n in re.findall(r"module \d+ : (\d+) messages sent\n", self.env.output(p))]
            self.assertTrue(counts and all(n <= CAP for n in counts), counts)

    def test_mode2_one_to_all(self):
        self.daemon(2, "src=CFGMGR:0xFFFF\ndst=NVC:0xFFFF\ndst=FDPL:0xFFFF\n")
        sender = self.vorx.register(2, "sender")
        self.addCleanup(sender.close)
        procs = [self.module(11, "NVC"), self.module(32, "FDPL")]
        for _ in range(100):
            sender.send(2, 1, TEST_MSG, TEST_PAYLOAD)
        time.sleep(1.2)  # a later wall-clock second, so the last count is reported
        sender.send(2, 1, TEST_MSG, TEST_PAYLOAD)

        def total(p):
            return sum(int(n) for n in re.findall(r"got (\d+) messages in last second\.\n", self.env.output(p)))

        for p in procs:
            self.assertTrue(wait_until(lambda: total(p) == 101, 10), self.env.output(p))
            p.kill()
            p.wait()

    def test_mode3_all_to_all(self):
        self.daemon(3, "src=NVC:0xFFFF\ndst=NVC:0xFFFF\ndst=FDPL:0xFFFF\n\n"
                       "src=FDPL:0xFFFF\ndst=NVC:0xFFFF\ndst=FDPL:0xFFFF\n")
        procs = [self.module(11, "NVC"), self.module(32, "FDPL")]
        line = re.compile(r"module (\d+): (\d+) messages in a second\n")

        def busy_seconds(p):
            return [int(n) for _, n in line.findall(self.env.output(p)) if int(n) > 0]

        for p in procs:
            # Seconds in which both senders ran bring 2 x 301; a count read
            # across a second's change moves to the next second at most.
            self.assertTrue(wait_until(lambda: any(abs(n - 2 * CAP) <= 2 for n in busy_seconds(p)), 20),
                            self.env.output(p))
            got = busy_seconds(p)
            self.assertTrue(all(n <= 3 * CAP for n in got), got)
            sent = [int(n) for n in re.findall(r"module \d+: sent (\d+) messages in a second\n", self.env.output(p))]
            self.assertTrue(sent and all(n <= CAP for n in sent), sent)
        for p in procs:
            p.kill()
            p.wait()


if __name__ == "__main__":
    zurenv.main()
