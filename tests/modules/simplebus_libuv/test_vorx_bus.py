"""vorx in direct mode against raw bus clients: registration, checks, forwarding."""

import os
import socket
import stat
import struct
import time
import unittest

import zurenv
import zurwire
from zurwire import pack_message, pack_header, VORX_REGISTER, VORX_UNREGISTER, MODULE_VORX_EMITTER
from vorxproc import VorxProcess, SOCKPATH

PAYLOAD41 = bytes(range(41))


class BusTest(unittest.TestCase):
    args = ("-d", "4")

    def setUp(self):
        self.env = zurenv.PrivateSystem()
        # Runs after tearDown, and also when setUp fails: no daemon outlives a test.
        self.addCleanup(self.env.close)
        self.vorx = VorxProcess(self.env, *self.args)
        self.clients = []

    def tearDown(self):
        try:
            rc = self.vorx.stop()
            self.assertEqual(rc, 1, self.vorx.output())
        finally:
            for c in self.clients:
                c.close()

    def reg(self, module_id, name):
        c = self.vorx.register(module_id, name)
        self.clients.append(c)
        return c

    def raw(self):
        c = self.vorx.client()
        self.clients.append(c)
        return c

    def assertClosed(self, c, msg=""):
        self.assertTrue(c.closed_by_peer(10.0), msg + "\n" + self.vorx.output())

    def assertOpen(self, c):
        self.assertFalse(c.closed_by_peer(0.3), self.vorx.output())


