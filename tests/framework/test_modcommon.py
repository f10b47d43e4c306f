"""The module framework end to end: the example module runs as a child process
against the fake bus daemon and the fake log collector in a private system."""

import ctypes
import os
import signal
import struct
import subprocess
import threading
import time
import unittest

import zurenv
import zurwire as w

EXAMPLE_ID = 31
ALIVE = 0x4001
INIT_NOTICE = 0x7E00
CMD_ECHO, CMD_LOG, CMD_ARM_SLOT, CMD_SEND, CMD_STATS, CMD_CRASH = 0x7E01, 0x7E02, 0x7E03, 0x7E04, 0x7E05, 0x7E06
ROUTINE_NOTICE, CMD_SHM_WRITE, CMD_SHM_READ, CMD_LEAK = 0x7E07, 0x7E08, 0x7E09, 0x7E20
HOOK_SAW, ECHO_REPLY, SLOT_REPLY, SLOT_TIMEOUT = 0x7E80, 0x7E81, 0x7E83, 0x7E84
SEND_RESULT, STATS_REPLY, SHM_BYTES = 0x7E85, 0x7E86, 0x7E89

MIB = 1 << 20


def device_info(sizes=(1, 2, 0, 0, 0, 1)):
    names = ("CODEC_SIZE", "RTSPC_SIZE", "FS_SIZE", "PLAYBACK_SIZE", "SEARCH_SIZE", "REMOTE_SIZE")
    shm = "".join("<%s>%d</%s>" % (n, v, n) for n, v in zip(names, sizes))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<DEVICE_INFO>\n<MODEL_NAME>TEST</MODEL_NAME>\n'
            "<NUM_STREAM>2</NUM_STREAM>\n<RAM>\n<NUM_BANK>1</NUM_BANK>\n<SHM_BUFFER>%s</SHM_BUFFER>\n</RAM>\n"
            "</DEVICE_INFO>\n" % shm)


class Output:
    """Collects a child's stream in the background."""

    def __init__(self, stream):
        self.data = b""
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._run, args=(stream,), daemon=True)
        self.thread.start()

    def _run(self, stream):
        while True:
            chunk = stream.read1(65536) if hasattr(stream, "read1") else stream.read(65536)
            if not chunk:
                return
            with self.cond:
                self.data += chunk
                self.cond.notify_all()

    def wait_for(self, needle, timeout=10.0):
        needle = needle.encode() if isinstance(needle, str) else needle
        deadline = time.monotonic() + timeout
        with self.cond:
            while needle not in self.data:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.cond.wait(left)
            return True

    def text(self):
        with self.cond:
            return self.data.decode(errors="replace")


