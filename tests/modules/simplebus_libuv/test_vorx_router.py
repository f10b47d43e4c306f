"""vorx in router mode: the table's fan-out of messages for MODULE_MAIN."""

import unittest

import zurenv
import zurwire
from zurwire import pack_message, pack_header, MODULE_VORX_EMITTER
from vorxproc import VorxProcess, write_file

PAYLOAD41 = bytes(range(100, 141))

TABLE = """# frame notices of the stream ingest module
src=FDPL:2
dst=LVSV:0x2003
dst=DIAG:5
dst=LVSV:0x2005

src=fdpl:3
dst=0x82004

src=DIAG:0x1001
dst=MAIN:0x1001
"""


class Router(unittest.TestCase):
    def setUp(self):
        self.env = zurenv.PrivateSystem()
        # Runs after tearDown, and also when setUp fails: no daemon outlives a test.
        self.addCleanup(self.env.close)
        write_file(self.env.path("/msg_router.tbl"), TABLE)
        self.vorx = VorxProcess(self.env, "-r", "-d", "4")
        self.clients = []
        self.lvsv = self.reg(8, "lvsv")
        self.diag = self.reg(20, "diag")
        self.nvc = self.reg(11, "nvc")
        self.fdpl = self.reg(32, "fdpl")

    def tearDown(self):
        try:
            self.assertEqual(self.vorx.stop(), 1, self.vorx.output())
        finally:
            for c in self.clients:
                c.close()

    def reg(self, mid, name):
        c = self.vorx.register(mid, name)
        self.clients.append(c)
        return c

    def expect(self, client, src, dst, msg_id, payload):
        m = client.recv()
        self.assertIsNotNone(m, self.vorx.output())
        self.assertEqual((m.src, m.dst, m.msg_id, m.payload), (src, dst, msg_id, payload))
        self.assertTrue(m.checksum_ok(), m)

    def test_fan_out_in_table_order_with_source_kept(self):
        self.fdpl.send(32, 1, 2, PAYLOAD41)
        self.expect(self.lvsv, 32, 8, 0x2003, PAYLOAD41)
        self.expect(self.lvsv, 32, 8, 0x2005, PAYLOAD41)
        self.expect(self.diag, 32, 20, 5, PAYLOAD41)
        self.fdpl.send(32, 1, 3, b"")
        self.expect(self.lvsv, 32, 8, 0x2004, b"")
        self.assertIsNone(self.nvc.recv(0.2))

    def test_message_id_low_bits_make_the_key(self):
        self.fdpl.send(32, 1, 0x10002, b"hi")
        self.expect(self.lvsv, 32, 8, 0x2003, b"hi")

    def test_messages_not_for_main_dropped(self):
        cases = [
            ((32, 11, 2), "Can't find message 0x200b0002 in table"),
            ((32, 8, 2), "Can't find message 0x20080002 in table"),
            ((32, 1, 9), "Can't find message 0x20010009 in table"),
        ]
        for (src, dst, mid), line in cases:
            start = self.vorx.mark()
            self.fdpl.send(src, dst, mid, PAYLOAD41)
            self.assertIsNotNone(self.vorx.wait_line(line, start=start))
        for c in (self.lvsv, self.diag, self.nvc):
            self.assertIsNone(c.recv(0.2))

    def test_routed_to_main(self):
        main = self.reg(1, "main")
        self.diag.send(20, 1, 0x1001, b"alive")
        self.expect(main, 20, 1, 0x1001, b"alive")

    def test_emitter_not_routed(self):
        e = self.vorx.client()
        self.clients.append(e)
        f = pack_message(MODULE_VORX_EMITTER, 8, 2, PAYLOAD41)
        e.send_raw(f)
        m = self.lvsv.recv()
        self.assertEqual(pack_header(m.src, m.dst, m.msg_id, m.data_len, m.chksum) + m.payload, f)
        e.send(MODULE_VORX_EMITTER, 1, 2, PAYLOAD41)
        self.assertIsNone(self.lvsv.recv(0.3))
        self.assertIsNone(self.diag.recv(0.1))

    def test_source_check_before_routing(self):
        start = self.vorx.mark()
        self.fdpl.send(33, 1, 2, PAYLOAD41)
        self.assertIsNotNone(self.vorx.wait_line("Error: srcModule 32 inconsistent with srcM 33", start=start))
        self.assertIsNone(self.lvsv.recv(0.3))


if __name__ == "__main__":
    zurenv.main()
