"""vorx with real modules of the framework (the example module) and a raw
client standing in for MODULE_MAIN."""

import signal
import struct
import unittest

import zurenv
import zurwire
from vorxproc import VorxProcess, write_file

CMD_ECHO, ECHO_REPLY = 0x7E01, 0x7E81
PAYLOAD41 = bytes(range(7, 48))

DEVICE_INFO = ('<?xml version="1.0" encoding="UTF-8"?>\n<DEVICE_INFO><MODEL_NAME>TEST</MODEL_NAME>'
               "<NUM_STREAM>2</NUM_STREAM><RAM><NUM_BANK>1</NUM_BANK><SHM_BUFFER><CODEC_SIZE>1</CODEC_SIZE>"
               "<RTSPC_SIZE>1</RTSPC_SIZE></SHM_BUFFER></RAM></DEVICE_INFO>\n")

# In router mode only messages for MODULE_MAIN move: MAIN's own command goes
# out through a group of its own, and the echo of 32 fans out to 8 and MAIN.
TABLE = """src=MAIN:0x7E01
dst=FDPL:0x7E01

src=FDPL:0x7E81
dst=LVSV:0x7E01
dst=MAIN:0x7E81

src=LVSV:0x7E81
dst=MAIN:0x7E82
"""


class WithModules(unittest.TestCase):
    args = ("-d", "3")

    def setUp(self):
        self.env = zurenv.PrivateSystem()
        self.addCleanup(self.env.close)
        write_file(self.env.path("/zur/DeviceInfo.xml"), DEVICE_INFO)
        write_file(self.env.path("/msg_router.tbl"), TABLE)
        self.vorx = VorxProcess(self.env, *self.args)
        self.main = self.vorx.register(1, "main")
        self.addCleanup(self.main.close)

    def tearDown(self):
        self.assertEqual(self.vorx.stop(), 1, self.vorx.output())

    def module(self, module_id, name, *args):
        environ = dict(self.env.environ)
        environ["ZUR_EXAMPLE_MODULE_ID"] = str(module_id)
        environ["ZUR_EXAMPLE_MODULE_NAME"] = name
        environ["ZUR_EXAMPLE_PROCESS_NAME"] = process_name(module_id)
        start = self.vorx.mark()
        p = self.env.spawn("mod_example", *args, env=environ)
        self.assertIsNotNone(self.vorx.wait_line("module %d (%s) registered." % (module_id, name), start=start),
                             self.vorx.output())
        return p

    def from_main(self, pred, timeout=10.0):
        m = self.main.recv_until(pred, timeout)
        self.assertIsNotNone(m, self.vorx.output())
        self.assertTrue(m.checksum_ok(), m)
        return m


def process_name(module_id):
    return {8: "mod_liveserve", 32: "mod_feedpull"}.get(module_id, "example")


class Direct(WithModules):
    def test_restart_notice_and_echo(self):
        self.module(32, "FDPL")
        notice = self.from_main(lambda m: m.msg_id == zurwire.DIAG_MAIN_PROCESS_RESTART)
        self.assertEqual((notice.src, notice.dst, notice.data_len), (32, 1, 36))
        self.assertEqual(struct.unpack("<i32s", notice.payload)[1].split(b"\0")[0], b"mod_feedpull")
        self.main.send(1, 32, CMD_ECHO, PAYLOAD41)
        reply = self.from_main(lambda m: m.msg_id == ECHO_REPLY)
        self.assertEqual((reply.src, reply.dst, reply.payload), (32, 1, PAYLOAD41))

    def test_fatal_signal_unregisters(self):
        p = self.module(32, "FDPL", "-d", "3")
        # The handler writes the unregistration only while no write of the
        # module is under way: its last one, the routine notice, has returned
        # (and is logged) first. That the notice reached main says less: the
        # module may not be back from its write call yet.
        self.assertTrue(self.env.wait_for_output(p, "routine notice sent: "), self.env.output(p))
        start = self.vorx.mark()
        p.send_signal(signal.SIGTERM)
        p.wait(timeout=10)
        self.assertIsNotNone(self.vorx.wait_line("Receive unregister message from module 32 (FDPL)", start=start),
                             self.vorx.output())

    def test_restarted_module_replaces_old_connection(self):
        self.module(32, "FDPL")
        start = self.vorx.mark()
        self.module(32, "FDPL")
        self.assertIsNotNone(self.vorx.wait_line("module 32 (FDPL) already registered.", start=start))
        self.main.send(1, 32, CMD_ECHO, b"new")
        self.assertEqual(self.from_main(lambda m: m.msg_id == ECHO_REPLY).payload, b"new")


class Router(WithModules):
    args = ("-r", "-d", "3")

    def test_fan_out_between_modules(self):
        self.module(32, "FDPL")
        self.module(8, "LVSV")
        self.main.send(1, 1, CMD_ECHO, PAYLOAD41)
        direct = self.from_main(lambda m: m.msg_id == ECHO_REPLY)
        self.assertEqual((direct.src, direct.dst, direct.payload), (32, 1, PAYLOAD41))
        relayed = self.from_main(lambda m: m.msg_id == 0x7E82)
        self.assertEqual((relayed.src, relayed.dst, relayed.payload), (8, 1, PAYLOAD41))


if __name__ == "__main__":
    zurenv.main()
