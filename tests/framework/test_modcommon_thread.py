"""The thread build end to end: mod_example_thread as a child process against
the fake bus daemon and the fake log collector in a private system."""

import fcntl
import os
import re
import signal
import socket
import struct
import termios
import threading
import time

import zurenv
import zurwire as w
from tcp_fixture import TcpFixture
from test_modcommon import CMD_ECHO, CMD_STATS, ECHO_REPLY, EXAMPLE_ID, INIT_NOTICE, ROUTINE_NOTICE, STATS_REPLY
from test_modcommon import ModuleCase

T_BLOCK, T_FLOOD, T_LOG_FLOOD, T_TCP_CHURN, T_BG_TIMES = 0x7E0A, 0x7E0B, 0x7E0C, 0x7E0D, 0x7E0E
T_FLOOD_DONE, T_LOG_DONE, T_CHURN_DONE, T_BG_TIMES_REPLY = 0x7E8B, 0x7E8C, 0x7E8D, 0x7E8E
T_FLOOD_MSG, T_FLOOD_STOP = 0x7E90, 0x7E0F
SANITIZER_MARKS = ("AddressSanitizer", "ThreadSanitizer", "LeakSanitizer", "runtime error:")
# A reconnection comes after the 5-s pause, a little later on a loaded machine.
RECONNECT_TIMEOUT = 20.0

PATTERN = bytes(range(256)) * 18


def flood_length(t, seq, length=-1):
    return length if length >= 0 else (seq * 977 + t * 131) % (w.MAX_DATA_LEN + 1)


def flood_bytes(t, seq, n):
    off = (t * 37 + seq * 11) & 0xFF
    return PATTERN[off:off + n]


def wait_until(pred, timeout, step=0.02):
    deadline = time.monotonic() + timeout
    while True:
        v = pred()
        if v or time.monotonic() > deadline:
            return v
        time.sleep(step)


class ThreadCase(ModuleCase):
    program = "mod_example_thread"

    def connections(self, module_id, daemon=None):
        """Connections of module_id in the order they registered."""
        d = daemon or self.daemon
        with d.lock:
            return [c for c, m in d.messages if m.msg_id == w.VORX_REGISTER and m.src == module_id]

    def wait_connections(self, module_id, n, timeout=RECONNECT_TIMEOUT, daemon=None):
        got = wait_until(lambda: len(self.connections(module_id, daemon)) >= n, timeout)
        self.assertTrue(got, "module %d made fewer than %d connections" % (module_id, n))
        return self.connections(module_id, daemon)

    def frames(self, conn, daemon=None):
        d = daemon or self.daemon
        with d.lock:
            return [m for c, m in d.messages if c is conn]

    def assertRegisteredFirst(self, conn, module_id, daemon=None):
        f = self.frames(conn, daemon)
        self.assertGreaterEqual(len(f), 2)
        self.assertEqual((f[0].src, f[0].dst, f[0].msg_id), (module_id, 0, w.VORX_REGISTER))
        self.assertEqual((f[1].dst, f[1].msg_id, f[1].data_len), (1, w.DIAG_MAIN_PROCESS_RESTART, 36))
        self.assertTrue(all(m.checksum_ok() for m in f[:2]))

    def assertClean(self, p):
        """No sanitizer report in what the (ended) program printed."""
        p.out.thread.join(5)
        p.err.thread.join(5)
        for text in (p.out.text(), p.err.text()):
            for mark in SANITIZER_MARKS:
                self.assertNotIn(mark, text)

    def send_to(self, conn, module_id, msg_id, payload=b""):
        self.daemon.send(conn, 1, module_id, msg_id, payload)