class ModuleCase(unittest.TestCase):
    """A private system with the fake daemon and collector; start() runs the example module."""

    bus = True
    collector = True
    program = "mod_example"

    def setUp(self):
        self.env = zurenv.PrivateSystem()
        self.addCleanup(self.env.close)
        with open(self.env.path("/zur/DeviceInfo.xml"), "w") as f:
            f.write(device_info())
        self.daemon = w.FakeBusDaemon(self.env.path("/tmp/simple_bus.sock")) if self.bus else None
        self.logs = w.FakeLogCollector(self.env.path("/tmp/diagfifo.sock")) if self.collector else None
        for s in (self.daemon, self.logs):
            if s:
                self.addCleanup(s.close)

    def start(self, *args, extra=None, module_id=EXAMPLE_ID, name="EXAMPLE", **kw):
        environ = dict(self.env.environ)
        environ["ZUR_EXAMPLE_MODULE_ID"] = str(module_id)
        environ["ZUR_EXAMPLE_MODULE_NAME"] = name
        environ.update(extra or {})
        p = self.env.spawn(self.program, *args, env=environ, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
        p.out, p.err = Output(p.stdout), Output(p.stderr)
        p.module_id = module_id
        return p

    def connection(self, module_id=EXAMPLE_ID, timeout=10.0):
        """The fake daemon's connection of the module that registered with module_id."""
        cm = self.daemon.wait_for(lambda m: m.msg_id == w.VORX_REGISTER and m.src == module_id, timeout)
        self.assertIsNotNone(cm, "module %d never registered" % module_id)
        return cm[0]

    def sent(self, conn, pred):
        with self.daemon.lock:
            return [m for c, m in self.daemon.messages if c is conn and pred(m)]

    def wait_msg(self, conn, pred, timeout=10.0):
        cm = self.daemon.wait_for(lambda m: pred(m), timeout)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            got = self.sent(conn, pred)
            if got:
                return got[0]
            time.sleep(0.02)
        return None

    def command(self, conn, msg_id, payload=b"", src=1):
        self.daemon.send(conn, src, EXAMPLE_ID, msg_id, payload)

    def result_after(self, conn, count_before, timeout=10.0):
        """The next SEND_RESULT after count_before earlier ones."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            got = self.sent(conn, lambda m: m.msg_id == SEND_RESULT)
            if len(got) > count_before:
                return struct.unpack("<i", got[count_before].payload)[0]
            time.sleep(0.02)
        self.fail("no send result")

    def stop(self, p):
        if p.poll() is None:
            p.kill()
        p.wait(timeout=10)


class StartUp(ModuleCase):
    def test_registration_then_restart_notice(self):
        p = self.start(extra={"ZUR_EXAMPLE_PROCESS_NAME": "mod_feedpull"}, module_id=32, name="FDPL")
        conn = self.connection(32)
        notice = self.wait_msg(conn, lambda m: m.msg_id == w.DIAG_MAIN_PROCESS_RESTART)
        self.assertIsNotNone(notice)
        mine = self.sent(conn, lambda m: True)
        first = mine[0]
        self.assertEqual((first.src, first.dst, first.msg_id, first.payload), (32, 0, w.VORX_REGISTER, b"FDPL"))
        self.assertTrue(first.checksum_ok())
        self.assertEqual(mine[1].msg_id, w.DIAG_MAIN_PROCESS_RESTART, "the notice comes right after registering")
        self.assertEqual((notice.src, notice.dst, notice.data_len), (32, 1, 36))
        when, name = struct.unpack("<i32s", notice.payload)
        self.assertEqual(name.split(b"\0")[0], b"mod_feedpull")
        self.assertLess(abs(when - time.time()), 30)
        self.assertTrue(p.out.wait_for("Module 32:mod_feedpull send DIAG_MAIN_PROCESS_RESTART.\n"))
        # The routine hook's first send went out; the init hook's never did.
        self.assertIsNotNone(self.wait_msg(conn, lambda m: m.msg_id == ROUTINE_NOTICE))
        self.assertEqual(self.sent(conn, lambda m: m.msg_id == INIT_NOTICE), [])
        with open(self.env.path("/zur/.start.log")) as f:
            line = f.read()
        self.assertRegex(line, r"^modus FDPL {11} \d{4}/\d\d/\d\d - \d\d:\d\d:\d\d\n$")
        self.stop(p)

    def test_alive_query_answered_with_module_id(self):
        p = self.start()
        conn = self.connection()
        self.command(conn, ALIVE)
        answer = self.wait_msg(conn, lambda m: m.msg_id == ALIVE)
        self.assertIsNotNone(answer)
        self.assertEqual((answer.dst, answer.payload), (1, struct.pack("<i", EXAMPLE_ID)))
        self.stop(p)

    def test_bad_options_print_usage_and_fail(self):
        for args in (("-x",), ("-d",)):
            p = self.start(*args)
            self.assertEqual(p.wait(timeout=20), 255, args)
            p.out.thread.join(5)
            self.assertIn("[-ds]\n-d <debugLevel>: set debug level.\n", p.out.text(), args)
            self.assertIn("-s: disable signal handler.  If you need get backtraces for gdb debugging, use this option.\n",
                          p.out.text())

    def test_descriptor_zero_never_taken_by_a_socket(self):
        # With 0 to 2 closed at start, the collector connection must still count as connected.
        p = self.start("-d", "1", stdin=subprocess.DEVNULL,
                       pass_fds=(), preexec_fn=lambda: os.close(0))
        conn = self.connection()
        self.command(conn, CMD_LOG, struct.pack("<ii", 1, 0) + b"fd check\n")
        self.assertIsNotNone(self.logs.wait_for(lambda r: r.text == b"fd check\n"))
        self.stop(p)


class NoDaemon(ModuleCase):
    bus = False

    def test_runs_without_the_bus(self):
        p = self.start("-d", "3")
        self.assertTrue(p.out.wait_for("vorx connect fail.\n"))
        # Sends after the failed connect are dropped and return 0.
        self.assertTrue(p.out.wait_for("routine notice sent: 0\n"))
        time.sleep(1.0)
        self.assertIsNone(p.poll())
        self.stop(p)


class BusClient(ModuleCase):
    def test_send_rules(self):
        p = self.start("-d", "2")
        conn = self.connection()
        cases = [
            # dst, msgID, len -> result, (dst, msgID on the wire) or None, log text
            (1, 0x1FFFF, 0, 20, (1, 0xFFFF), None),
            (1, -2, 0, 20, (1, 0xFFFE), None),
            (255, 0x20, 3, 23, (255, 0x20), None),
            (256, 0x21, 0, -1, None, b"[EXAMPLE] dst module(256) >= 256\n"),
            (-1, 0x22, 0, -1, None, b"[EXAMPLE] dst module(-1) >= 256\n"),
            (1, 0x23, 4096, 4116, (1, 0x23), b"[EXAMPLE] data len >= 4096, are you sure it is correct?\n"),
            (1, 0x24, 4097, -1, None, b"[EXAMPLE] data len 4097 out of range"),
            (1, 0x25, -1, -1, None, b"[EXAMPLE] data len -1 out of range"),
        ]
        for n, (dst, mid, length, want, wire, line) in enumerate(cases):
            self.command(conn, CMD_SEND, struct.pack("<iii", dst, mid, length))
            self.assertEqual(self.result_after(conn, n), want, (dst, mid, length))
            if line:
                self.assertIsNotNone(self.logs.wait_for(lambda r: r.text.startswith(line)), line)
        # Every wire message is checked against the cases once all results are in.
        for dst, mid, length, want, wire, line in cases:
            if wire:
                got = self.sent(conn, lambda m: (m.dst, m.msg_id) == wire)
                self.assertEqual(len(got), 1, wire)
                self.assertEqual(got[0].data_len, length)
                self.assertTrue(got[0].checksum_ok())
        for mid in (0x21, 0x22, 0x24, 0x25):
            self.assertEqual(self.sent(conn, lambda m: m.msg_id == mid), [])
        big = self.sent(conn, lambda m: m.msg_id == 0x23)[0]
        self.assertEqual(big.payload, bytes((i * 7) & 0xFF for i in range(4096)))
        self.stop(p)

    def test_framing_on_receive(self):
        p = self.start("-d", "1")
        conn = self.connection()

        def echoes():
            return [m.payload for m in self.sent(conn, lambda m: m.msg_id == ECHO_REPLY)]

        def wait_echoes(n):
            deadline = time.monotonic() + 10
            while len(echoes()) < n and time.monotonic() < deadline:
                time.sleep(0.02)
            return echoes()

        # Two messages in one write, in order.
        conn.sendall(w.pack_message(1, EXAMPLE_ID, CMD_ECHO, b"one") + w.pack_message(1, EXAMPLE_ID, CMD_ECHO, b"two"))
        self.assertEqual(wait_echoes(2), [b"one", b"two"])
        # Split across writes: dispatched once the last byte is in.
        whole = w.pack_message(1, EXAMPLE_ID, CMD_ECHO, b"x" * 4096)
        conn.sendall(whole[:10])
        time.sleep(0.3)
        conn.sendall(whole[10:3000])
        time.sleep(0.3)
        self.assertEqual(len(echoes()), 2)
        conn.sendall(whole[3000:])
        self.assertEqual(wait_echoes(3)[2], b"x" * 4096)
        # A bad checksum drops the whole buffer, the good message behind it included.
        conn.sendall(w.pack_message(1, EXAMPLE_ID, CMD_ECHO, b"bad", chksum=1) +
                     w.pack_message(1, EXAMPLE_ID, CMD_ECHO, b"lost"))
        self.assertIsNotNone(self.logs.wait_for(lambda r: r.text == b"Message checksum error.\n"))
        conn.sendall(w.pack_header(1, EXAMPLE_ID, CMD_ECHO, 4097))
        self.assertIsNotNone(self.logs.wait_for(lambda r: r.text == b"Message length too large 4097.\n"))
        conn.sendall(w.pack_message(1, EXAMPLE_ID, CMD_ECHO, b"after"))
        self.assertEqual(wait_echoes(4)[3], b"after")
        self.assertNotIn(b"lost", echoes())
        self.stop(p)

    def test_killed_daemon_does_not_kill_the_module(self):
        p = self.start("-d", "1")
        self.connection()
        self.daemon.close()
        time.sleep(1.5)
        self.assertIsNone(p.poll())
        # Still logging after the bus went.
        with open(self.env.path("/tmp/EXAMPLE_dbglog.level"), "w") as f:
            f.write("4\n")
        self.assertTrue(p.out.wait_for("set debugMode to 4\n"))
        self.assertIsNone(p.poll())
        self.stop(p)


class Logging(ModuleCase):
    def log(self, conn, level, text, made_up=0):
        self.command(conn, CMD_LOG, struct.pack("<ii", level, made_up) + text)

    def test_long_text_is_cut_and_parsed_byte_exact(self):
        p = self.start("-d", "1")
        conn = self.connection()
        text = bytes(ord("a") + i % 26 for i in range(5000))
        self.log(conn, 1, b"", made_up=5000)
        r = self.logs.wait_for(lambda r: r.length > 3000)
        self.assertIsNotNone(r)
        self.assertEqual((r.length, r.text), (3998, text[:3998]))
        self.assertEqual((r.filename, r.function, r.module, r.level), ("mod_example.cpp", "exampleMessage", 31, 1))
        self.assertLess(abs(r.sec - time.time()), 30)
        with self.logs.lock:
            raw = self.logs.raw
        i = raw.find(struct.pack("<I", w.LOGS_MAGIC) + b"mod_example.cpp\0")
        while i >= 0 and struct.unpack_from("<i", raw, i + 96)[0] != 3998:
            i = raw.find(struct.pack("<I", w.LOGS_MAGIC) + b"mod_example.cpp\0", i + 1)
        self.assertGreaterEqual(i, 0)
        recs, plain, rest = w.parse_logs(raw[i:i + 4106])
        self.assertEqual((len(recs), rest), (1, b""))
        self.assertEqual(recs[0].text, text[:3998])
        self.stop(p)

    def test_level_filter(self):
        # (debug level, message level, passes)
        table = [(0, 1, True), (0, 2, False), (2, 2, True), (2, 3, False), (4, 4, True), (3, 4, False)]
        for debug, level, passes in table:
            p = self.start("-d", str(debug))
            conn = self.connection()
            tag = b"probe %d/%d\n" % (debug, level)
            self.log(conn, level, tag)
            self.log(conn, 1, b"marker " + tag)
            self.assertIsNotNone(self.logs.wait_for(lambda r: r.text == b"marker " + tag))
            with self.logs.lock:
                got = [r for r in self.logs.records if r.text == tag]
            self.assertEqual(bool(got), passes, (debug, level))
            if passes:
                self.assertEqual(got[0].level, level)
            self.stop(p)
            with self.daemon.lock:
                self.daemon.messages = []

    def test_level_switch_file(self):
        p = self.start("-d", "1")
        conn = self.connection()
        path = self.env.path("/tmp/EXAMPLE_dbglog.level")
        with open(path, "w") as f:
            f.write("3\n")
        self.assertTrue(p.out.wait_for("set debugMode to 3\n", timeout=10))
        self.log(conn, 3, b"info now\n")
        self.assertIsNotNone(self.logs.wait_for(lambda r: r.text == b"info now\n"))
        # Out of range: nothing changes, even with a newer time stamp.
        with open(path, "w") as f:
            f.write("9\n")
        os.utime(path, (time.time() + 5, time.time() + 5))
        time.sleep(2.5)
        self.log(conn, 4, b"debug still off\n")
        self.log(conn, 1, b"marker\n")
        self.assertIsNotNone(self.logs.wait_for(lambda r: r.text == b"marker\n"))
        with self.logs.lock:
            self.assertFalse([r for r in self.logs.records if r.text == b"debug still off\n"])
        self.assertEqual(p.out.text().count("set debugMode to"), 1)
        self.stop(p)

    def test_collector_restart(self):
        p = self.start("-d", "1")
        conn = self.connection()
        self.log(conn, 1, b"before\n")
        self.assertIsNotNone(self.logs.wait_for(lambda r: r.text == b"before\n"))
        self.logs.close()
        self.log(conn, 1, b"into the void\n")
        self.assertTrue(p.err.wait_for("Log server disconnected.\n"))
        self.logs = w.FakeLogCollector(self.env.path("/tmp/diagfifo.sock"))
        self.addCleanup(self.logs.close)
        deadline = time.monotonic() + 25
        n = 0
        while time.monotonic() < deadline:
            n += 1
            self.log(conn, 1, b"again %d\n" % n)
            if self.logs.wait_for(lambda r: r.text.startswith(b"again "), timeout=0.5):
                break
        self.assertIsNotNone(self.logs.wait_for(lambda r: r.text.startswith(b"again "), timeout=1))
        self.assertIsNone(p.poll())
        self.stop(p)


class Signals(ModuleCase):
    def test_sigpipe_survives(self):
        p = self.start("-d", "1")
        self.connection()
        p.send_signal(signal.SIGPIPE)
        self.assertTrue(p.err.wait_for("Signal 13(write to broken pipe) triggered.\n"))
        time.sleep(0.5)
        self.assertIsNone(p.poll())
        self.stop(p)

    def test_console_pipe_that_breaks_leaves_the_module_working(self):
        # The reader of the console goes (a test runner that died): each
        # console line now raises SIGPIPE, and the handler's own line to the
        # same broken pipe must not raise the next one for ever.
        p = self.env.spawn("mod_example", "-d", "4", stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           env=dict(self.env.environ, ZUR_EXAMPLE_MODULE_ID=str(EXAMPLE_ID),
                                    ZUR_EXAMPLE_MODULE_NAME="EXAMPLE"))
        conn = self.connection()
        p.stdout.close()
        for i in range(50):  # past any stdio buffer
            self.command(conn, CMD_LOG, struct.pack("<ii", 1, 0) + b"to nobody %d\n" % i)
        self.assertIsNotNone(self.logs.wait_for(lambda r: r.text == b"to nobody 49\n"))
        self.command(conn, CMD_ECHO, b"still here")
        self.assertIsNotNone(self.wait_msg(conn, lambda m: m.msg_id == ECHO_REPLY and m.payload == b"still here"))
        self.assertIsNone(p.poll())
        self.stop(p)

    def test_sigterm_unregisters_and_exits_1(self):
        longname = "m" * 70
        p = self.start("-d", "1", extra={"ZUR_EXAMPLE_PROCESS_NAME": longname})
        conn = self.connection()
        self.assertIsNotNone(self.wait_msg(conn, lambda m: m.msg_id == w.DIAG_MAIN_PROCESS_RESTART))
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=20), 1)
        un = self.wait_msg(conn, lambda m: m.msg_id == w.VORX_UNREGISTER)
        self.assertIsNotNone(un, "the unregistration reached the daemon")
        self.assertEqual((un.src, un.dst, un.data_len), (EXAMPLE_ID, 0, 0))
        self.assertTrue(un.checksum_ok())
        line = "Module %s Receiving signal 15...\n" % ("m" * 63)
        self.assertTrue(p.err.wait_for(line))
        self.assertIsNotNone(self.logs.wait_for(lambda r: r.text == b"Simple bus unregistered.\n"))
        self.assertIsNotNone(self.logs.wait_for(lambda r: r.text == b"dl closed.\n"))
        deadline = time.monotonic() + 5
        while line.encode() not in self.logs.plain and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIn(line.encode(), self.logs.plain)

    def test_leak_is_reported_at_sigterm_in_sanitizer_builds(self):
        p = self.start("-d", "1")
        conn = self.connection()
        self.command(conn, CMD_LEAK)
        self.assertEqual(self.result_after(conn, 0), 0)
        p.send_signal(signal.SIGTERM)
        rc = p.wait(timeout=30)
        if zurenv.sanitizer("mod_example") != "asan":
            self.assertEqual(rc, 1, "no leak check without the sanitizer")
            return
        self.assertEqual(rc, 23, p.err.text()[-3000:])
        self.assertTrue(p.err.wait_for("ERROR: LeakSanitizer: detected memory leaks"))
        self.assertTrue(p.err.wait_for("4242 byte(s) leaked in 1 allocation(s)"), p.err.text()[-3000:])

    def test_crash_writes_a_backtrace(self):
        p = self.start("-d", "1")
        conn = self.connection()
        self.command(conn, CMD_CRASH)
        self.assertEqual(p.wait(timeout=20), 1)
        self.assertTrue(p.err.wait_for("Receiving signal 11...\n"))
        p.err.thread.join(5)
        after = p.err.text().split("Receiving signal 11...\n", 1)[1]
        self.assertIn("mod_example", after, "backtrace lines name the program")


class EventSlots(ModuleCase):
    def test_matched_reply_and_time_out(self):
        offset_file = self.env.path("/tmp/clock.offset")
        p = self.start("-d", "2", extra={"ZUR_CLOCK_OFFSET_FILE": offset_file})
        conn = self.connection()
        self.command(conn, CMD_ARM_SLOT, struct.pack("<iii", 0x7E10, 60, 1))
        self.assertEqual(self.result_after(conn, 0), 0)
        self.command(conn, 0x7E10, b"abc", src=9)
        reply = self.wait_msg(conn, lambda m: m.msg_id == SLOT_REPLY)
        self.assertIsNotNone(reply)
        src, dst, mid, length, ck, data_ok, has_payload = struct.unpack("<7i", reply.payload)
        self.assertEqual((src, dst, mid, length, data_ok, has_payload), (9, EXAMPLE_ID, 0x7E10, 3, 1, 1))
        # The module hook did not see it; it sees the next one.
        self.command(conn, 0x7E10, b"abc")
        self.assertIsNotNone(self.wait_msg(conn, lambda m: m.msg_id == HOOK_SAW and m.payload == struct.pack("<i", 0x7E10)))
        self.assertEqual(len(self.sent(conn, lambda m: m.msg_id == SLOT_REPLY)), 1)
        # A 60-s wait times out once the module's clock is moved 61 s on.
        self.command(conn, CMD_ARM_SLOT, struct.pack("<iii", 0x7E11, 60, 1))
        self.assertEqual(self.result_after(conn, 1), 0)
        time.sleep(1.0)
        self.assertEqual(self.sent(conn, lambda m: m.msg_id == SLOT_TIMEOUT), [])
        with open(offset_file, "w") as f:
            f.write("61000\n")
        t = self.wait_msg(conn, lambda m: m.msg_id == SLOT_TIMEOUT)
        self.assertIsNotNone(t)
        self.assertEqual(struct.unpack("<7i", t.payload), (0, 0, 0x7E11, 0, 0, 1, 0))
        self.assertIsNotNone(self.logs.wait_for(lambda r: r.text == b"event 0x7e11 timed out.\n"))
        self.stop(p)


def shm_create(key, size):
    libc = ctypes.CDLL(None, use_errno=True)
    return libc.shmget(ctypes.c_int(key), ctypes.c_size_t(size), ctypes.c_int(0o1000 | 0o666))


class SharedMemory(ModuleCase):
    def test_second_process_sees_what_the_first_wrote(self):
        a = self.start("-d", "1", module_id=31)
        b = self.start("-d", "1", module_id=33, name="EXAMPLE2")
        ca, cb = self.connection(31), self.connection(33)
        offset = 1 * MIB + 100  # inside the stream client area
        self.daemon.send(ca, 1, 31, CMD_SHM_WRITE, struct.pack("<i", offset) + b"frame bytes")
        self.assertEqual(self.result_after(ca, 0), 0)
        self.daemon.send(cb, 1, 33, CMD_SHM_READ, struct.pack("<ii", offset, 11))
        got = self.wait_msg(cb, lambda m: m.msg_id == SHM_BYTES)
        self.assertIsNotNone(got)
        self.assertEqual(got.payload, b"frame bytes")
        self.stop(a)
        # A restarted module still finds the bytes.
        with self.daemon.lock:
            self.daemon.messages = []
        a = self.start("-d", "1", module_id=31)
        ca = self.connection(31)
        self.daemon.send(ca, 1, 31, CMD_SHM_READ, struct.pack("<ii", offset, 11))
        got = self.wait_msg(ca, lambda m: m.msg_id == SHM_BYTES)
        self.assertEqual(got.payload, b"frame bytes")
        self.stop(a)
        self.stop(b)

    def test_segment_failures(self):
        key = 5002 + self.env.key_offset
        # An existing smaller segment.
        self.assertGreaterEqual(shm_create(key, 4096), 0)
        p = self.start("-d", "1")
        self.assertEqual(p.wait(timeout=20), 255)
        p.out.thread.join(5)
        self.assertIn("Cannot get Live Data buffer...Invalid argument(22), shm_buffer_key=%d\n" % key, p.out.text())
        self.assertIn("Can not get Raw Data Buffer.\n", p.out.text())
        self.env.remove_segments()
        # All six sizes 0 and no segment yet: nothing can be created.
        with open(self.env.path("/zur/DeviceInfo.xml"), "w") as f:
            f.write(device_info((0, 0, 0, 0, 0, 0)))
        p = self.start("-d", "1")
        self.assertEqual(p.wait(timeout=20), 255)
        p.out.thread.join(5)
        self.assertIn("Cannot get Live Data buffer...", p.out.text())


if __name__ == "__main__":
    zurenv.main()
