"""Two-way audio end to end: the real bus daemon, a zurwire client standing
for MODULE_MAIN (module 1) that sends the camera settings and
MAIN_FDPL_AUDIO_INPUT and reads FDPL_MAIN_TWO_WAY_AUDIO_ACK, and
mod_feedpull. The audio reaches upload cameras (PUT and POST, without
authentication, Basic, Digest with qop "auth" or "auth,auth-int") and
gst-rtsp-server's ONVIF back channel over TCP and UDP, whose RTP tshark
reads; every camera must get the bytes that were sent, unchanged. The cases
run one after the other: one camera talks at a time."""
import os
import re
import struct
import sys
import tempfile
import threading
import time
import unittest

import zurenv
import zurwire as w

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "module"))
from feedpull_system import device_info, have_rtsp_server, wait_until as wait  # noqa: E402
from upload_camera import UploadCamera  # noqa: E402
from loopback_capture import CaptureUnavailable, LoopbackCapture  # noqa: E402

MAIN_FDPL_AUDIO_INPUT = 0x200E
MAIN_FDPL_SET_VIDEO_INPUT_CONFIG = 0x2101
MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG = 0x2102
FDPL_MAIN_TWO_WAY_AUDIO_ACK = 0x105
RESTART_NOTICE = 0x3001
USER, PASSWORD = "talker", "s3cr:t pw"
PSIA, CGI = "/PSIA/Custom/Brevantis/uploadAudio", "/cgi-bin/transmit.cgi"


def block(k, size):
    """Audio block k: distinct, so a run of blocks is found again in what a camera got."""
    head = struct.pack(">I", k)
    return (head + bytes((k * 31 + i) & 0x7F for i in range(size)))[:size]


def run_of(body, blocks):
    """How many sent blocks body is, one after the other from wherever it starts (0 when it is not such a run)."""
    if not body:
        return 0
    size = len(blocks[0])
    for i, b in enumerate(blocks):
        if body.startswith(b):
            n = len(body) // size
            return n if len(body) % size == 0 and body == b"".join(blocks[i:i + n]) else 0
    return 0


class Talk:
    """Sends audio for one EID at the real rate (one block each period) until stopped."""

    def __init__(self, main, eid, size=800, period=0.1):
        self.main, self.eid, self.size, self.period = main, eid, size, period
        self.blocks = []
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        k = 0
        while self.running:
            b = block(k, self.size)
            self.blocks.append(b)
            self.main.send(1, 32, MAIN_FDPL_AUDIO_INPUT, struct.pack("<IB3s", self.eid, 5, b"") + b)
            k += 1
            time.sleep(self.period)

    def stop(self):
        self.running = False
        self.thread.join(5)


class TwaSystem:
    def __init__(self):
        self.env = zurenv.PrivateSystem()
        with open(self.env.path("/zur/DeviceInfo.xml"), "w") as f:
            f.write(device_info())
        self.vorx = self.env.spawn("vorx", "-d", "2")
        if not self.env.wait_for_listener("/tmp/simple_bus.sock", 10):
            raise RuntimeError("vorx did not listen: " + self.env.output(self.vorx))
        self.main = w.connect_bus(self.env.path("/tmp/simple_bus.sock"))
        self.main.register(1, "MAIN")
        self.lock = threading.Lock()
        self.messages = []
        self.running = True
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.fdpl = self.env.spawn("mod_feedpull", "-d", "2")
        if not wait(lambda: self.received(RESTART_NOTICE), 20):
            raise RuntimeError("mod_feedpull did not start: " + self.env.output(self.fdpl))

    def _read(self):
        while self.running:
            m = self.main.recv(0.2)
            if m is not None:
                with self.lock:
                    self.messages.append(m)

    def received(self, msg_id):
        with self.lock:
            return [m for m in self.messages if m.msg_id == msg_id]

    def acks(self):
        return [struct.unpack("<i", m.payload)[0] for m in self.received(FDPL_MAIN_TWO_WAY_AUDIO_ACK)]

    def camera(self, eid, port, url="rtsp://127.0.0.1/live", conn_type="TCP", brand="", model="", enabled=1,
               password=PASSWORD):
        rec = struct.pack("<HBB32s32s32s32sHB16sBI", 0, 0, enabled, USER.encode(), password.encode(), brand.encode(),
                          model.encode(), port, 0, bytes([127, 0, 0, 1]) + bytes(12), 1, eid)
        assert len(rec) == 156
        self.main.send(1, 32, MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, rec)
        # The main stream stays off: only its URL and connect type matter here.
        st = struct.pack("<HHB20s128s3sI", 0, 0, 0, conn_type.encode(), url.encode(), b"", eid)
        self.main.send(1, 32, MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, st)

    def output(self):
        return self.env.output(self.fdpl)

    def close(self):
        self.running = False
        self.reader.join(5)
        self.main.close()
        text = self.output()
        self.env.close()
        for bad in ("AddressSanitizer", "runtime error:"):
            if bad in text:
                raise AssertionError("sanitizer report in mod_feedpull:\n" + text[-5000:])