class StartUp(ThreadCase):
    def test_registration_restart_notice_then_the_init_hooks_message(self):
        p = self.start("-d", "3", module_id=11, name="NVC")
        conn = self.connection(11)
        self.assertIsNotNone(self.wait_msg(conn, lambda m: m.msg_id == INIT_NOTICE))
        self.assertRegisteredFirst(conn, 11)
        f = self.frames(conn)
        self.assertEqual(f[0].payload, b"NVC")
        self.assertEqual(f[1].payload[4:].split(b"\0")[0], b"mod_camctl.x86")
        # The bus is up before the init hook runs: its message leaves.
        self.assertEqual(f[2].msg_id, INIT_NOTICE)
        self.assertTrue(p.out.wait_for("Module 11:mod_camctl.x86 send DIAG_MAIN_PROCESS_RESTART.\n"))
        self.assertTrue(p.out.wait_for("Setting signal handler\n"))
        with open(self.env.path("/zur/.start.log")) as fh:
            self.assertRegex(fh.read(), r"^modus NVC {12} \d{4}/\d\d/\d\d - \d\d:\d\d:\d\d\n$")
        # The collector is connected by the main loop's first pass.
        self.send_to(conn, 11, 0x7E02, struct.pack("<ii", 1, 0) + b"to the collector\n")
        self.assertIsNotNone(self.logs.wait_for(lambda r: r.text == b"to the collector\n"))
        self.stop(p)
        self.assertClean(p)


class NoDaemon(ThreadCase):
    bus = False

    def test_start_up_fails(self):
        p = self.start("-d", "1")
        self.assertEqual(p.wait(timeout=20), 255)
        p.out.thread.join(5)
        self.assertIn("connect error: No such file or directory(2)\n", p.out.text())
        self.assertIn("Failed to initial vorx.\n", p.out.text())


class ReceiveLoop(ThreadCase):
    def test_bad_input_table(self):
        # module ID, what the daemon sends after the registration, line, dropped
        bad = lambda mid: w.pack_message(1, mid, CMD_ECHO, b"", chksum=1)
        cases = [
            (41, lambda m: bad(m) * 4 + w.pack_message(1, m, CMD_ECHO, b"kept"),
             "message checksum error: should be 0x", False),
            (42, lambda m: bad(m) * 5 + w.pack_message(1, m, CMD_ECHO, b"lost"), "Too many consecutive errors.\n", True),
            (43, lambda m: w.pack_header(1, m, CMD_ECHO, 4097) + b"y" * 4097, "Message length too large 4097.\n", True),
            (44, lambda m: w.pack_header(1, m, CMD_ECHO, -1), "Message length too large -1.\n", True),
            (45, lambda m: w.pack_header(1, m, CMD_ECHO, 100) + b"z" * 10,
             "data recv error: Connection reset by peer(104)\n", True),
        ]
        procs = {}
        for mid, _, _, _ in cases:
            procs[mid] = self.start("-d", "1", module_id=mid, name="M%d" % mid)
        for mid, data, line, dropped in cases:
            conn = self.connection(mid)
            self.assertIsNotNone(self.wait_msg(conn, lambda m: m.msg_id == w.DIAG_MAIN_PROCESS_RESTART))
            conn.sendall(data(mid))
            if mid == 45:
                conn.shutdown(socket.SHUT_WR)  # the stream ends inside the payload
        for mid, data, line, dropped in cases:
            p = procs[mid]
            self.assertTrue(p.out.wait_for(line), (mid, line, p.out.text()))
            if dropped:
                conns = self.wait_connections(mid, 2)
                self.assertRegisteredFirst(conns[1], mid)
                self.assertTrue(p.out.wait_for("Module %d reconnect to vorx...\n" % mid))
                # The new connection works.
                self.send_to(conns[1], mid, CMD_ECHO, b"again")
                self.assertIsNotNone(self.wait_msg(conns[1], lambda m: m.msg_id == ECHO_REPLY))
            else:
                conn = self.connection(mid)
                echo = self.wait_msg(conn, lambda m: m.msg_id == ECHO_REPLY)
                self.assertEqual(echo.payload, b"kept")
                # The reply can come in before the reader thread has taken the
                # console lines from the pipe.
                wait_until(lambda: p.out.text().count("message checksum error") >= 4, 10)
                self.assertEqual(p.out.text().count("message checksum error"), 4)
                self.assertNotIn("Too many consecutive errors", p.out.text())
        self.assertEqual(self.connections(41), [self.connection(41)])
        for p in procs.values():
            self.assertIsNone(p.poll())
            self.stop(p)
            self.assertClean(p)

    def test_daemon_restarted_while_four_threads_send(self):
        p = self.start("-d", "1")
        conn = self.connection()
        # 4 threads x 2500 frames, 0 to 4096 bytes, 2 ms apart: about 6 s.
        self.send_to(conn, EXAMPLE_ID, T_FLOOD, struct.pack("<iiii", 4, 2500, -1, 2000))
        self.assertTrue(wait_until(lambda: len(self.frames(conn)) > 400, 20))
        first = self.daemon
        first.close()
        second = w.FakeBusDaemon(self.env.path("/tmp/simple_bus.sock"))
        self.daemon = second
        self.addCleanup(second.close)
        self.wait_connections(EXAMPLE_ID, 1, daemon=second)
        # The senders go on over the new connection.
        self.assertIsNotNone(second.wait_for(lambda m: m.msg_id >= T_FLOOD_MSG and m.msg_id < T_FLOOD_MSG + 4, 20))
        done = self.daemon.wait_for(lambda m: m.msg_id == T_FLOOD_DONE, 60)
        self.assertIsNotNone(done)
        sent, failed = struct.unpack("<ii", done[1].payload)
        self.assertEqual(sent + failed, 10000)
        self.assertGreater(failed, 0, "sends while the link was down return -1")
        for d in (first, second):
            for c in self.connections(EXAMPLE_ID, d):
                self.assertRegisteredFirst(c, EXAMPLE_ID, d)
        # Each thread's frames whole and in order, across both connections.
        last = [-1] * 4
        for d in (first, second):
            for c in self.connections(EXAMPLE_ID, d):
                for m in self.frames(c, d):
                    t = m.msg_id - T_FLOOD_MSG
                    if not 0 <= t < 4:
                        continue
                    self.assertTrue(m.checksum_ok())
                    seq = last[t] + 1
                    while seq < 2500 and (flood_length(t, seq) != m.data_len or
                                          flood_bytes(t, seq, m.data_len) != m.payload):
                        seq += 1
                    self.assertLess(seq, 2500, "thread %d: a frame out of order or cut" % t)
                    last[t] = seq
        self.stop(p)
        self.assertClean(p)


