"""mod_liveserve against idle and hostile viewers: connections that send one
request and then nothing, half-sent requests (slowloris), sessions that take
every slot of the table and stay idle, and UDP or multicast viewers that went
away without a word. The idle limits run on the module's clock, which the
tests move forward. Multicast runs inside the namespace runner (argument
Multicast)."""

import os
import socket
import threading
import time
import unittest

import zurenv

import viewers
from lvsvharness import LiveSystem, RtspClient, wait_closed

IN_NS = os.environ.get("ZUR_IN_NSRUN") == "1"
OPTIONS = b"OPTIONS * RTSP/1.0\r\nCSeq: %d\r\n\r\n"
RSS_SLACK_KB = 4 * 1024


def connect(port):
    c = socket.create_connection(("127.0.0.1", port), timeout=10)
    return c


def read_answer(c, timeout=10.0):
    """Bytes up to the end of one answer head (no body expected), b"" when closed."""
    c.settimeout(timeout)
    buf = b""
    try:
        while b"\r\n\r\n" not in buf:
            chunk = c.recv(65536)
            if not chunk:
                break
            buf += chunk
    except OSError:
        pass
    return buf


def closed(c, timeout):
    c.settimeout(timeout)
    try:
        while True:
            chunk = c.recv(65536)
            if not chunk:
                return True
    except socket.timeout:
        return False
    except OSError:
        return True


class LimitsCase(unittest.TestCase):
    def setUp(self):
        self.sys = LiveSystem(debug="2")
        self.addCleanup(self.sys.close)
        self.sys.start_server()
        self.sys.enable(1)
        self.sys.feed(1, video="h264_320x240", audio="pcmu_8000")
        self.url = self.sys.url(1)
        self.bounded = zurenv.sanitizer("mod_liveserve") is None

    def play_udp(self, rtcp=False):
        """A raw UDP viewer: its RTSP connection, its RTP socket, and its RTCP
        socket (the viewer's own, for sending reports when rtcp is set)."""
        rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        rtp.bind(("127.0.0.1", 0))
        rtp.settimeout(10)
        port = rtp.getsockname()[1]
        c = RtspClient(self.sys.port)
        self.assertEqual(c.request("DESCRIBE", self.url).status, 200)
        r = c.request("SETUP", self.url + "/track1", "Transport: RTP/AVP;unicast;client_port=%d-%d\r\n" % (port, port + 1))
        self.assertEqual(r.status, 200, r)
        server_rtcp = int(r.get("transport").split("server_port=")[1].split("-")[1])
        self.assertEqual(c.request("PLAY", self.url + "/").status, 200)
        rtp.recvfrom(2048)  # it plays
        return c, rtp, server_rtcp

    def assertReceives(self, rtp, what):
        rtp.settimeout(5)
        try:
            for _ in range(20):  # drop what queued up meanwhile, then a fresh one
                rtp.recvfrom(2048)
        except socket.timeout:
            self.fail(what + " gets no RTP\n" + self.sys.console.text()[-3000:])


class IdleAttack(LimitsCase):
    def test_idle_connections_past_the_slots_while_a_viewer_plays(self):
        port = self.sys.port
        seconds = 12
        result = {}
        ff = threading.Thread(target=lambda: result.setdefault("v", viewers.ffmpeg(self.url, "tcp", None, seconds)))
        ff.start()
        # ffmpeg is playing once its session is: then the attack starts.
        deadline = time.monotonic() + 15
        while "PLAY" not in self.sys.console.text() and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.5)
        start_kb = self.sys.rss_kb()
        mark = len(self.sys.console.text())
        held = []
        t0 = time.monotonic()
        try:
            # One OPTIONS and silence, a request that never ends, and sessions
            # (DESCRIBE) that stay idle: 1,700 connections against 512 slots
            # and the connection limit.
            for i in range(800):
                c = connect(port)
                c.sendall(OPTIONS % i)
                held.append(c)
            for i in range(300):
                c = connect(port)
                c.sendall(b"OPTIONS * RTSP/1.0\r\nCSeq: %d\r\n" % i)
                held.append(c)
            described = 0
            for i in range(600):
                c = connect(port)
                c.sendall(b"DESCRIBE %s RTSP/1.0\r\nCSeq: %d\r\n\r\n" % (self.url.encode(), i))
                if b"RTSP/1.0 200 OK" in read_answer(c):
                    described += 1
                held.append(c)
            attack_kb = self.sys.rss_kb()
            self.assertEqual(described, 600, "every DESCRIBE was answered: idle sessions gave way\n"
                             + self.sys.console.text()[-3000:])
            # A viewer coming now is served.
            v = RtspClient(port)
            r = v.play_tcp(self.url)
            self.assertEqual(r["play"].status, 200, r)
            self.assertTrue(v.read_until(lambda f: len(f) >= 10, timeout=10), "the new viewer gets frames")
            v.close()
            elapsed = time.monotonic() - t0
            # The idle limit, on the module's clock: every attacking connection goes.
            self.sys.advance_clock(61, wait=True)
            self.assertTrue(self.sys.console.wait_for("sent no complete request in 60 s, closed", 10, mark),
                            self.sys.console.text()[-3000:])
            still = [c for c in held if not closed(c, 0.01)]
            deadline = time.monotonic() + 15
            while still and time.monotonic() < deadline:
                still = [c for c in still if not closed(c, 0.05)]
            self.assertFalse(still, "%d idle connections left open" % len(still))
        finally:
            for c in held:
                c.close()
        ff.join(60)
        view = result.get("v")
        problem = viewers.check(view, seconds) if view else "ffmpeg did not finish"
        self.assertEqual(problem, "", "the playing viewer kept playing: %r" % view)
        log = self.sys.console.text()[mark:]
        self.assertIn("idle session(s) closed for new ones", log)
        self.assertIn("idle connection(s) closed for new ones", log)
        self.assertIn("without a playing session sent no complete request in 60 s, closed", log)
        for line in ("idle session(s) closed for new ones", "idle connection(s) closed for new ones"):
            self.assertLessEqual(log.count(line), int(elapsed) + 2, line + ": once a second at most")
        # Memory comes back once the attack is over.
        after_kb = self.sys.rss_kb()
        deadline = time.monotonic() + 10
        while self.bounded and after_kb - start_kb > RSS_SLACK_KB and time.monotonic() < deadline:
            time.sleep(0.2)
            after_kb = self.sys.rss_kb()
        print("idle attack: mod_liveserve RSS %d kB before, %d kB with 1,700 idle connections, %d kB after"
              % (start_kb, attack_kb, after_kb), flush=True)
        if self.bounded:
            self.assertLessEqual(after_kb - start_kb, RSS_SLACK_KB)