class Registration(BusTest):
    def test_socket_file_mode(self):
        mode = os.stat(self.env.path(SOCKPATH)).st_mode
        self.assertTrue(stat.S_ISSOCK(mode))
        self.assertEqual(stat.S_IMODE(mode), 0o660)

    def test_message_for_daemon_before_registering_releases_at_once(self):
        c = self.raw()
        c.send(32, 0, 0x1234)
        self.assertClosed(c)
        self.assertIsNotNone(self.vorx.wait_line("srcModId: 32, command should be VORX_REGISTER."))

    def test_message_for_module_before_registering_four_drops_then_release(self):
        rx = self.reg(8, "lvsv")
        c = self.raw()
        start = self.vorx.mark()
        for _ in range(4):
            c.send(32, 8, 2, PAYLOAD41)
        self.assertIsNotNone(self.vorx.wait_line("Error: srcModule 0 inconsistent with srcM 32", start=start))
        while self.vorx.count("inconsistent with srcM 32", start) < 4:
            time.sleep(0.02)
        self.assertOpen(c)
        c.send(32, 8, 2, PAYLOAD41)
        self.assertClosed(c)
        self.assertIsNotNone(self.vorx.wait_line("Too many consecutive unknown messages from module 0.", start=start))
        self.assertIsNone(rx.recv(0.3))

    def test_wrong_source_kicked_on_fifth(self):
        rx = self.reg(8, "lvsv")
        a = self.reg(32, "fdpl")
        start = self.vorx.mark()
        for _ in range(5):
            a.send(33, 8, 2, PAYLOAD41)
        self.assertClosed(a)
        self.assertIsNotNone(self.vorx.wait_line(
            "Too many consecutive unknown messages from module 32.  Kicking off this module.", start=start))
        self.assertEqual(self.vorx.count("Error: srcModule 32 inconsistent with srcM 33 in message.", start), 5)
        self.assertIsNone(rx.recv(0.3))

    def test_four_wrong_and_one_right_resets_count(self):
        rx = self.reg(8, "lvsv")
        a = self.reg(32, "fdpl")
        for _ in range(4):
            a.send(33, 8, 2, PAYLOAD41)
        a.send(32, 8, 2, PAYLOAD41)
        for _ in range(4):
            a.send(33, 8, 2, PAYLOAD41)
        self.vorx.sync(a, 32, rx, 8)
        self.assertOpen(a)
        self.assertEqual(self.vorx.count("Kicking off"), 0)

    def test_unknown_daemon_message_counts_to_five(self):
        a = self.reg(32, "fdpl")
        start = self.vorx.mark()
        for _ in range(4):
            a.send(32, 0, 0x1234)
        while self.vorx.count("Unknown message ID 0x1234", start) < 4:
            time.sleep(0.02)
        self.assertOpen(a)
        a.send(32, 0, 0x1234)
        self.assertClosed(a)
        self.assertIsNotNone(self.vorx.wait_line("Too many consecutive unknown messages from module 32.", start=start))

    def test_names(self):
        cases = [
            (32, b"n" * 40, "n" * 31),
            (33, b"", "module33"),
            (34, b"short", "short"),
        ]
        for mid, name, shown in cases:
            start = self.vorx.mark()
            c = self.raw()
            c.register(mid, name)
            self.assertIsNotNone(self.vorx.wait_line("module %d (%s) registered." % (mid, shown), start=start))

    def test_newer_registration_replaces_older_connection(self):
        old = self.reg(32, "old")
        new = self.reg(32, "new")
        self.assertClosed(old)
        self.assertIsNotNone(self.vorx.wait_line("module 32 (old) already registered."))
        rx = self.reg(8, "lvsv")
        new.send(32, 8, 2, PAYLOAD41)
        m = rx.recv()
        self.assertEqual((m.src, m.payload), (32, PAYLOAD41))
        tx = self.reg(20, "diag")
        tx.send(20, 32, 5, b"x")
        self.assertEqual(new.recv().msg_id, 5)

    def test_reregistration_under_another_id_leaves_old_entry(self):
        a = self.reg(32, "fdpl")
        start = self.vorx.mark()
        a.register(40, "nodejs")
        self.assertIsNotNone(self.vorx.wait_line("module 40 (nodejs) registered.", start=start))
        tx = self.reg(20, "diag")
        tx.send(20, 32, 1, b"old id")
        tx.send(20, 40, 2, b"new id")
        m = a.recv()
        self.assertEqual((m.dst, m.msg_id, m.payload), (40, 2, b"new id"))
        # 32 is free: a newer 32 does not release a.
        b = self.reg(32, "fdpl2")
        self.assertEqual(self.vorx.count("already registered", start), 0)
        self.assertOpen(a)
        # The old ID no longer passes the source check.
        a.send(32, 20, 3, b"")
        self.assertIsNotNone(self.vorx.wait_line("Error: srcModule 40 inconsistent with srcM 32", start=start))
        a.send(40, 20, 4, b"")
        m = tx.recv()
        self.assertEqual((m.src, m.msg_id), (40, 4))
        b.close()

    def test_reregistration_under_same_id_keeps_connection(self):
        a = self.reg(32, "fdpl")
        start = self.vorx.mark()
        a.register(32, "again")
        self.assertIsNotNone(self.vorx.wait_line("module 32 (again) registered.", start=start))
        self.assertEqual(self.vorx.count("already registered", start), 0)
        self.assertOpen(a)

    def test_registration_under_zero_refused(self):
        for registered_first in (False, True):
            a = self.reg(32, "fdpl") if registered_first else self.raw()
            start = self.vorx.mark()
            a.register(0, "zero")
            self.assertIsNotNone(self.vorx.wait_line("registration under module ID 0 refused", start=start))
            self.assertOpen(a)
            # Nothing is ever delivered to module 0.
            tx = self.reg(20, "diag")
            a.send(0, 20, 1, b"as zero")
            self.assertIsNotNone(self.vorx.wait_line("inconsistent with srcM 0", start=start))
            self.assertIsNone(tx.recv(0.2))
            a.close()
            tx.close()

    def test_source_outside_range_released(self):
        cases = [
            (-5, 8, 2, "srcModId: -5, srcModuleID should not exceed 255"),
            (-1, 0, VORX_REGISTER, "srcModId: -1, srcModuleID should not exceed 255"),
            (-2147483648, 0, VORX_UNREGISTER, "srcModId: -2147483648"),
            (256, 8, 2, "srcModId: 256, srcModuleID should not exceed 255"),
        ]
        rx = self.reg(8, "lvsv")
        for src, dst, mid, line in cases:
            a = self.reg(32, "fdpl")
            start = self.vorx.mark()
            a.send(src, dst, mid, b"neg")
            self.assertClosed(a, line)
            self.assertIsNotNone(self.vorx.wait_line(line, start=start))
            self.assertIsNotNone(self.vorx.wait_line("\t\tsocketModuleId: 32", start=start))
        self.assertIsNone(rx.recv(0.2))

    def test_unregister_closes_and_frees_id(self):
        a = self.reg(32, "fdpl")
        start = self.vorx.mark()
        a.send(32, 0, VORX_UNREGISTER)
        self.assertClosed(a)
        self.assertIsNotNone(self.vorx.wait_line("Receive unregister message from module 32 (fdpl)", start=start))
        self.assertIsNotNone(self.vorx.wait_line("module 32 (fdpl) unregistered.", start=start))
        self.reg(32, "fdpl")
        self.assertEqual(self.vorx.count("already registered", start), 0)

    def test_disconnect_frees_id(self):
        a = self.reg(32, "fdpl")
        start = self.vorx.mark()
        a.close()
        self.assertIsNotNone(self.vorx.wait_line("Disconnect event from module 32 (fdpl)", start=start))
        self.reg(32, "fdpl")
        self.assertEqual(self.vorx.count("already registered", start), 0)


