"""mod_liveserve serving real frames (the fixtures, fed through shared memory
and the bus) to a viewer that speaks RTSP itself: the SDP per codec, the
SETUP and PLAY answers, the RTP and RTCP on the wire, Digest logins, and a
slow TCP viewer beside a fast one. The class named on the command line runs
alone (the namespace run takes the ones that need a network of their own)."""

import base64
import os
import re
import resource
import socket
import struct
import sys
import threading
import time
import unittest

import zurenv

from lvsvharness import (LVSV_MAIN_REPORT_CLIENT_STATUS, LiveSystem, RtspClient, digest_header,  # noqa: F401
                         digest_response, fixture, rtp_header)

IN_NS = os.environ.get("ZUR_IN_NSRUN") == "1"
SC = b"\x00\x00\x00\x01"


def nal_units(frame):
    return [u for u in frame.split(SC) if u]


class StreamingCase(unittest.TestCase):
    """One system per class, its streams fed for the whole class."""

    streams = {}  # eid: (video fixture, audio fixture)
    accounts = []
    debug = "2"

    @classmethod
    def setUpClass(cls):
        cls.sys = LiveSystem(cls.debug)
        try:
            cls.sys.start_server(554 if IN_NS else None)
            for user, password in cls.accounts:
                cls.sys.add_account(user, password)
            for eid, (video, audio) in cls.streams.items():
                cls.sys.enable(eid)
                cls.sys.feed(eid, video=video, audio=audio)
        except Exception:
            cls.sys.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.sys.close()

    def setUp(self):
        self.clients = []
        # The viewers of the test before are gone, their sessions (and ports) with them.
        self.assertTrue(self.sys.wait_connections(0), "connections of an earlier test still open")
        self.mark = self.sys.console.mark()

    def tearDown(self):
        for c in self.clients:
            c.close()
        self.assertTrue(self.sys.alive(), self.sys.console.text()[-5000:])

    def client(self, **kw):
        c = RtspClient(self.sys.port, **kw)
        self.clients.append(c)
        return c

    def url(self, eid, stream=0):
        return self.sys.url(eid, stream)