class TwoWayAudio(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = TwaSystem()
        cls.eid = 100

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def setUp(self):
        TwoWayAudio.eid += 1
        self.acks0 = len(self.s.acks())

    def new_acks(self):
        return self.s.acks()[self.acks0:]

    def talk_to(self, cam, until, timeout=20, **kw):
        """Configures the camera under a new EID and talks to it until until() holds."""
        self.s.camera(self.eid, cam.port, **kw)
        t = Talk(self.s.main, self.eid)
        try:
            self.assertTrue(wait(until, timeout), "camera: %d connections, %r\n%s" % (
                cam.connections, [(r[0], r[1], r[3]) for r in cam.requests], self.s.output()[-3000:]))
        finally:
            t.stop()
        return t.blocks

    def check_upload(self, cam, method, path, blocks, content_type):
        up = cam.uploads[-1]
        self.assertEqual((up.method, up.path, up.auth_ok), (method, path, True))
        self.assertIn("Content-Type:%s\r\n" % content_type, up.headers[""])
        self.assertEqual(up.headers["content-length"], "15436800")
        if method == "PUT":
            self.assertNotIn("host", up.headers)
            self.assertNotIn("user-agent", up.headers)
        self.assertGreaterEqual(run_of(up.body, blocks), 5, "the camera got other bytes than were sent")
        self.assertNotIn(PASSWORD, self.s.output())

    def test_put_without_authentication(self):
        cam = UploadCamera("none", USER, PASSWORD)
        blocks = self.talk_to(cam, lambda: cam.uploads and len(cam.uploads[-1].body) >= 8000)
        self.assertEqual([(r[0], r[1]) for r in cam.requests], [("GET", "/"), ("PUT", PSIA)])
        self.assertNotIn("authorization", cam.requests[0][2])
        self.assertIn("User-Agent: Libhttp/0.0.0 (Brevantis Streaming Media v2013.03.12)\r\n", cam.requests[0][2][""])
        self.check_upload(cam, "PUT", PSIA, blocks, "application/octet-stream")
        self.assertEqual(self.new_acks()[:1], [0])
        cam.close()

    def test_put_with_basic(self):
        cam = UploadCamera("basic", USER, PASSWORD)
        blocks = self.talk_to(cam, lambda: cam.uploads and len(cam.uploads[-1].body) >= 8000)
        self.assertEqual([(r[0], r[3]) for r in cam.requests], [("GET", False), ("GET", True), ("PUT", True)])
        self.check_upload(cam, "PUT", PSIA, blocks, "application/octet-stream")
        cam.close()

    def test_put_with_digest(self):
        cam = UploadCamera("digest", USER, PASSWORD, qop="auth")
        blocks = self.talk_to(cam, lambda: cam.uploads and len(cam.uploads[-1].body) >= 8000)
        self.assertEqual([(r[0], r[3]) for r in cam.requests], [("GET", False), ("GET", True), ("PUT", True)])
        auth = [r[2]["authorization"] for r in cam.requests[1:]]
        self.assertIn("nc=00000002", auth[0])
        self.assertIn("nc=00000003", auth[1])
        cnonces = [a.split('cnonce="')[1].split('"')[0] for a in auth]
        self.assertNotEqual(cnonces[0], cnonces[1], "each request has its own client nonce")
        self.assertTrue(all(len(c) == 32 and int(c, 16) >= 0 for c in cnonces))
        self.check_upload(cam, "PUT", PSIA, blocks, "application/octet-stream")
        cam.close()

    def test_post_with_digest_and_a_qop_list(self):
        cam = UploadCamera("digest", USER, PASSWORD, qop="auth,auth-int")
        blocks = self.talk_to(cam, lambda: cam.uploads and len(cam.uploads[-1].body) >= 9600,
                              url="rtsp://127.0.0.1:554/live/stream.sdp")
        self.assertEqual([(r[0], r[1], r[3]) for r in cam.requests],
                         [("GET", "/", False), ("GET", "/", True), ("POST", CGI, True)])
        self.assertIn('qop="auth"', cam.requests[2][2]["authorization"])
        # The camera gets the held audio in batches of what fits 5000 bytes.
        self.assertEqual(len(cam.uploads[-1].body) % 4800, 0)
        self.check_upload(cam, "POST", CGI, blocks, "audio/basic")
        cam.close()

    def test_probe_answer_without_body_left_open(self):
        for body, how in ((b"", "eight more bytes"), (None, "the camera's close")):
            with self.subTest(how):
                self.setUp()
                cam = UploadCamera("none", USER, PASSWORD, probe_body=body, hold=1.5)
                t0 = time.monotonic()
                self.talk_to(cam, lambda: cam.uploads)
                self.assertGreater(time.monotonic() - t0, 1.4, "the upload waited for %s" % how)
                self.assertEqual([r[0] for r in cam.requests], ["GET", "PUT"])
                cam.close()

    def test_camera_closing_the_upload_restarts_it_at_once(self):
        cam = UploadCamera("none", USER, PASSWORD, close_after=2400)
        self.talk_to(cam, lambda: len(cam.uploads) >= 2, timeout=20)
        self.assertTrue(cam.uploads[0].closed)
        self.assertEqual([r[0] for r in cam.requests[:4]], ["GET", "PUT", "GET", "PUT"])
        self.assertGreaterEqual(self.new_acks().count(0), 2)
        cam.close()

    def test_refused_credentials_end_after_four_requests(self):
        cam = UploadCamera("digest", USER, PASSWORD)
        self.s.camera(self.eid, cam.port, password="wrong")
        t = Talk(self.s.main, self.eid)
        try:
            self.assertTrue(wait(lambda: len(cam.requests) >= 4, 20), cam.requests)
            # No fifth request, no upload, no new attempt while the audio goes on.
            time.sleep(2.5)
            self.assertEqual([(r[0], r[3]) for r in cam.requests], [("GET", False)] * 4)
            self.assertEqual(self.new_acks(), [0])
        finally:
            t.stop()
        cam.close()

    def test_unknown_and_disabled_inputs_are_answered(self):
        t = Talk(self.s.main, 4000)
        try:
            self.assertTrue(wait(lambda: -1 in self.new_acks(), 10))
        finally:
            t.stop()
        cam = UploadCamera("none", USER, PASSWORD)
        self.s.camera(self.eid, cam.port, enabled=0)
        t = Talk(self.s.main, self.eid)
        try:
            self.assertTrue(wait(lambda: -2 in self.new_acks(), 10))
        finally:
            t.stop()
        self.assertEqual(cam.connections, 0)
        cam.close()


@unittest.skipUnless(have_rtsp_server(), "gst-rtsp-server's Python bindings are missing (scripts/setup)")
class BackChannel(unittest.TestCase):
    BLOCK = 3000

    @classmethod
    def setUpClass(cls):
        cls.s = TwaSystem()
        cls.tmp = tempfile.mkdtemp(prefix="twa_bc.")

    @classmethod
    def tearDownClass(cls):
        cls.s.close()
        for f in os.listdir(cls.tmp):
            os.unlink(os.path.join(cls.tmp, f))
        os.rmdir(cls.tmp)

    def capture(self, port, pcap):
        # Other tests stream over loopback at the same time: besides the RTSP
        # connection only datagrams that can be the back channel's are kept
        # (RTP version 2, payload type 0, 1436 or 128 payload bytes behind the
        # 12-byte header; loopback frames carry a 14-byte link header), so
        # the capture never drops what the test reads.
        rtp = "udp and (len == %d or len == %d) and (udp[8] & 0xc0) == 0x80 and (udp[9] & 0x7f) == 0" % (
            14 + 20 + 8 + 12 + 1436, 14 + 20 + 8 + 12 + 128)
        try:
            return LoopbackCapture(pcap, "tcp port %d or (%s)" % (port, rtp))
        except CaptureUnavailable as e:
            self.skipTest("tshark cannot capture here: %s" % e)

    @staticmethod
    def rtp(cap, port):
        decode = ["-d", "tcp.port==%d,rtsp" % port]
        transports = cap.read(decode + ["-Y", "rtsp.transport", "-T", "fields", "-e", "rtsp.transport"])
        # Over UDP the back channel's packets go to the server port of the
        # last SETUP reply (the back channel's); tshark is told so.
        ports = re.findall(r"server_port=(\d+)-", transports)
        if ports:
            decode += ["-d", "udp.port==%s,rtp" % ports[-1]]
        out = cap.read(decode + ["-Y", "rtp", "-T", "fields", "-E", "separator=|", "-e", "rtp.seq", "-e",
                                 "rtp.timestamp", "-e", "rtp.marker", "-e", "rtp.p_type", "-e", "rtp.ssrc", "-e",
                                 "rtp.payload"])
        rows = []
        for line in out.splitlines():
            # A frame that carries several packets lists each field once per packet.
            f = [x.split(",") for x in line.split("|")]
            if len(f) != 6 or not f[0][0]:
                continue
            for seq, ts, marker, pt, ssrc, payload in zip(*f):
                rows.append((int(seq), int(ts), marker, int(pt), bytes.fromhex(payload.replace(":", "")), ssrc))
        # The camera's own audio towards the module has another SSRC.
        ours = {r[5] for r in rows if len(r[4]) == 1436}
        return [r[:5] for r in rows if r[5] in ours]

    @staticmethod
    def blocks_in(rows, sent):
        """The rows that start a sent block: 1436, 1436 and 128 bytes in a row."""
        return [i for i in range(len(rows) - 2)
                if [len(r[4]) for r in rows[i:i + 3]] == [1436, 1436, 128]
                and rows[i][4] + rows[i + 1][4] + rows[i + 2][4] in sent]

    def run_case(self, conn_type):
        from backchannel_camera import BackchannelCamera
        out = os.path.join(self.tmp, "heard_%s.ulaw" % conn_type)
        cam = BackchannelCamera(out)
        pcap = os.path.join(self.tmp, "bc_%s.pcap" % conn_type)
        eid = {"TCP": 301, "UDP": 302}[conn_type]
        try:
            cap = self.capture(cam.port, pcap)
            try:
                self.s.camera(eid, cam.port, url="rtsp://%s:x@127.0.0.1:%d/live" % (USER, cam.port),
                              conn_type=conn_type, brand="Brevantis", model="QJB932")
                t = Talk(self.s.main, eid, size=self.BLOCK, period=self.BLOCK / 8000.0)
                try:
                    ok = wait(lambda: os.path.exists(out) and os.path.getsize(out) >= 8 * self.BLOCK, 30)
                finally:
                    t.stop()
                self.assertTrue(ok, "\n".join(l for l in self.s.output().splitlines()
                                              if not l.startswith(("EID ", "30")))[-6000:])
                # What was heard is what was sent; the last blocks may still be on the way.
                self.assertTrue(wait(lambda: os.path.getsize(out) % self.BLOCK == 0, 5))
                with open(out, "rb") as f:
                    heard = f.read()
                self.assertGreaterEqual(run_of(heard, t.blocks), 8, "the camera heard other bytes than were sent")
                # The blocks the camera heard reach the capture file a little later.
                rows = []
                deadline = time.monotonic() + 20
                while len(self.blocks_in(rows, t.blocks)) < 8 and time.monotonic() < deadline:
                    time.sleep(0.2)
                    rows = self.rtp(cap, cam.port)
            finally:
                said = cap.stop()
            # The capture writes its file in bursts: what it held at the end
            # of the wait may lack packets it had already taken.
            if len(self.blocks_in(rows, t.blocks)) < 8:
                rows = self.rtp(cap, cam.port)
        finally:
            cam.close()
        self.assertGreater(len(rows), 20, "tshark decoded no back-channel RTP: %s" % said[-1000:])
        # Each 3000-byte block: 1436, 1436 and 128 bytes, consecutive sequence
        # numbers, times t, t + 1436, t + 2872 (one byte is one sample).
        blocks = self.blocks_in(rows, t.blocks)
        for i in blocks:
            a, b, c = rows[i:i + 3]
            self.assertEqual([b[0] - a[0], c[0] - a[0]], [1, 2])
            self.assertEqual([(b[1] - a[1]) % (1 << 32), (c[1] - a[1]) % (1 << 32)], [1436, 2872])
            self.assertTrue(all(r[2] in ("1", "True") and r[3] == 0 for r in (a, b, c)), (a[:4], b[:4], c[:4]))
        self.assertGreaterEqual(len(blocks), 8, [(r[0], r[1], r[2], r[3], len(r[4])) for r in rows[:30]])
        self.assertNotIn(PASSWORD, self.s.output())

    def test_back_channel_over_tcp(self):
        self.run_case("TCP")

    def test_back_channel_over_udp(self):
        self.run_case("UDP")


if __name__ == "__main__":
    zurenv.main()
