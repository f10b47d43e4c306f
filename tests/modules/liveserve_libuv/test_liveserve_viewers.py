"""Real viewers (ffmpeg, GStreamer's rtspsrc, VLC as nobody) of
mod_liveserve, fed with the fixtures through shared memory and the bus:
{viewer} x {UDP, TCP, RTSP over HTTP} x {no account, Digest}, each checked
for frames decoded without errors and times advancing at the clock rate;
the other codecs; RTP and RTCP as tshark reads them. Multicast runs inside
the namespace runner (argument MulticastMatrix)."""

import os
import shutil
import socket
import tempfile
import time
import unittest

import zurenv

import viewers
from loopback_capture import CaptureUnavailable, LoopbackCapture
from lvsvharness import LiveSystem, RtspClient

IN_NS = os.environ.get("ZUR_IN_NSRUN") == "1"
USER = ("viewer", "Pa55word")
SECONDS = 3


class MatrixCase(unittest.TestCase):
    codecs = {1: ("h264_320x240", "pcmu_8000")}

    @classmethod
    def setUpClass(cls):
        cls.vlc = viewers.vlc_has_rtsp()
        cls.open = LiveSystem()
        cls.auth = LiveSystem()
        try:
            for s, user in ((cls.open, None), (cls.auth, USER)):
                s.start_server()
                if user:
                    s.add_account(*user)
                for eid, (video, audio) in cls.codecs.items():
                    s.enable(eid)
                    s.feed(eid, video=video, audio=audio)
        except Exception:
            cls.open.close()
            cls.auth.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.open.close()
        cls.auth.close()

    def viewer_cases(self, transports, eid=1, systems=None):
        cases = []
        for system, user, auth in systems or ((self.open, None, "open"), (self.auth, USER, "digest")):
            url = system.url(eid)
            for t in transports:
                cases.append(("ffmpeg/%s/%s" % (t, auth), lambda u=url, t=t, us=user: viewers.ffmpeg(u, t, us, SECONDS)))
                cases.append(("gst/%s/%s" % (t, auth), lambda u=url, t=t, us=user: viewers.gst_launch(u, t, us, SECONDS + 2)))
                if self.vlc:
                    cases.append(("vlc/%s/%s" % (t, auth),
                                  lambda u=url, t=t, us=user, p=system.port: viewers.vlc(u, t, us, SECONDS + 1, port=p)))
        return cases

    def assertViews(self, results, audio=True):
        failed = {}
        for name, view in results.items():
            with self.subTest(name):
                problem = viewers.check(view, SECONDS, audio=audio)
                if problem:
                    failed[name] = "%s (%r)" % (problem, view)
        self.assertFalse(failed, "\n".join("%s: %s" % kv for kv in failed.items()))
        for s in (self.open, self.auth):
            self.assertTrue(s.alive())
        if not self.vlc:
            print("VLC here has no RTSP client (built without live555): its cases are left out", flush=True)


class UnicastMatrix(MatrixCase):
    codecs = {1: ("h264_320x240", "pcmu_8000"), 2: ("h265_320x240", "pcmu_8000"),
              3: ("jpeg_restart_320x240", "pcmu_8000"), 4: ("mpeg4_320x240", "pcmu_8000")}

    def test_viewers_by_transport_and_login(self):
        self.assertViews(viewers.run_cases(self.viewer_cases(("udp", "tcp", "http"))))

    def test_other_codecs(self):
        cases = []
        for eid, codec in ((2, "h265"), (3, "jpeg"), (4, "mpeg4")):
            url = self.open.url(eid)
            cases.append(("ffmpeg/tcp/" + codec, lambda u=url: viewers.ffmpeg(u, "tcp", None, SECONDS)))
            cases.append(("ffmpeg/udp/" + codec, lambda u=url: viewers.ffmpeg(u, "udp", None, SECONDS)))
            cases.append(("gst/tcp/" + codec, lambda u=url: viewers.gst_launch(u, "tcp", None, SECONDS + 2)))
        self.assertViews(viewers.run_cases(cases))

    def test_wrong_password_gets_nothing(self):
        v = viewers.ffmpeg(self.auth.url(1), "tcp", ("viewer", "nope"), 1, timeout=20)
        self.assertNotEqual(v.rc, 0)
        self.assertIn("401", v.errors)
        self.assertFalse(v.video)


