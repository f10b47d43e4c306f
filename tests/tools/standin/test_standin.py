"""main_standin against the real bus daemon, with raw bus clients in the
place of the modules: configuration after each restart notice, the
re-addressing table, SIGHUP, a lost daemon."""
import os
import signal
import struct
import time
import unittest

import zurenv
import zurwire as w


def restart_notice(name):
    return struct.pack("<i32s", int(time.time()), name.encode())


def start_system(case, scenario):
    """vorx, a raw bus client per module and main_standin with the scenario."""
    case.env = zurenv.PrivateSystem()
    case.addCleanup(case.env.close)
    case.scenario = case.env.path("/zur/scenario.txt")
    with open(case.scenario, "w") as f:
        f.write(scenario)
    case.vorx = case.env.spawn("vorx", "-d", "2")
    case.assertTrue(case.env.wait_for_listener("/tmp/simple_bus.sock"))
    case.clients = {}
    for mid, name in ((8, "LVSV"), (11, "NVC"), (20, "MOD_DIAG"), (32, "FDPL"), (40, "NODEJS")):
        c = w.connect_bus(case.env.path("/tmp/simple_bus.sock"))
        c.register(mid, name)
        case.addCleanup(c.close)
        case.clients[mid] = c
    case.standin = case.env.spawn("main_standin", case.scenario)
    case.assertTrue(case.env.wait_for_output(case.standin, "registered as module 1"))


class StandinTest(unittest.TestCase):
    SCENARIO = (
        "liveserve port=8554\n"
        "stream_status eid=7 stream=0\n"
        "camera eid=7 address=127.0.0.1 user=admin password=\"s3cret pw\"\n"
        "stream eid=7 stream=0 url=rtsp://admin:s3cret@127.0.0.1:554/cam\n"
        "send module=11 msg=0x1234 hex=0102\n"
        "route from=32 msg=0x104 to=40 as=0x555\n"
    )

    def setUp(self):
        start_system(self, self.SCENARIO)

    def recv_ids(self, mid, count, timeout=10.0):
        out = []
        deadline = time.monotonic() + timeout
        while len(out) < count and time.monotonic() < deadline:
            m = self.clients[mid].recv(deadline - time.monotonic())
            if m is None:
                break
            out.append(m)
        return out

    def test_configuration_at_start_and_after_each_restart(self):
        # At its start the stand-in configures the modules already running.
        lv = self.recv_ids(8, 2)
        self.assertEqual([(m.src, m.msg_id) for m in lv], [(1, 0x3001), (1, 0x3003)])
        self.assertEqual(struct.unpack("<i", lv[0].payload)[0], 8554)
        self.assertEqual(struct.unpack("<B3xii", lv[1].payload), (1, 7, 0))
        fd = self.recv_ids(32, 2)
        self.assertEqual([(m.msg_id, m.data_len) for m in fd], [(0x2101, 156), (0x2102, 160)])
        nvc = self.recv_ids(11, 1)
        self.assertEqual([(m.msg_id, m.payload) for m in nvc], [(0x1234, b"\x01\x02")])
        # Every restart notice brings that module's configuration again, in file order.
        for _ in range(2):
            self.clients[32].send(32, 1, w.DIAG_MAIN_PROCESS_RESTART, restart_notice("mod_feedpull"))
            fd = self.recv_ids(32, 2)
            self.assertEqual([m.msg_id for m in fd], [0x2101, 0x2102])
            self.assertEqual(fd[0].payload[36:45], b"s3cret pw")
        self.clients[8].send(8, 1, w.DIAG_MAIN_PROCESS_RESTART, restart_notice("mod_liveserve"))
        self.assertEqual([m.msg_id for m in self.recv_ids(8, 2)], [0x3001, 0x3003])
        self.assertTrue(self.env.wait_for_output(self.standin, "restart notice mod_liveserve"))
        out = self.env.output(self.standin)
        self.assertNotIn("s3cret", out)
        self.assertNotIn("admin", out)

    def test_re_addressing(self):
        self.recv_ids(8, 2)
        self.recv_ids(32, 2)
        self.recv_ids(11, 1)
        notice = bytes(range(41))
        cases = [
            # (sender, msg, payload, receiver, new msg)
            (32, 2, notice, 8, 0x2003),
            (32, 3, notice, 8, 0x2004),
            (32, 0x303, struct.pack("<B3xii", 1, 9, 1), 8, 0x3003),
            (32, 6, struct.pack("<i4B", 1, 127, 0, 0, 1), 11, 0x0803),
            (32, 0x4001, struct.pack("<i", 32), 20, 0x4001),
            (8, 0x9001, struct.pack("<i", 8), 20, 0x4001),
            (11, 0x9001, struct.pack("<i", 11), 20, 0x4001),
            (32, 0x104, b'{"eid":1}', 40, 0x555),
        ]
        for src, msg, payload, dst, new in cases:
            self.clients[src].send(src, 1, msg, payload)
            m = self.clients[dst].recv(10)
            self.assertIsNotNone(m, "%d:0x%x" % (src, msg))
            self.assertEqual((m.src, m.dst, m.msg_id, m.payload), (1, dst, new, payload), "%d:0x%x" % (src, msg))
        # The diagnostics module's alive query goes to all three watched modules.
        self.clients[20].send(20, 1, 0x4001)
        for dst, new in ((8, 0x9001), (11, 0x4001), (32, 0x4001)):
            m = self.clients[dst].recv(10)
            self.assertEqual((m.msg_id, m.data_len), (new, 0), dst)
        self.assertTrue(self.env.wait_for_output(self.standin, "recv 32 msg 0x0002 len 41 ch 117835012"))
        self.assertIn("-> 8:0x2003", self.env.output(self.standin))

    def test_sighup_rereads_and_a_bad_file_keeps_the_old_one(self):
        self.recv_ids(32, 2)
        with open(self.scenario, "w") as f:
            f.write("camera eid=9 address=10.0.0.9\n")
        os.kill(self.standin.pid, signal.SIGHUP)
        fd = self.recv_ids(32, 1)
        self.assertEqual(struct.unpack_from("<I", fd[0].payload, 152)[0], 9)
        with open(self.scenario, "w") as f:
            f.write("camera eid=9\n")
        os.kill(self.standin.pid, signal.SIGHUP)
        self.assertTrue(self.env.wait_for_output(self.standin, "line 1: missing address; the earlier scenario stays"))
        self.clients[32].send(32, 1, w.DIAG_MAIN_PROCESS_RESTART, restart_notice("mod_feedpull"))
        fd = self.recv_ids(32, 1)
        self.assertEqual(struct.unpack_from("<I", fd[0].payload, 152)[0], 9)

    def test_reconnects_to_a_restarted_daemon(self):
        self.vorx.kill()
        self.vorx.wait(5)
        self.assertTrue(self.env.wait_for_output(self.standin, "bus connection lost"))
        self.vorx = self.env.spawn("vorx", "-d", "2")
        c = w.connect_bus(self.env.path("/tmp/simple_bus.sock"))
        self.addCleanup(c.close)
        c.register(32, "FDPL")
        # The stand-in is back on the bus once the daemon has its registration.
        self.assertTrue(self.env.wait_for_output(self.vorx, "module 1 (MAIN) registered."), self.env.output(self.vorx))
        c.send(32, 1, w.DIAG_MAIN_PROCESS_RESTART, restart_notice("mod_feedpull"))
        m = c.recv_until(lambda m: m.msg_id == 0x2101, 10)
        self.assertIsNotNone(m, self.env.output(self.standin))

    def test_usage_and_bad_scenario(self):
        p = self.env.spawn("main_standin")
        self.assertEqual(p.wait(10), 2)
        self.assertIn("usage: ", self.env.output(p))
        bad = self.env.path("/zur/bad.txt")
        with open(bad, "w") as f:
            f.write("camera eid=1 address=1.2.3.4 password=x colour=red\n")
        p = self.env.spawn("main_standin", bad)
        self.assertEqual(p.wait(10), 1)
        self.assertIn("line 1: unknown key colour", self.env.output(p))