class Watchdog(ThreadCase):
    def stats(self, conn, n):
        self.command(conn, CMD_STATS)
        got = wait_until(lambda: len(self.sent(conn, lambda m: m.msg_id == STATS_REPLY)) > n, 10)
        self.assertTrue(got)
        return struct.unpack("<3i", self.sent(conn, lambda m: m.msg_id == STATS_REPLY)[n].payload)

    def test_blocked_handler_reported_idle_loop_not(self):
        p = self.start("-d", "1")
        conn = self.connection()
        routine0 = self.stats(conn, 0)[0]
        # Idle for three routine calls (a second each): no report.
        n = 1
        while self.stats(conn, n)[0] < routine0 + 3:
            n += 1
            time.sleep(0.2)
        self.assertNotIn("warring", p.out.text())
        self.command(conn, T_BLOCK, struct.pack("<i", 3000))
        self.command(conn, CMD_ECHO, b"after the block")
        self.assertIsNotNone(self.wait_msg(conn, lambda m: m.msg_id == ECHO_REPLY, timeout=20))
        out = p.out.text()
        reports = re.findall(r"\twarring : Module ID : 31 last msg id : (\w+) delay (\d+) ms\n", out)
        self.assertEqual(out.count("\twarring : message handler block\n"), len(reports))
        self.assertTrue(1 <= len(reports) <= 3, out)
        self.assertTrue(all(mid == "7e0a" for mid, _ in reports), reports)
        self.assertTrue(all(900 <= int(d) <= 3100 for _, d in reports), reports)
        self.assertNotIn("thread block", out)
        self.stop(p)
        self.assertClean(p)