class Describe(StreamingCase):
    streams = {1: ("h264_320x240", "pcmu_8000"), 2: ("h265_320x240", None), 3: ("jpeg_restart_320x240", None),
               4: ("mpeg4_320x240", None)}

    def sdp(self, eid):
        c = self.client()
        r = c.request("DESCRIBE", self.url(eid))
        self.assertEqual(r.status, 200, r)
        self.assertEqual(r.get("Content-Base"), self.url(eid) + "/")
        self.assertEqual(r.get("Content-Type"), "application/sdp")
        self.assertEqual(int(r.get("Content-Length")), len(r.body.encode()))
        self.assertTrue(r.body.endswith("\r\n"))
        return r.body.split("\r\n")[:-1]

    def test_session_lines(self):
        lines = self.sdp(1)
        self.assertEqual(lines[0], "v=0")
        self.assertRegex(lines[1], r"^o=- \d+ 1 IN IP4 127\.0\.0\.1$")
        self.assertEqual(lines[2:5], ["s=Brevantis Media Server", "t=0 0", "c=IN IP4 0.0.0.0"])
        self.assertRegex(lines[5], r"^a=tool:Brevantis Streaming Media [A-Z][a-z]{2} [ \d]\d \d{4} v1\.0\.1$")
        self.assertEqual(lines[6:8], ["a=type:broadcast", "a=control:*"])
        self.assertEqual(lines[-3:], ["m=audio 0 RTP/AVP 0", "a=control:track2", "a=rtpmap:0 PCMU/8000"])

    def test_codec_lines(self):
        h264 = fixture("h264_320x240")[0][2]
        sps, pps = nal_units(h264)[:2]
        h265 = nal_units(fixture("h265_320x240")[0][2])
        m4v = fixture("mpeg4_320x240")[0][2]
        vol = m4v[:m4v.find(b"\x00\x00\x01\xb6")]
        b64 = lambda b: base64.b64encode(b).decode()  # noqa: E731
        cases = [
            (1, ["m=video 0 RTP/AVP 96", "a=framerate:25", "a=control:track1", "a=rtpmap:96 H264/90000",
                 "a=fmtp:96 packetization-mode=1;profile-level-id=%s;sprop-parameter-sets=%s,%s"
                 % (sps[1:4].hex(), b64(sps), b64(pps))]),
            (2, ["m=video 0 RTP/AVP 98", "a=framerate:25", "a=control:track1", "a=rtpmap:98 H265/90000"]),
            (3, ["m=video 0 RTP/AVP 26", "a=framerate:25", "a=control:track1"]),
            (4, ["m=video 0 RTP/AVP 97", "a=framerate:25", "a=control:track1", "a=rtpmap:97 MP4V-ES/90000",
                 "a=fmtp:97 profile-level-id=1;config=000001B001000001B509" + vol.hex()]),
        ]
        for eid, want in cases:
            lines = self.sdp(eid)
            got = lines[8:8 + len(want)]
            self.assertEqual(got, want, "eid %d" % eid)
            if eid == 3:
                self.assertEqual(lines[11], "m=audio 0 RTP/AVP 0", "no rtpmap for JPEG")
        fmtp = [l for l in self.sdp(2) if l.startswith("a=fmtp:98 ")][0]
        self.assertIn("profile-space=0;profile-id=1;tier-flag=0;level-id=", fmtp)
        self.assertIn("sprop-vps=%s;sprop-sps=%s;sprop-pps=%s" % tuple(b64(u) for u in h265[:3]), fmtp)
        self.assertRegex(fmtp, r"interop-constraints=[0-9A-F]{12};")

    def test_long_parameter_sets_are_answered_whole(self):
        # An SPS of 900 bytes: its Base64 alone is longer than the 1023
        # characters an answer had; the answer is never cut short of its Content-Length.
        sps = b"\x67\x64\x00\x28" + bytes((i % 250) + 1 for i in range(896))
        intra = SC + sps + SC + b"\x68\xee\x3c\x80" + SC + b"\x65" + b"\x88" * 500
        frames = [(6, 0, intra)] + [(7, 40 * i, SC + b"\x41" + b"\x9a" * 200) for i in range(1, 25)]
        self.sys.enable(5)
        self.sys.feed(5, video=frames)
        lines = self.sdp(5)
        self.assertGreater(len("\r\n".join(lines)), 1500)
        self.assertIn("sprop-parameter-sets=%s," % base64.b64encode(sps).decode(),
                      [l for l in lines if l.startswith("a=fmtp:96")][0])

    def test_back_channel_is_refused(self):
        c = self.client()
        r = c.request("DESCRIBE", self.url(1), "Require: www.onvif.org/ver20/backchannel\r\n")
        self.assertEqual(r.head, "RTSP/1.0 551 Option not supported\r\nCSeq: 1\r\n"
                                 "Unsupported: www.onvif.org/ver20/backchannel")


