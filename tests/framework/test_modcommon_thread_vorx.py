"""The thread build with the real bus daemon: registration, a daemon killed
and started again, and many threads sending through it at once."""

import os
import re
import struct
import sys
import time
import unittest

import zurenv
import zurwire as w

sys.path.insert(0, os.path.join(zurenv.source_dir(), "tests", "modules", "simplebus_libuv"))
from vorxproc import VorxProcess, write_file  # noqa: E402

from test_modcommon import device_info  # noqa: E402
from test_modcommon_thread import (SANITIZER_MARKS, T_FLOOD, T_FLOOD_DONE, T_FLOOD_MSG, T_FLOOD_STOP,  # noqa: E402
                                   flood_bytes, flood_length, wait_until)

EXAMPLE_ID = 31


class WithVorx(unittest.TestCase):
    def setUp(self):
        self.env = zurenv.PrivateSystem()
        self.addCleanup(self.env.close)
        write_file(self.env.path("/zur/DeviceInfo.xml"), device_info())
        self.vorx = VorxProcess(self.env, "-d", "2")
        self.main = self.vorx.register(1, "main")
        self.addCleanup(lambda: self.main.close())

    def module(self, module_id=EXAMPLE_ID, name="EXAMPLE"):
        environ = dict(self.env.environ)
        environ["ZUR_EXAMPLE_MODULE_ID"] = str(module_id)
        environ["ZUR_EXAMPLE_MODULE_NAME"] = name
        start = self.vorx.mark()
        p = self.env.spawn("mod_example_thread", "-d", "1", env=environ)
        self.assertIsNotNone(self.vorx.wait_line("module %d (%s) registered." % (module_id, name), start=start),
                             self.vorx.output() + self.env.output(p))
        return p

    def from_main(self, pred, timeout=10.0):
        m = self.main.recv_until(pred, timeout)
        self.assertIsNotNone(m, self.vorx.output())
        return m

    def assertClean(self, p):
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, self.env.output(p))

    def fds(self, p):
        return len(os.listdir("/proc/%d/fd" % p.pid))

    def resting_fds(self, p):
        """The module's descriptors between its passes: the log collector's
        connection is tried and closed again now and then, so the fewest of a
        few looks."""
        counts = []
        for _ in range(10):
            counts.append(self.fds(p))
            time.sleep(0.05)
        return min(counts)

    def test_registration_then_restart_notice(self):
        p = self.module(11, "NVC")
        notice = self.from_main(lambda m: m.msg_id == w.DIAG_MAIN_PROCESS_RESTART)
        self.assertEqual((notice.src, notice.dst), (11, 1))
        self.assertEqual(notice.payload[4:].split(b"\0")[0], b"mod_camctl.x86")
        # The init hook's message follows: the bus was up before it ran.
        self.from_main(lambda m: m.msg_id == 0x7E00)
        p.kill()
        p.wait()
        self.assertClean(p)

    def test_daemon_killed_and_started_again(self):
        p = self.module()
        self.from_main(lambda m: m.msg_id == w.DIAG_MAIN_PROCESS_RESTART)
        # One frame every 50 ms until the end, to see sends fail while the
        # daemon is gone.
        self.main.send(1, EXAMPLE_ID, T_FLOOD, struct.pack("<iiii", 1, 0, 8, 50000))
        self.from_main(lambda m: m.msg_id == T_FLOOD_MSG)
        # Counted once the main loop runs: the restart notice goes out in the
        # middle of the start-up, while plug-ins and hooks still open files.
        before = self.resting_fds(p)
        cycles = [11.0, 0, 0, 0]  # seconds the daemon stays away
        for n, away in enumerate(cycles):
            mark = len(self.env.output(p))
            self.vorx.proc.kill()
            self.vorx.proc.wait()
            self.main.close()
            # The end of stream, a reset when the daemon died with bytes
            # unread, or a sender that found the link broken first.
            gone = re.compile(r"socket \d+ socket disconnect\n|socket \d+ recv error: Connection reset by peer\(104\)\n"
                              r"|zkr_send (data )?error: Broken pipe\(32\)\n")
            self.assertTrue(wait_until(lambda: gone.search(self.env.output(p)[mark:]), 10),
                            self.env.output(p)[mark:])
            if away:
                # Attempts every 5 s while the daemon is away.
                self.assertTrue(wait_until(lambda: self.env.output(p)[mark:].count("reconnect to vorx") >= 2, 20))
                stamps = [float(s) for s in re.findall(r"\[MOD31L1\]\[(\d+\.\d+)\]\[mod_thread_main\.cpp:\d+\]"
                                                       r"mod_mainTask:Module 31 reconnect to vorx", self.env.output(p)[mark:])]
                self.assertGreaterEqual(stamps[1] - stamps[0], 4.9, stamps)
                self.assertLess(stamps[1] - stamps[0], 7.5, stamps)
                self.assertRegex(self.env.output(p)[mark:],
                                 r"connect error: (Connection refused\(111\)|No such file or directory\(2\))")
            # The killed daemon's socket file goes first, so the new one is
            # waited for.
            os.unlink(self.env.path("/tmp/simple_bus.sock"))
            self.vorx = VorxProcess(self.env, "-d", "2")
            self.main = self.vorx.register(1, "main")
            self.assertIsNotNone(self.vorx.wait_line("module 31 (EXAMPLE) registered.", timeout=20),
                                 "cycle %d" % n)
            notice = self.from_main(lambda m: m.msg_id == w.DIAG_MAIN_PROCESS_RESTART)
            self.assertEqual(notice.src, EXAMPLE_ID)
            # Sends go through again.
            self.from_main(lambda m: m.msg_id == T_FLOOD_MSG)
        self.main.send(1, EXAMPLE_ID, T_FLOOD_STOP)
        done = self.from_main(lambda m: m.msg_id == T_FLOOD_DONE, timeout=20)
        sent, failed = struct.unpack("<ii", done.payload)
        self.assertGreater(sent, 0)
        self.assertGreater(failed, 0, "sends while the daemon was away return -1")
        self.assertTrue(wait_until(lambda: self.fds(p) == before, 5), (self.fds(p), before))
        self.assertIsNone(p.poll())
        p.kill()
        p.wait()
        self.assertClean(p)

    def test_eight_threads_every_frame_whole_and_in_order(self):
        threads, count = 8, 10000
        p = self.module()
        self.from_main(lambda m: m.msg_id == w.DIAG_MAIN_PROCESS_RESTART)
        # Paced (0.4 ms between a thread's frames, about 40 MB/s in all), so
        # that this reader keeps up and the daemon never fills its queue.
        self.main.send(1, EXAMPLE_ID, T_FLOOD, struct.pack("<iiii", threads, count, -1, 400))
        sock = self.main.sock
        sock.settimeout(60)
        buf = bytearray(self.main.buf)
        nxt = [0] * threads
        done = None
        deadline = time.monotonic() + 120
        while done is None and time.monotonic() < deadline:
            chunk = sock.recv(1 << 20)
            self.assertTrue(chunk, "the daemon closed the connection")
            buf += chunk
            off = 0
            while len(buf) - off >= w.HEADER_LEN:
                src, dst, mid, dlen, ck = w.HEADER.unpack_from(buf, off)
                if len(buf) - off < w.HEADER_LEN + dlen:
                    break
                self.assertEqual(ck, w.checksum(src, dst, mid, dlen))
                payload = bytes(buf[off + w.HEADER_LEN:off + w.HEADER_LEN + dlen])
                off += w.HEADER_LEN + dlen
                t = mid - T_FLOOD_MSG
                if 0 <= t < threads:
                    seq = nxt[t]
                    self.assertEqual(dlen, flood_length(t, seq), "thread %d frame %d" % (t, seq))
                    self.assertEqual(payload, flood_bytes(t, seq, dlen), "thread %d frame %d" % (t, seq))
                    nxt[t] += 1
                elif mid == T_FLOOD_DONE:
                    done = payload
            del buf[:off]
        self.assertIsNotNone(done, self.vorx.output())
        self.assertEqual(struct.unpack("<ii", done), (threads * count, 0))
        self.assertEqual(nxt, [count] * threads)
        self.assertIsNone(self.vorx.wait_line("write queue", timeout=0.1))
        p.kill()
        p.wait()
        self.assertClean(p)


if __name__ == "__main__":
    zurenv.main()