@unittest.skipUnless(IN_NS, "multicast stays inside a network namespace of the test's own")
class MulticastMatrix(MatrixCase):
    def test_multicast_viewers(self):
        # One viewer at a time: both servers send to the same group and ports,
        # and each viewer's own packets to the group (ffmpeg's hole punching)
        # reach the other members too. Sharing one session is the play tests'.
        cases = self.viewer_cases(("multicast",))
        self.assertViews(viewers.run_cases(cases, parallel=1))


class Wire(unittest.TestCase):
    """RTP and RTCP of a unicast UDP viewer as tshark decodes them."""

    @classmethod
    def setUpClass(cls):
        cls.sys = LiveSystem()
        cls.sys.start_server()
        cls.sys.enable(1)
        cls.sys.feed(1, video="h264_320x240", audio="pcmu_8000")

    @classmethod
    def tearDownClass(cls):
        cls.sys.close()

    def test_tshark_reads_rtp_sender_reports_and_sdes(self):
        rx = []
        for _ in range(2):
            rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            rtp.bind(("127.0.0.1", 0))
            port = rtp.getsockname()[1]
            rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                rtcp.bind(("127.0.0.1", port + 1))
            except OSError:
                rtp.close()
                rtcp.close()
                continue
            rx.append((rtp, rtcp, port))
        if not rx:
            self.skipTest("no free UDP port pair")
        rtp, rtcp, port = rx[0]
        decode = ["-d", "udp.port==%d,rtp" % port, "-d", "udp.port==%d,rtcp" % (port + 1)]
        fields = ["frame.protocols", "rtp.p_type", "rtp.timestamp", "rtp.seq", "rtp.ext.len", "rtcp.pt",
                  "rtcp.sdes.type", "rtcp.sdes.text", "rtcp.timestamp.ntp.msw", "_ws.malformed", "_ws.expert.severity"]
        args = decode + ["-T", "fields", "-E", "separator=|"]
        for f in fields:
            args += ["-e", f]

        def enough(out):
            rows = [l.split("|") for l in out.splitlines() if l]
            return len([r for r in rows if r[1]]) > 100 and len([r for r in rows if r[5]]) >= 2

        tmp = tempfile.mkdtemp(prefix="lvsv_wire.")
        self.addCleanup(shutil.rmtree, tmp, True)
        try:
            cap = LoopbackCapture(os.path.join(tmp, "wire.pcap"), "udp dst port %d or udp dst port %d" % (port, port + 1))
        except CaptureUnavailable as e:
            self.skipTest("tshark cannot capture here: %s" % e)
        c = RtspClient(self.sys.port)
        try:
            url = self.sys.url(1)
            self.assertEqual(c.request("DESCRIBE", url).status, 200)
            r = c.request("SETUP", url + "/track1", "Transport: RTP/AVP;unicast;client_port=%d-%d\r\n" % (port, port + 1))
            self.assertEqual(r.status, 200, r)
            self.assertEqual(c.request("PLAY", url).status, 200)
            # The first report goes at the first tick, the next five seconds later.
            out = cap.wait_for(args, enough, timeout=30)
        finally:
            err = cap.stop()
            c.close()
            for a, b, _ in rx:
                a.close()
                b.close()
        rows = [l.split("|") for l in out.splitlines() if l]
        rtp_rows = [r for r in rows if r[1]]
        rtcp_rows = [r for r in rows if r[5]]
        self.assertGreater(len(rtp_rows), 100, err)
        self.assertFalse([r for r in rows if r[9]], "malformed packets")
        self.assertTrue(all(r[1] == "96" and r[4] == "2" for r in rtp_rows), "payload type 96, two extension words")
        # In the order sent, one per picture: the 32-bit times wrap round.
        times = [int(r[2]) for i, r in enumerate(rtp_rows) if i == 0 or r[2] != rtp_rows[i - 1][2]]
        self.assertEqual(set((b - a) & 0xFFFFFFFF for a, b in zip(times, times[1:])), {3600},
                         "90 kHz at 25 frames a second")
        self.assertGreaterEqual(len(rtcp_rows), 2, "a report at the first tick and five seconds later")
        for r in rtcp_rows:
            self.assertTrue(r[5].startswith("200,202"), "sender report, then SDES: %r" % r)
            self.assertEqual(r[6].split(",")[0], "1", "CNAME")
            self.assertEqual(r[7], socket.gethostname()[:64])
            self.assertAlmostEqual(int(r[8]) - 2208988800, time.time(), delta=60)


if __name__ == "__main__":
    zurenv.main()