class Setup(StreamingCase):
    streams = {1: ("h264_320x240", "pcmu_8000")}

    def described(self):
        c = self.client()
        self.assertEqual(c.request("DESCRIBE", self.url(1)).status, 200)
        return c

    def test_transport_answers(self):
        cases = [
            ("TCP, channels handed out", "RTP/AVP/TCP;unicast", "track1",
             r"RTP/AVP/TCP;unicast;destination=127\.0\.0\.1;source=127\.0\.0\.1;interleaved=0-1$"),
            ("TCP, the next pair", "RTP/AVP/TCP;unicast", "track2", r"interleaved=2-3$"),
            ("TCP, channels named", "RTP/AVP/TCP;unicast;interleaved=6-7", "track2", r"interleaved=6-7$"),
            ("UDP", "RTP/AVP;unicast;client_port=5000-5001", "track1",
             r"^RTP/AVP;unicast;destination=127\.0\.0\.1;source=127\.0\.0\.1;client_port=5000-5001;"
             r"server_port=(\d+)-(\d+)$"),
            ("a destination of the viewer's choosing is ignored",
             "RTP/AVP;unicast;destination=192.0.2.7;client_port=5002-5003", "track2",
             r"^RTP/AVP;unicast;destination=127\.0\.0\.1;"),
            ("first supported alternative", "RTP/SAVP;unicast;client_port=5000-5001,RTP/AVP/TCP;interleaved=4-5",
             "track1", r"^RTP/AVP/TCP;unicast;.*interleaved=4-5$"),
            ("raw UDP", "RAW/RAW/UDP;unicast;client_port=5010", "track2",
             r"^RAW/RAW/UDP;unicast;destination=127\.0\.0\.1;source=127\.0\.0\.1;client_port=5010;"
             r"server_port=\d+$"),
        ]
        c = self.described()
        for name, transport, track, want in cases:
            r = c.request("SETUP", self.url(1) + "/" + track, "Transport: %s\r\n" % transport)
            self.assertEqual(r.status, 200, "%s: %r" % (name, r))
            self.assertRegex(r.get("Transport"), want, name)
            self.assertRegex(r.get("Session"), r"^\d+;timeout=120$", name)
            m = re.search(r"server_port=(\d+)-(\d+)", r.get("Transport"))
            if m:
                self.assertEqual(int(m.group(2)), int(m.group(1)) + 1, name)
                self.assertGreaterEqual(int(m.group(1)), 6970, name)

    def test_refused_setups(self):
        c = self.client()
        r = c.request("SETUP", self.url(1) + "/track1", "Transport: RTP/AVP/TCP;unicast\r\n")
        self.assertTrue(r.head.startswith("RTSP/1.0 400 Bad Request\r\n"), "SETUP before DESCRIBE: %r" % r)
        c = self.described()
        cases = [
            ("no such track", "track3", "RTP/AVP/TCP;unicast", 400),
            ("no supported transport", "track1", "RTP/SAVP;unicast;client_port=5000-5001", 461),
            ("multicast over TCP", "track1", "RTP/AVP/TCP;multicast", 461),
        ]
        for name, track, transport, status in cases:
            r = c.request("SETUP", self.url(1) + "/" + track, "Transport: %s\r\n" % transport)
            self.assertIsNotNone(r, name)
            self.assertEqual(r.status, status, "%s: %r" % (name, r))
            if status == 461:
                self.assertEqual(r.get("CSeq"), str(c.cseq), name)
        r = c.request("OPTIONS", "*")
        self.assertEqual(r.status, 200, "the session lives on")

    def test_play_answer(self):
        c = self.described()
        for i, t in enumerate(("track1", "track2")):
            c.request("SETUP", self.url(1) + "/" + t, "Transport: RTP/AVP/TCP;unicast;interleaved=%d-%d\r\n"
                      % (2 * i, 2 * i + 1))
        for url in (self.url(1), self.url(1) + "/"):
            r = c.request("PLAY", url)
            self.assertEqual(r.status, 200, r)
            self.assertEqual(r.get("Range"), "npt=0.000-")
            self.assertRegex(r.get("Session"), r"^\d+;timeout=120$")
            items = r.get("RTP-Info").split(",")
            self.assertEqual(len(items), 2, r)
            for item, track in zip(items, ("track1", "track2")):
                self.assertRegex(item, r"^url=%s/%s;seq=\d+;rtptime=\d+$" % (re.escape(self.url(1)), track))
        for method in ("GET_PARAMETER", "SET_PARAMETER"):
            r = c.request(method, self.url(1))
            self.assertEqual(r.status, 200)
            self.assertRegex(r.head, r"^RTSP/1\.0 200 OK\r\nCSeq: \d+\r\nDate: [^\r]+ GMT\r\nSession: \d+;timeout=120$")