class CameraControl(unittest.TestCase):
    """Module 11 asks for its cameras; the stand-in answers with them, then
    the scenario's module-11 requests, and logs the module's replies."""
    SCENARIO = (
        "camera eid=1 address=127.0.0.5 user=admin password=\"s3cret pw\" model=Onvif\n"
        "camera eid=2 address=127.0.0.6 model=QMO932M\n"
        "nvc_stream_uri eid=1\n"
        "send module=11 msg=0x4001\n"
        "nvc_ptz eid=2 cmd=2 speed=3\n"
    )

    def setUp(self):
        start_system(self, self.SCENARIO)
        self.nvc = self.clients[11]
        # At the start the running module gets its requests, not its cameras.
        got = [self.nvc.recv(5) for _ in range(3)]
        self.assertEqual([m.msg_id for m in got], [0x0201, 0x4001, 0x0501])

    def test_cameras_on_request_then_the_requests(self):
        for _ in range(2):
            self.nvc.send(11, 1, 0xA001)
            got = [self.nvc.recv(5) for _ in range(5)]
            self.assertEqual([(m.msg_id, m.data_len) for m in got],
                             [(0x0B01, 156), (0x0B01, 156), (0x0201, 156), (0x4001, 0), (0x0501, 336)])
            self.assertEqual(got[0].payload[135:139], bytes([127, 0, 0, 5]))
            self.assertEqual(got[4].payload[236:245], b"127.0.0.6")
        # Its restart notice brings nothing: it asks again itself.
        self.nvc.send(11, 1, w.DIAG_MAIN_PROCESS_RESTART, restart_notice("mod_camctl.x86"))
        self.assertIsNone(self.nvc.recv(1.0))
        os.kill(self.standin.pid, signal.SIGHUP)
        self.assertEqual([self.nvc.recv(5).msg_id for _ in range(5)], [0x0B01, 0x0B01, 0x0201, 0x4001, 0x0501])

    def test_replies_are_logged_readably_and_masked(self):
        uris = struct.pack("<ii", 4, 2) + b"rtsp://admin:s3cret@127.0.0.5:554/main".ljust(256, b"\0") + \
            b"rtsp://127.0.0.5:554/sub".ljust(512, b"\0")
        self.nvc.send(11, 1, 0x2001, uris)
        self.nvc.send(11, 1, 0x2003, b"127.0.0.5".ljust(64, b"\0") + struct.pack("<BBBBII", 0, 25, 0, 0, 1920, 1080)
                      + bytes(36))
        self.nvc.send(11, 1, 0x2004, b"")
        self.assertTrue(self.env.wait_for_output(self.standin, "NVC_MAIN_GET_COLOR_CONFIGS_ACK (no payload)"))
        out = self.env.output(self.standin)
        self.assertIn("recv 11 msg 0x2001 len 776 NVC_MAIN_GET_STREAM_URI_ACK cam 4 count 2 "
                      "[0] rtsp://***@127.0.0.5:554/main [1] rtsp://127.0.0.5:554/sub", out)
        self.assertIn("NVC_MAIN_GET_VIDEO_CONFIGS_ACK ip 127.0.0.5 [0] type 0 1920x1080 fps 25", out)
        self.assertNotIn("s3cret", out)
        self.assertNotIn("admin", out)


if __name__ == "__main__":
    zurenv.main()
