"""vorx's command line, levels, event file, signals and start-up failures."""

import os
import shutil
import signal
import subprocess
import time
import unittest

import zurenv
import zurwire
from vorxproc import VorxProcess, write_file


class Options(unittest.TestCase):
    def setUp(self):
        self.env = zurenv.PrivateSystem()
        # Runs after tearDown, and also when setUp fails: no daemon outlives a test.
        self.addCleanup(self.env.close)
        self.procs = []

    def tearDown(self):
        for v in self.procs:
            if v.alive():
                v.stop()

    def start(self, *args, **kw):
        v = VorxProcess(self.env, *args, **kw)
        self.procs.append(v)
        return v

    def replace_once(self, v):
        """Registers 32 twice: a level-2 warning and level-3 lines follow."""
        a = v.register(32, "first")
        b = v.register(32, "second")
        self.assertTrue(a.closed_by_peer(10.0))
        a.close()
        b.close()
        v.wait_line("Disconnect event from module 32")

    def test_levels(self):
        write_file(self.env.path("/msg_router.tbl"), "src=FDPL:2\ndst=LVSV:2\n")
        cases = [
            ((), 2, True, False),
            (("-r",), 0, False, False),
            (("-d", "-1"), 2, True, False),
            (("-d", "3"), 3, True, True),
            (("-d", "0"), 0, False, False),
        ]
        for args, level, warns, infos in cases:
            v = self.start(*args)
            self.assertIsNotNone(v.wait_line("debugMode=%d, debugFp=(nil), sigH=0" % level), v.output())
            self.replace_once(v)
            self.assertEqual(v.count("module 32 (first) already registered.") == 1, warns, (args, v.output()))
            self.assertEqual(v.count("): module 32 (second) registered.") == 1, infos, (args, v.output()))
            # printf_t lines and level-1 lines are always there.
            self.assertRegex(v.output(), r"\[\d{4}/\d\d/\d\d-\d\d:\d\d:\d\d\]module 32 \(second\) registered\.")
            self.assertEqual(v.count("Disconnect event from module 32 (second)"), 1)
            if "-r" in args:
                self.assertEqual(v.count("Enter Router Mode"), 1)
            self.assertEqual(v.stop(), 1)
            os.unlink(self.env.path("/tmp/simple_bus.sock"))

    def test_usage(self):
        v = self.start("-x", wait_ready=False)
        self.assertEqual(v.proc.wait(timeout=10), 255)
        v.thread.join(5)
        for line in ["Usage: %s [-dv]" % zurenv.program("vorx"),
                     "-d <debugLevel>: set debug level.  0: disabled, 1: only error messages, 2: warning and error "
                     "messages, 3: error, warning and info messages, 4: all debug messages.  Default 2.",
                     "-v: print events into a file named vorx.log.",
                     "-s: disable signal handler, for gdb debugging."]:
            self.assertEqual(v.count(line), 1, line + "\n" + v.output())

    def test_event_file_gets_every_line(self):
        log = self.env.path("/vorx.log")
        write_file(log, "earlier line\n")
        v = self.start("-v", "-d", "1")
        self.replace_once(v)
        v.stop()
        with open(log) as f:
            text = f.read()
        self.assertTrue(text.startswith("earlier line\n"))
        self.assertIn("debugMode=1, debugFp=0x", text)
        self.assertIn("): module 32 (first) already registered.\n", text)
        self.assertIn("): module 32 (second) registered.\n", text)
        self.assertIn("Receive Signal 15\n", text)
        self.assertEqual(v.count("already registered"), 0)

    def test_sigterm_logs_and_ends_with_1(self):
        v = self.start()
        self.assertEqual(v.stop(), 1)
        self.assertIsNotNone(v.wait_line("Receive Signal 15"))

    def test_missing_routing_table(self):
        v = self.start("-r", wait_ready=False)
        self.assertEqual(v.proc.wait(timeout=10), 255)
        v.thread.join(5)
        self.assertEqual(v.count("failed to load message routing table file msg_router.tbl: No such file or directory"),
                         1, v.output())
        self.assertEqual(v.count("router error: No such file or directory(2)"), 1, v.output())
        self.assertFalse(os.path.exists(self.env.path("/tmp/simple_bus.sock")))

    def test_benchmark_switch_file_chooses_table(self):
        write_file(self.env.path("/msg_router.tbl"), "src=FDPL:0xffff\ndst=DIAG:1\n")
        write_file(self.env.path("/benchmark1.tbl"), "src=FDPL:0xffff\ndst=LVSV:0xffff\n")
        write_file(self.env.path("/tmp/benchmark1"), "")
        v = self.start("-r")
        rx = v.register(8, "lvsv")
        tx = v.register(32, "fdpl")
        tx.send(32, 1, 0xFFFF, b"abcdefghijklmnopqustuvwxyzABCDEF")
        m = rx.recv()
        self.assertIsNotNone(m, v.output())
        self.assertEqual((m.src, m.dst, m.msg_id), (32, 8, 0xFFFF))
        rx.close()
        tx.close()

    def test_console_pipe_that_breaks_leaves_the_daemon_working(self):
        # The reader of the console goes (a test runner that died): each line
        # now raises SIGPIPE, and the handler's own line to the same broken
        # pipe must not raise the next one for ever.
        p = self.env.spawn("vorx", "-d", "4", stdout=subprocess.PIPE)
        self.assertTrue(self.env.wait_for_path("/tmp/simple_bus.sock"))
        p.stdout.close()  # once the daemon is up
        a = zurwire.connect_bus(self.env.path("/tmp/simple_bus.sock"))
        b = zurwire.BusClient(self.env.path("/tmp/simple_bus.sock"))
        deadline = time.monotonic() + 10
        for c in (a, b):
            self.addCleanup(c.close)
        a.register(32, "FDPL")
        b.register(8, "LVSV")
        got = None
        while got is None and time.monotonic() < deadline + 10:
            a.send(32, 8, 0x7E01, b"through")  # until b's registration is in
            got = b.recv_until(lambda m: m.payload == b"through", 0.2)
        self.assertIsNotNone(got, "the daemon forwards with its console gone")
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(10), 1, "SIGTERM still ends it")

    def test_listen_failure_keeps_running(self):
        shutil.rmtree(self.env.path("/tmp"))
        v = self.start(wait_ready=False)
        self.assertIsNotNone(v.wait_line("Error on tcp listen."), v.output())
        time.sleep(0.5)
        self.assertTrue(v.alive())
        self.assertEqual(v.stop(), 1)


if __name__ == "__main__":
    zurenv.main()