class Rtp(StreamingCase):
    streams = {1: ("h264_320x240", "pcmu_8000")}

    def test_packets_over_tcp(self):
        c = self.client()
        r = c.play_tcp(self.url(1))
        self.assertEqual(r["play"].status, 200, r)
        rtpinfo = dict(re.findall(r"url=\S+?/(track\d);seq=(\d+);rtptime=\d+", r["play"].get("RTP-Info")))
        count = lambda frames, ch: sum(1 for c, _ in frames if c == ch)  # noqa: E731
        frames = c.read_until(lambda f: count(f, 0) >= 75 and count(f, 2) >= 100 and count(f, 1) and count(f, 3))
        video = [rtp_header(p) + (p,) for ch, p in frames if ch == 0]
        audio = [rtp_header(p) + (p,) for ch, p in frames if ch == 2]
        reports = [p for ch, p in frames if ch in (1, 3)]
        self.assertGreaterEqual(len(video), 75, self.sys.console.text(self.mark)[-3000:])
        self.assertGreaterEqual(len(audio), 100)
        # The first packet after PLAY is the intra frame's SPS; audio follows the first intra frame.
        first = video[0]
        self.assertEqual(first[8][first[7]] & 0x1F, 7)
        self.assertEqual(video[0][2], int(rtpinfo["track1"]), "the first sequence number is RTP-Info's")
        first_video_index = next(i for i, (ch, _) in enumerate(frames) if ch == 0)
        first_audio_index = next(i for i, (ch, _) in enumerate(frames) if ch == 2)
        self.assertLess(first_video_index, first_audio_index)
        for name, pkts, rate, step in (("video", video, 90000, 3600), ("audio", audio, 8000, 160)):
            for a, b in zip(pkts, pkts[1:]):
                self.assertEqual((b[2] - a[2]) & 0xFFFF, 1, name + ": no sequence gap")
                self.assertEqual(b[1], a[1], name + ": one payload type")
                self.assertEqual(a[8][0], 0x90, name + ": version 2 with the extension")
            # RTP times follow the frame times in the header extension, at the clock rate.
            for p in pkts:
                dt = (p[5] - pkts[0][5]) + (p[6] - pkts[0][6]) / 1e6
                self.assertEqual((p[3] - pkts[0][3]) & 0xFFFFFFFF, round(dt * rate), name)
            # In the order sent, one per frame: the 32-bit times wrap round.
            times = [p[3] for i, p in enumerate(pkts) if i == 0 or p[3] != pkts[i - 1][3]]
            steps = set((b - a) & 0xFFFFFFFF for a, b in zip(times, times[1:]))
            self.assertEqual(steps, {step}, name)
            marked = [p for p in pkts if p[0]]
            self.assertEqual(len(marked), len(times) - (0 if pkts[-1][0] else 1), name + ": one marker per frame")
        # Sender reports: video and audio, SR then SDES with the CNAME.
        self.assertGreaterEqual(len(reports), 2)
        for rep in reports:
            v, pt, length, ssrc, ntp_sec, ntp_frac, rtp_ts, packets, octets = struct.unpack(">BBHIIIIII", rep[:28])
            self.assertEqual((v, pt, length), (0x80, 200, 6))
            self.assertIn(ssrc, (video[0][4], audio[0][4]))
            self.assertAlmostEqual(ntp_sec - 2208988800, time.time(), delta=60)
            self.assertEqual(rep[28:30], b"\x81\xca")
            self.assertEqual(struct.unpack(">I", rep[32:36])[0], ssrc)
            self.assertEqual(rep[36], 1)
            self.assertEqual(rep[38:38 + rep[37]], socket.gethostname().encode()[:64])
            self.assertEqual(len(rep) % 4, 0)

    def test_statistics_report(self):
        c = self.client()
        start = self.sys.main.mark()
        self.assertEqual(c.play_tcp(self.url(1))["play"].status, 200)
        # The statistics of a complete second of playing, frames read meanwhile.
        deadline = time.monotonic() + 15
        last = ""
        while time.monotonic() < deadline and not re.search(r'"fps":"2[3-7]"', last):
            c.read_frames(0.5)
            reports = self.sys.main.all(LVSV_MAIN_REPORT_CLIENT_STATUS, start)
            last = reports[-1].payload.decode() if reports else ""
        self.assertRegex(last, r'^\{"session":"\d+","video_type":"live","stream_eid":"1","stream_type":"main",'
                               r'"address":"127\.0\.0\.1","port":"\d+","fps":"(2[3-7])","video_kbps":"\d+",'
                               r'"audio_kbps":"\d+","refresh_time":"\d+"\}$')