class Forwarding(BusTest):
    def setUp(self):
        super().setUp()
        self.rx = self.reg(8, "lvsv")
        self.tx = self.reg(32, "fdpl")

    def test_forwarded_bytes_unchanged(self):
        frames = [pack_message(32, 8, 2, PAYLOAD41), pack_message(32, 8, 0x1ffff, b""),
                  pack_message(32, 8, 3, b"\xff" * 4096)]
        for f in frames:
            self.tx.send_raw(f)
        for f in frames:
            m = self.rx.recv()
            self.assertIsNotNone(m, self.vorx.output())
            self.assertEqual(zurwire.pack_header(m.src, m.dst, m.msg_id, m.data_len, m.chksum) + m.payload, f)

    def test_split_and_coalesced_messages(self):
        f = pack_message(32, 8, 2, PAYLOAD41)
        for cut in (1, 19, 20, 21, 60):
            self.tx.send_raw(f[:cut])
            time.sleep(0.05)
            self.tx.send_raw(f[cut:])
        self.tx.send_raw(f * 50)
        for _ in range(55):
            m = self.rx.recv()
            self.assertIsNotNone(m, self.vorx.output())
            self.assertEqual(m.payload, PAYLOAD41)
        self.assertIsNone(self.rx.recv(0.2))

    def test_bad_length_or_checksum_discards_buffer_keeps_connection(self):
        good = pack_message(32, 8, 2, PAYLOAD41)
        cases = [
            (pack_header(32, 8, 2, 4097), "Message length too large 4097."),
            (pack_header(32, 8, 2, -1), "Message length too large -1."),
            (pack_header(32, 8, 2, 41, chksum=zurwire.checksum(32, 8, 2, 41) ^ 1) + PAYLOAD41,
             "Message checksum error module 32."),
        ]
        for bad, line in cases:
            start = self.vorx.mark()
            # The good message in front is handled; everything behind the bad one is dropped.
            self.tx.send_raw(good + bad + good + good)
            self.assertIsNotNone(self.vorx.wait_line(line, start=start))
            self.assertIsNotNone(self.rx.recv())
            self.assertIsNone(self.rx.recv(0.3), line)
            self.vorx.sync(self.tx, 32, self.rx, 8)

    def test_unregistered_destination_dropped_silently(self):
        start = self.vorx.mark()
        self.tx.send(32, 9, 2, PAYLOAD41)
        self.tx.send(32, 255, 2, PAYLOAD41)
        # A line that comes after anything the two messages could have logged.
        self.tx.send(32, 256, 2, b"")
        end = self.vorx.wait_line("Module ID too large 256", start=start)
        self.assertIsNotNone(end)
        lines = [l for l in self.vorx.since(start)[:end - start] if "simple_bus" in l and "\t\t" not in l
                 and "Receiving message" not in l]
        self.assertEqual(lines, [])

    def test_destination_outside_range(self):
        start = self.vorx.mark()
        self.tx.send(32, 256, 2, b"")
        self.tx.send(32, -3, 2, b"")
        self.assertIsNotNone(self.vorx.wait_line("Module ID too large 256", start=start))
        self.assertIsNotNone(self.vorx.wait_line("Module ID too large -3", start=start))
        self.vorx.sync(self.tx, 32, self.rx, 8)

    def test_emitter_messages_forwarded_unchecked(self):
        e = self.raw()  # never registers
        f = pack_message(MODULE_VORX_EMITTER, 8, 0x77, b"emitted")
        e.send_raw(f)
        m = self.rx.recv()
        self.assertIsNotNone(m, self.vorx.output())
        self.assertEqual(pack_header(m.src, m.dst, m.msg_id, m.data_len, m.chksum) + m.payload, f)
        self.assertIsNotNone(self.vorx.wait_line("Vorx emit message:"))
        # A registered connection may emit too, and keeps its registration.
        self.tx.send(MODULE_VORX_EMITTER, 8, 0x78, b"")
        self.assertEqual(self.rx.recv().msg_id, 0x78)
        self.vorx.sync(self.tx, 32, self.rx, 8)
        self.assertOpen(e)

    def test_slow_receiver_warned_then_dropped_others_served(self):
        slow = self.reg(20, "never reads")
        other = self.reg(11, "nvc")
        start = self.vorx.mark()
        chunk = pack_message(32, 20, 2, b"\xaa" * 4096) * 64
        for _ in range(7200 // 64):
            self.tx.send_raw(chunk)
        self.assertIsNotNone(self.vorx.wait_line(
            "Module(20) write queue exceed 10485760 bytes while vorx_sendMessage", start=start, timeout=30))
        self.assertIsNotNone(self.vorx.wait_line("Module(20) write queue full while vorx_sendMessage",
                                                 start=start, timeout=30))
        self.tx.send(32, 11, 9, b"still served")
        m = other.recv(10.0)
        self.assertEqual((m.msg_id, m.payload), (9, b"still served"))
        self.vorx.sync(self.tx, 32, self.rx, 8)
        self.assertOpen(self.tx)
        slow.close()


class Signals(BusTest):
    def test_broken_pipe_does_not_end_daemon(self):
        rx = self.reg(8, "lvsv")
        tx = self.reg(32, "fdpl")
        rx.sock.shutdown(socket.SHUT_RD)
        start = self.vorx.mark()
        tx.send(32, 8, 2, PAYLOAD41)
        self.assertIsNotNone(self.vorx.wait_line("Signal 13(write to broken pipe) triggered.", start=start))
        other = self.reg(11, "nvc")
        tx.send(32, 11, 2, PAYLOAD41)
        self.assertIsNotNone(other.recv())


class NoSignalHandler(BusTest):
    args = ("-s", "-d", "4")

    def tearDown(self):
        # Without handlers SIGTERM ends the daemon by the signal itself.
        try:
            self.assertTrue(self.vorx.alive(), self.vorx.output())
            self.vorx.proc.terminate()
            self.assertEqual(self.vorx.proc.wait(timeout=10), -15)
        finally:
            for c in self.clients:
                c.close()

    def test_broken_pipe_does_not_end_daemon(self):
        rx = self.reg(8, "lvsv")
        tx = self.reg(32, "fdpl")
        rx.sock.shutdown(socket.SHUT_RD)
        tx.send(32, 8, 2, PAYLOAD41)
        other = self.reg(11, "nvc")
        tx.send(32, 11, 2, PAYLOAD41)
        self.assertIsNotNone(other.recv())
        self.assertEqual(self.vorx.count("Signal 13"), 0)


if __name__ == "__main__":
    zurenv.main()
