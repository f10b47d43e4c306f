"""The web server's hand-off end to end: viewers talk to a small Node server
(handoff_web_server.js) that hands each connection, with the bytes it read,
through the sockferry addon to mod_liveserve's hand-over socket; the module
runs with the real bus daemon in a private system and answers the viewers."""

import base64
import json
import os
import subprocess
import sys
import threading
import time
import unittest

import zurenv

sys.path.insert(0, os.path.join(zurenv.source_dir(), "tests", "modules", "liveserve_libuv"))
from test_liveserve import OPTIONS, TUNNEL_GET, TUNNEL_OK, TUNNEL_POST, LiveserveCase  # noqa: E402

NODE = os.environ.get("ZUR_NODE", "node")
FFMPEG = "/usr/bin/ffmpeg"
WEB_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "handoff_web_server.js")
HAND_OVER = "/tmp/rohttp_server.pipe"
WAIT_S = 10.0


class WebServer:
    """The Node stand-in and what it reports, line by line."""

    def __init__(self, env):
        environ = dict(env.environ)
        if not environ.get("SOCKFERRY_ADDON"):
            raise AssertionError("SOCKFERRY_ADDON must name the built sockferry.node")
        self.proc = subprocess.Popen([NODE, WEB_SERVER, env.path(HAND_OVER)], env=environ,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = []
        self.events = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        listening = self.next_event("listening")
        if listening is None:
            self.close()
            raise AssertionError("the web server did not listen:\n" + self.output())
        self.port = listening["port"]

    def _read(self):
        for raw in iter(self.proc.stdout.readline, b""):
            line = raw.decode(errors="replace").rstrip("\n")
            with self.cond:
                self.lines.append(line)
                if line.startswith("{"):
                    self.events.append(json.loads(line))
                self.cond.notify_all()

    def next_event(self, kind=None, timeout=WAIT_S):
        """The next event not taken yet (of that kind, skipping others), or None."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                while self.events:
                    event = self.events.pop(0)
                    if kind is None or event["event"] == kind:
                        return event
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def drain(self):
        """Forgets the events of an earlier test."""
        with self.cond:
            self.events.clear()

    def output(self):
        with self.cond:
            return "\n".join(self.lines)

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        if self.proc.stdin and not self.proc.stdin.closed:
            self.proc.stdin.close()


class HandOffThroughWebServer(LiveserveCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.web = WebServer(cls.env)
        except BaseException:
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.web.close()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.web.drain()

    def tearDown(self):
        super().tearDown()
        self.assertIsNone(self.web.proc.poll(), "the web server ended:\n" + self.web.output())

    def assertHanded(self, text):
        """The web server handed one connection over with exactly `text`."""
        event = self.web.next_event()
        self.assertIsNotNone(event, "no hand-off:\n" + self.web.output())
        self.assertEqual(event["event"], "handed", event)
        self.assertEqual(event["text"], text.decode())
        self.assertEqual(event["sent"], len(text), "the whole text went in one send")
        self.assertIn("passing fd %d" % event["fd"], self.web.output())
        self.assertLog("pipe receive %d bytes" % len(text))
        return event

    def test_rtsp_requests_ride_along(self):
        # The web server read two whole requests and the start of a third.
        v = self.viewer(self.web.port)
        third = OPTIONS % 23
        read = OPTIONS % 21 + OPTIONS % 22 + third[:12]
        v.send(read)
        for cseq in (21, 22):
            r = v.response()
            self.assertTrue(r is not None and r.startswith("RTSP/1.0 200 OK\r\nCSeq: %d\r\n" % cseq),
                            "%r\n%s" % (r, self.out.text(self.mark)))
        self.assertHanded(read)
        self.assertLog("Incoming sockFerry")
        # From now on the module reads the connection itself; the partial
        # request waited for its rest.
        v.send(third[12:])
        r = v.response()
        self.assertTrue(r is not None and r.startswith("RTSP/1.0 200 OK\r\nCSeq: 23\r\n"), r)
        v.send(OPTIONS % 24)
        r = v.response()
        self.assertTrue(r is not None and r.startswith("RTSP/1.0 200 OK\r\nCSeq: 24\r\n"), r)

    def test_tunnel_get_and_post_handed_over(self):
        get = self.viewer(self.web.port)
        get.send(TUNNEL_GET % b"web1")
        self.assertEqual(get.response(), TUNNEL_OK.decode(), self.out.text(self.mark))
        self.assertHanded(TUNNEL_GET % b"web1")
        # The POST's first request rides along behind its header.
        post = self.viewer(self.web.port)
        first = TUNNEL_POST % b"web1" + base64.b64encode(OPTIONS % 31)
        post.send(first)
        r = get.response()
        self.assertTrue(r is not None and r.startswith("RTSP/1.0 200 OK\r\nCSeq: 31\r\n"),
                        "%r\n%s" % (r, self.out.text(self.mark)))
        self.assertHanded(first)
        self.assertLog("HTTP POST found session web1")
        post.send(base64.b64encode(OPTIONS % 32))
        r = get.response()
        self.assertTrue(r is not None and r.startswith("RTSP/1.0 200 OK\r\nCSeq: 32\r\n"), r)

    @unittest.skipUnless(os.access(FFMPEG, os.X_OK), "ffmpeg is not installed")
    def test_ffmpeg_as_viewer(self):
        # ffmpeg asks OPTIONS, then DESCRIBE; the stream has no source here,
        # so the module's 404 is the last answer it gets.
        cases = [
            ("RTSP", [], 1),
            ("RTSP over HTTP", ["-rtsp_transport", "http"], 2),
        ]
        for name, transport, hand_offs in cases:
            with self.subTest(name):
                url = "rtsp://127.0.0.1:%d/live/3/0" % self.web.port
                try:
                    run = subprocess.run([FFMPEG, "-nostdin", "-hide_banner", "-loglevel", "info", *transport,
                                          "-i", url, "-f", "null", "-"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=20)
                except subprocess.TimeoutExpired as e:
                    self.fail("ffmpeg got no answer:\n%s\n%s" % ((e.stderr or b"").decode(errors="replace")[-2000:],
                                                                  self.out.text(self.mark)[-3000:]))
                log = run.stderr.decode(errors="replace")
                self.assertNotEqual(run.returncode, 0)
                self.assertIn("method DESCRIBE failed: 404 Stream Not Found", log)
                for _ in range(hand_offs):
                    event = self.web.next_event()
                    self.assertIsNotNone(event, self.web.output())
                    self.assertEqual(event["event"], "handed", event)
                    self.assertEqual(event["sent"], len(event["text"].encode()))
                self.assertIsNone(self.web.next_event(timeout=0.2))


if __name__ == "__main__":
    zurenv.main()