class Digest(StreamingCase):
    streams = {1: ("h264_320x240", None)}
    accounts = [("admin", "S3cret!pw")]
    debug = "4"  # every log line on: none may carry a Digest value

    def challenge(self, c):
        r = c.request("DESCRIBE", self.url(1))
        self.assertEqual(r.status, 401, r)
        m = re.fullmatch(r'Digest realm="Brevantis Media Server", nonce="([0-9a-f]{32})"', r.get("WWW-Authenticate"))
        self.assertIsNotNone(m, r)
        return m.group(1)

    def describe(self, c, nonce, **kw):
        auth = digest_header(kw.pop("user", "admin"), kw.pop("password", "S3cret!pw"), "DESCRIBE",
                             kw.pop("uri", self.url(1)), nonce, **kw)
        return c.request("DESCRIBE", self.url(1), auth)

    def test_logins(self):
        c = self.client()
        nonce = self.challenge(c)
        cases = [
            ("wrong password", dict(password="guess"), 401),
            ("wrong realm", dict(realm="Other"), 401),
            ("unknown user", dict(user="nobody"), 401),
            ("uri of another stream", dict(uri=self.url(2)), 401),
        ]
        for name, kw, status in cases:
            r = self.describe(c, nonce, **kw)
            self.assertEqual(r.status, status, name)
            nonce = re.search(r'nonce="(\w+)"', r.get("WWW-Authenticate")).group(1)
        stale = nonce
        self.challenge(c)
        self.assertEqual(self.describe(c, stale).status, 401, "a nonce replaced by a later challenge")
        nonce = self.challenge(c)
        self.assertEqual(self.describe(c, nonce).status, 200)
        # The path alone names the request too, and an Authorization line of
        # any length is read whole.
        c2 = self.client()
        nonce = self.challenge(c2)
        long_extra = ', opaque="%s", algorithm=MD5' % ("x" * 400)
        r = self.describe(c2, nonce, uri="/live/1/0", extra=long_extra)
        self.assertEqual(r.status, 200, r)
        text = self.sys.console.text()
        self.assertNotIn("S3cret!pw", text)
        self.assertNotIn(digest_response("admin", "S3cret!pw", "DESCRIBE", self.url(1), nonce), text)
        self.assertNotIn(nonce, text, "Digest values are not logged")

    def test_two_logins_at_once(self):
        a, b = self.client(), self.client()
        na = self.challenge(a)
        nb = self.challenge(b)
        self.assertNotEqual(na, nb)
        self.assertEqual(self.describe(a, na).status, 200, "the later challenge elsewhere does not cancel it")
        self.assertEqual(self.describe(b, nb).status, 200)
        c = self.client()
        self.challenge(c)
        self.assertEqual(self.describe(c, na).status, 401, "another connection's nonce is not this one's")

    def test_other_methods_are_not_challenged(self):
        c = self.client()
        self.assertEqual(c.request("OPTIONS", "*").status, 200)


class SlowViewer(StreamingCase):
    """A TCP viewer that reads nothing beside one that reads everything: the
    stream is big (400 KB frames, 10 MB/s) so the slow one's queue fills in
    seconds."""

    def test_slow_tcp_viewer_does_not_stall_the_others(self):
        filler = SC + b"\x06" + b"\x5a" * 400000 + b"\x80"  # an SEI unit, sent behind the slice
        big = [(ftype, ms, data + filler) for ftype, ms, data in fixture("h264_320x240")]
        self.sys.enable(9)
        self.sys.feed(9, video=big[:1])  # ready: viewers can DESCRIBE it
        self.sys.feeders[-1].stop()
        slow = self.client(rcvbuf=4096)
        self.assertEqual(slow.play_tcp(self.url(9), tracks=("track1",))["play"].status, 200)
        fast = self.client()
        self.assertEqual(fast.play_tcp(self.url(9), tracks=("track1",))["play"].status, 200)
        feeder = self.sys.feed(9, video=big, wait_ready=False)
        got = fast.read_frames(6.0)
        sent = feeder.sent_video
        times = sorted(set(rtp_header(p)[3] for ch, p in got if ch == 0))
        self.assertGreaterEqual(len(times), sent * 0.7, "the fast viewer keeps getting the frames")
        self.assertTrue(self.sys.console.wait_for("Drop video", 10.0, self.mark),
                        self.sys.console.text(self.mark)[-3000:])
        with open("/proc/%d/statm" % self.sys.proc.pid) as f:
            rss = int(f.read().split()[1]) * resource.getpagesize()
        self.assertLess(rss, 200 << 20, "the slow viewer's backlog stays bounded")
        feeder.stop()
        self.assertTrue(any(ch == 0 for ch, _ in slow.read_frames(3.0)), "the slow viewer is still served")