class SilentViewers(LimitsCase):
    def test_silent_udp_viewer_is_torn_down_and_the_others_stay(self):
        silent, silent_rtp, _ = self.play_udp()
        reporter, reporter_rtp, reporter_rtcp = self.play_udp()
        asker, asker_rtp, _ = self.play_udp()
        tcp = RtspClient(self.sys.port)
        self.assertEqual(tcp.play_tcp(self.url)["play"].status, 200)
        mark = len(self.sys.console.text())
        self.sys.advance_clock(200, wait=True)
        # One keeps sending RTCP reports, one keep-alive requests, the TCP
        # viewer and the silent one nothing.
        report = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        report.sendto(b"\x81\xc9\x00\x01" + b"\x00" * 4, ("127.0.0.1", reporter_rtcp))
        report.close()
        self.assertEqual(asker.request("GET_PARAMETER", self.url + "/").status, 200)
        self.sys.advance_clock(41, wait=True)
        self.assertTrue(silent.closed(timeout=10), "the silent UDP session is torn down")
        # The line reaches the console through its reader thread, maybe after the close.
        line = "sent no request or RTCP report in 240 s, torn down"
        self.assertTrue(self.sys.console.wait_for(line, 10, mark), self.sys.console.text(mark)[-3000:])
        for name, rtp in (("the reporting viewer", reporter_rtp), ("the asking viewer", asker_rtp)):
            self.assertReceives(rtp, name)
        self.assertTrue(tcp.read_until(lambda f: len(f) >= 10, timeout=10), "the TCP viewer plays on")
        log = self.sys.console.text(mark)
        self.assertEqual(log.count(line), 1, log[-3000:])
        for c in (reporter, asker, tcp):
            c.close()
        for s in (silent_rtp, reporter_rtp, asker_rtp):
            s.close()


@unittest.skipUnless(IN_NS, "multicast only inside a network namespace of the test's own")
class Multicast(LimitsCase):
    def join(self):
        c = RtspClient(self.sys.port)
        self.assertEqual(c.request("DESCRIBE", self.url).status, 200)
        r = c.request("SETUP", self.url + "/track1", "Transport: RTP/AVP;multicast\r\n")
        self.assertEqual(r.status, 200, r)
        self.assertEqual(c.request("PLAY", self.url + "/").status, 200)
        return c, r.get("transport")

    def test_silent_multicast_member_leaves_and_the_group_plays_on(self):
        silent, transport = self.join()
        asker, _ = self.join()
        group = transport.split("destination=")[1].split(";")[0]
        port = int(transport.split("port=")[1].split("-")[0])
        rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        rx.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        rx.bind((group, port))
        rx.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(group) + socket.inet_aton("127.0.0.1"))
        mark = len(self.sys.console.text())
        self.sys.advance_clock(200, wait=True)
        self.assertEqual(asker.request("GET_PARAMETER", self.url + "/").status, 200)
        self.sys.advance_clock(41, wait=True)
        self.assertTrue(silent.closed(timeout=10), "the silent member is torn down")
        self.assertTrue(self.sys.console.wait_for("multicast viewer", 10, mark), self.sys.console.text(mark)[-3000:])
        self.assertReceives(rx, "the group")
        self.assertEqual(asker.request("GET_PARAMETER", self.url + "/").status, 200, "the asking member stays")
        log = self.sys.console.text(mark)
        self.assertEqual(log.count("multicast viewer"), 1, log[-3000:])
        asker.close()
        rx.close()


if __name__ == "__main__":
    zurenv.main()