class Periods(ThreadCase):
    def pass_times(self, fifo, n, timeout=20.0):
        """Times at which the main loop opened the clock file, a FIFO: one per pass."""
        times = []
        deadline = time.monotonic() + timeout
        while len(times) < n and time.monotonic() < deadline:
            try:
                fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                time.sleep(0.002)
                continue
            times.append(time.monotonic())
            os.close(fd)
            # The same pass is counted once: wait until it closed its end.
            while time.monotonic() < deadline:
                try:
                    os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
                except OSError:
                    break
                time.sleep(0.001)
        return times

    def test_main_wait_and_task_period(self):
        # main period -> wait per pass (s)
        cases = [("0,0", 0.5), ("1,0", 1.5), ("0,700000", 0.7)]
        procs = []
        for i, (main, want) in enumerate(cases):
            fifo = self.env.path("/tmp/pass%d.fifo" % i)
            os.mkfifo(fifo)
            procs.append(self.start("-d", "1", module_id=41 + i, name="P%d" % i,
                                    extra={"ZUR_CLOCK_OFFSET_FILE": fifo, "ZUR_EXAMPLE_PERIODS": main + ",1,0"}))
        # A 200-ms background hook on a 100-ms period.
        bg = self.start("-d", "1", extra={"ZUR_EXAMPLE_PERIODS": "0,500000,0,0,0,100000",
                                          "ZUR_EXAMPLE_BG_BUSY_MS": "200"})
        results = [None] * len(cases)

        def measure(i):
            results[i] = self.pass_times(self.env.path("/tmp/pass%d.fifo" % i), 4)

        threads = [threading.Thread(target=measure, args=(i,)) for i in range(len(cases))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for (main, want), times in zip(cases, results):
            self.assertEqual(len(times), 4, main)
            gaps = sorted(b - a for a, b in zip(times, times[1:]))
            self.assertGreaterEqual(gaps[0], want - 0.03, (main, gaps))
            self.assertLess(gaps[1], want + 0.5, (main, gaps))
        conn = self.connection()
        self.assertTrue(wait_until(lambda: self.stats_bg_times(conn, 6), 20))
        starts = self.stats_bg_times(conn, 6)
        gaps = sorted(b - a for a, b in zip(starts, starts[1:]))
        self.assertGreaterEqual(gaps[0], 295000, gaps)  # 200 ms of hook + 100 ms of period
        self.assertLess(gaps[len(gaps) // 2], 500000, gaps)
        for p in procs + [bg]:
            self.stop(p)
            self.assertClean(p)

    def stats_bg_times(self, conn, n):
        before = len(self.sent(conn, lambda m: m.msg_id == T_BG_TIMES_REPLY))
        self.command(conn, T_BG_TIMES)
        if not wait_until(lambda: len(self.sent(conn, lambda m: m.msg_id == T_BG_TIMES_REPLY)) > before, 10):
            return None
        reply = self.sent(conn, lambda m: m.msg_id == T_BG_TIMES_REPLY)[before]
        starts = struct.unpack("<%dq" % (reply.data_len // 8), reply.payload)
        return starts if len(starts) >= n else None


class TcpPeer(TcpFixture):
    """A camera-like TCP peer on 127.0.0.1: keeps every byte it is sent."""

    def __init__(self):
        self.data = bytearray()
        super().__init__()

    def serve(self, conn):
        while True:
            b = conn.recv(65536)
            if not b:
                return
            with self.lock:
                self.data += b


class LogTransport(ThreadCase):
    def test_collector_restart_while_threads_log_and_sockets_churn(self):
        peer = TcpPeer()
        self.addCleanup(peer.close)
        p = self.start("-d", "1")
        conn = self.connection()
        # Logging for about 15 s, past the reconnection 10 s after the first
        # connection; sockets opened and closed for about 8 s, past the
        # collector's end.
        self.command(conn, T_LOG_FLOOD, struct.pack("<iii", 4, 5000, 3000))
        self.command(conn, T_TCP_CHURN, struct.pack("<iiii", 4, 1000, peer.port, 8000))
        flood = lambda r: r.text.startswith(b"flood ")
        self.assertTrue(wait_until(lambda: sum(1 for r in self.logs.records if flood(r)) > 100, 20))
        first = self.logs
        first.close()
        self.assertTrue(p.err.wait_for("Log server disconnected.\n"))
        second = w.FakeLogCollector(self.env.path("/tmp/diagfifo.sock"))
        self.addCleanup(second.close)
        self.logs = second
        self.assertIsNotNone(second.wait_for(flood, timeout=25), "no reconnection to the collector")
        self.assertIsNotNone(self.daemon.wait_for(lambda m: m.msg_id == T_LOG_DONE, 60))
        churned = self.daemon.wait_for(lambda m: m.msg_id == T_CHURN_DONE, 60)
        self.assertIsNotNone(churned)
        ok, failed = struct.unpack("<ii", churned[1].payload)
        self.assertEqual((ok, failed), (4000, 0))
        for c in (first, second):
            with c.lock:
                self.assertEqual(c.plain, b"", "bytes outside whole records")
                seen = [r for r in c.records if flood(r)]
            last = {}
            for r in seen:
                m = re.fullmatch(rb"flood t=(\d) n=(\d+)\n", r.text)
                self.assertIsNotNone(m, r)
                t, n = int(m.group(1)), int(m.group(2))
                self.assertGreater(n, last.get(t, -1))
                last[t] = n
        self.assertTrue(wait_until(lambda: len(peer.data) >= 4000 * 6, 10))
        with peer.lock:
            self.assertNotIn(struct.pack("<I", w.LOGS_MAGIC), bytes(peer.data))
            self.assertEqual(bytes(peer.data), b"churn\n" * 4000)
        self.stop(p)
        self.assertClean(p)


class Signals(ThreadCase):
    def test_sigterm_unregisters_and_exits_1(self):
        p = self.start("-d", "1")
        conn = self.connection()
        # The main loop's first pass has connected the collector.
        self.command(conn, 0x7E02, struct.pack("<ii", 1, 0) + b"up\n")
        self.assertIsNotNone(self.logs.wait_for(lambda r: r.text == b"up\n"))
        # The routine thread's one notice is through too: the handler skips
        # the unregistration while another thread holds the send mutex.
        self.assertIsNotNone(self.wait_msg(conn, lambda m: m.msg_id == ROUTINE_NOTICE))
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=20), 1)
        un = self.wait_msg(conn, lambda m: m.msg_id == w.VORX_UNREGISTER)
        self.assertIsNotNone(un)
        self.assertEqual((un.src, un.dst, un.data_len), (EXAMPLE_ID, 0, 0))
        self.assertIsNotNone(self.logs.wait_for(lambda r: r.text == b"Simple bus unregistered.\n"))

    def test_no_handler_with_s(self):
        p = self.start("-s", "-d", "1")
        self.connection()
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=20), -signal.SIGTERM)
        p.out.thread.join(5)
        self.assertNotIn("Setting signal handler", p.out.text())
        self.assertNotIn("Receiving signal", p.err.text())


class BlockedSender(ThreadCase):
    bus = False

    def test_sigterm_while_a_sender_holds_the_send_mutex(self):
        # A daemon that never reads: the flood thread blocks inside its send.
        srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(srv.close)
        srv.bind(self.env.path("/tmp/simple_bus.sock"))
        srv.listen(4)
        srv.settimeout(10)
        p = self.start("-d", "1")
        c, _ = srv.accept()
        self.addCleanup(c.close)
        c.sendall(w.pack_message(1, EXAMPLE_ID, T_FLOOD, struct.pack("<iiii", 1, 5000, 4096, 0)))

        def queued():
            return struct.unpack("i", fcntl.ioctl(c, termios.FIONREAD, b"\0\0\0\0"))[0]

        # Full once nothing more arrives though 20 MB are to come.
        prev = [-1]

        def full():
            q = queued()
            same = q == prev[0] and q > 100000
            prev[0] = q
            return same

        self.assertTrue(wait_until(full, 10, step=0.2), queued())
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=5), 1, "the handler waited for the send mutex")
        self.assertTrue(p.err.wait_for("Receiving signal 15...\n"))


if __name__ == "__main__":
    zurenv.main()