class Ipv6(StreamingCase):
    """Hand-over of IPv6 connections: an IPv4-mapped peer is served; a true IPv6 one gets 461 on SETUP."""

    streams = {1: ("h264_320x240", None)}

    def handed_over(self, family, host):
        lst = socket.socket(family)
        if family == socket.AF_INET6:
            lst.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        lst.bind((host if family == socket.AF_INET6 else "127.0.0.1", 0))
        lst.listen(1)
        client = socket.create_connection((host, lst.getsockname()[1]), timeout=10)
        server_side, _ = lst.accept()
        lst.close()
        u = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        u.connect(self.sys.env.path("/tmp/rohttp_server.pipe"))
        socket.send_fds(u, [b"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"], [server_side.fileno()])
        server_side.close()
        u.close()
        c = RtspClient(0, sock=client)
        self.clients.append(c)
        self.assertEqual(c.response().status, 200)
        return c

    def test_mapped_and_true_ipv6(self):
        try:
            mapped = self.handed_over(socket.AF_INET6, "::ffff:127.0.0.1")
            v6 = self.handed_over(socket.AF_INET6, "::1")
        except OSError as e:
            self.skipTest("no IPv6 loopback: %s" % e)
        url = self.url(1)
        for c in (mapped, v6):
            c.cseq = 1
            self.assertEqual(c.request("DESCRIBE", url).status, 200)
        r = mapped.request("SETUP", url + "/track1", "Transport: RTP/AVP/TCP;unicast\r\n")
        self.assertEqual(r.status, 200, r)
        self.assertIn("destination=127.0.0.1;source=127.0.0.1;", r.get("Transport"))
        self.assertEqual(mapped.request("PLAY", url).status, 200)
        self.assertTrue(any(ch == 0 for ch, _ in mapped.read_frames(2.0)))
        r = v6.request("SETUP", url + "/track1", "Transport: RTP/AVP/TCP;unicast\r\n")
        self.assertEqual(r.status, 461, r)


@unittest.skipUnless(IN_NS, "needs a network of its own (fixed ports, multicast)")
class Namespace(StreamingCase):
    """Fixed ports and multicast, inside the namespace runner."""

    streams = {1: ("h264_320x240", "pcmu_8000"), 2: ("h265_320x240", "pcmu_8000")}

    def described(self, eid=1):
        c = self.client()
        self.assertEqual(c.request("DESCRIBE", self.url(eid)).status, 200)
        return c

    def test_udp_port_pairs(self):
        a = self.described()
        r = a.request("SETUP", self.url(1) + "/track1", "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n")
        self.assertTrue(r.get("Transport").endswith("client_port=5000-5001;server_port=6970-6971"), r)
        b = self.described()
        r = b.request("SETUP", self.url(1) + "/track1", "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n")
        self.assertTrue(r.get("Transport").endswith("server_port=6972-6973"), r)
        a.close()
        self.assertTrue(self.sys.wait_connections(1), "the server closed the first viewer's connection")
        c = self.described()
        r = c.request("SETUP", self.url(1) + "/track1", "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n")
        self.assertTrue(r.get("Transport").endswith("server_port=6970-6971"), "freed ports are used again: %r" % r)

    def test_no_free_port_fails_the_setup(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        need = 4096 + 512
        if hard != resource.RLIM_INFINITY and hard < need:
            self.skipTest("descriptor limit %d" % hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, need), hard))
        held = []
        try:
            for port in range(6970, 6970 + 2 * 2048 + 2):
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                try:
                    s.bind(("127.0.0.1", port))
                except OSError:
                    s.close()
                    continue
                held.append(s)
            c = self.described()
            start = time.monotonic()
            r = c.request("SETUP", self.url(1) + "/track1", "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n")
            self.assertIsNotNone(r)
            self.assertEqual(r.status, 461, r)
            self.assertLess(time.monotonic() - start, 10)
            self.assertEqual(c.request("OPTIONS", "*").status, 200, "the module goes on")
        finally:
            for s in held:
                s.close()

    def test_multicast_sessions(self):
        a = self.described()
        ra = [a.request("SETUP", self.url(1) + "/" + t, "Transport: RTP/AVP;multicast\r\n") for t in ("track1", "track2")]
        m = re.fullmatch(r"RTP/AVP;multicast;destination=239\.238\.144\.152;port=(\d+)-(\d+);ttl=5",
                         ra[0].get("Transport"))
        self.assertIsNotNone(m, ra[0])
        port = int(m.group(1))
        self.assertEqual(int(m.group(2)), port + 1)
        self.assertIn(port, range(50000, 60000, 2))
        self.assertEqual(ra[1].get("Transport"), "RTP/AVP;multicast;destination=239.238.144.152;port=%d-%d;ttl=5"
                         % (port + 2, port + 3), "each multicast track takes the next pair")
        self.assertEqual(ra[0].get("Session"), ra[1].get("Session"))
        # The viewer's own group, port and TTL are not used.
        other = self.described(2)
        r = other.request("SETUP", self.url(2) + "/track1",
                          "Transport: RTP/AVP;multicast;destination=239.1.1.1;port=6000-6001;ttl=64\r\n")
        self.assertTrue(r.get("Transport").endswith("destination=239.238.144.152;port=%d-%d;ttl=5" % (port + 4, port + 5)),
                        r)
        # A second viewer of the same URL joins the first session and its ports.
        b = self.described()
        rb = b.request("SETUP", self.url(1) + "/track1", "Transport: RTP/AVP;multicast\r\n")
        self.assertEqual(rb.get("Transport"), ra[0].get("Transport"))
        self.assertEqual(rb.get("Session"), ra[0].get("Session"))
        # The group gets the packets once both play; a member leaving keeps the session.
        rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        rx.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        rx.bind(("239.238.144.152", port))
        rx.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                      socket.inet_aton("239.238.144.152") + socket.inet_aton("127.0.0.1"))
        rx.settimeout(5)
        self.assertEqual(a.request("PLAY", self.url(1)).status, 200)
        self.assertEqual(b.request("PLAY", self.url(1)).status, 200)
        self.assertEqual(rtp_header(rx.recv(2048))[1], 96)
        self.assertEqual(a.request("TEARDOWN", self.url(1)).status, 200)
        self.assertTrue(a.closed())
        after = time.time() + 0.5
        deadline = time.monotonic() + 5
        later = None
        while later is None and time.monotonic() < deadline:
            hdr = rtp_header(rx.recv(2048))
            if hdr[5] is not None and hdr[5] + hdr[6] / 1e6 > after:
                later = hdr
        self.assertIsNotNone(later, "the other member still gets the group's packets")
        self.assertEqual(b.request("OPTIONS", "*").status, 200)
        rx.close()

    def test_member_of_a_shared_session_cannot_leave_it_for_another_group(self):
        mc = "Transport: RTP/AVP;multicast\r\n"
        c = self.described(2)
        self.assertEqual(c.request("SETUP", self.url(2) + "/track1", mc).status, 200)
        a = self.described(1)
        ra = a.request("SETUP", self.url(1) + "/track1", mc)
        b = self.described(1)
        rb = b.request("SETUP", self.url(1) + "/track1", mc)
        self.assertEqual(rb.get("Session"), ra.get("Session"), "b joined a's session")
        # a turns its shared session to the other camera and asks to join that group.
        self.assertEqual(a.request("DESCRIBE", self.url(2)).status, 200)
        self.assertEqual(a.request("SETUP", self.url(2) + "/track1", mc).status, 461,
                         "leaving would drop the session b still belongs to")
        # A new viewer's session must never be one b can still reach.
        d = self.described(1)
        self.assertEqual(b.request("TEARDOWN", self.url(1)).status, 200)
        self.assertTrue(b.closed())
        self.assertEqual(d.request("OPTIONS", "*").status, 200, "b's TEARDOWN left d alone")
        self.assertEqual(a.request("OPTIONS", "*").status, 200)

    def test_33rd_member_is_refused(self):
        members = []
        for i in range(33):
            c = self.described(2)
            r = c.request("SETUP", self.url(2) + "/track2", "Transport: RTP/AVP;multicast\r\n")
            members.append((c, r))
        self.assertTrue(all(r.status == 200 for _, r in members[:32]), [r.status for _, r in members])
        self.assertEqual(members[32][1].status, 461)
        self.assertEqual(members[32][0].request("SETUP", self.url(2) + "/track2",
                                                "Transport: RTP/AVP/TCP;unicast\r\n").status, 200,
                         "the refused viewer can still take unicast")


if __name__ == "__main__":
    zurenv.main()
