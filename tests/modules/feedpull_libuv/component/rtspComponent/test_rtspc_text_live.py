#!/usr/bin/python3
"""The text layer against real servers: rtspc_text_client walks OPTIONS,
DESCRIBE, SETUP and PLAY with the layer's request texts and reply parsers
against gst-rtsp-server (plain, Basic, Digest, IPv6, the ONVIF back channel)
and VLC. Everything runs on the loopback addresses.

    test_rtspc_text_live.py CLIENT
"""
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "fixtures"))
import capture_fixtures as fixtures  # noqa: E402

CLIENT = None


def run(url, *args):
    p = subprocess.run([CLIENT, url, *args], capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout


class GstServers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servers = {}
        for setup, method in (("plain", "BASIC"), ("auth", "BASIC"), ("auth", "DIGEST"), ("onvif", "BASIC")):
            server, loop, _ = fixtures.gst_server(setup, method)
            cls.servers[(setup, method)] = (server.get_bound_port(), loop)

    @classmethod
    def tearDownClass(cls):
        for _, loop in cls.servers.values():
            loop.quit()

    def url(self, setup, path, method="BASIC"):
        return "rtsp://127.0.0.1:%d/%s" % (self.servers[(setup, method)][0], path)

    def test_codecs_over_tcp_and_udp(self):
        for path, lines in {
            "gst_h264_pcmu": ["video codec=H264 payload=96 clock=90000 encode=0 control=stream=0 sps=31 pps=8",
                              "audio codec=PCMU payload=0 clock=8000 encode=0 control=stream=1",
                              "setup audio code=200 result=0"],
            "gst_h265": ["video codec=H265 payload=96 clock=90000 encode=3"],
            "gst_jpeg": ["video codec=JPEG payload=26"],
            "gst_mpeg4": ["video codec=MP4V-ES payload=96 clock=90000 encode=2"],
            "gst_l16_stereo": ["audio codec=L16 payload=97 clock=16000 encode=10"],
        }.items():
            for transport in ([], ["--udp"]):
                with self.subTest(path=path, transport=transport):
                    rc, out = run(self.url("plain", path), *transport)
                    self.assertEqual(rc, 0, out)
                    for line in lines:
                        self.assertIn(line, out)
                    self.assertIn("play result=0 code=200", out)
                    self.assertIn("transport=%d" % (0 if transport else 1), out)
                    if transport:
                        self.assertNotIn("server=0-0", out)

    def test_basic_and_digest(self):
        for method in ("BASIC", "DIGEST"):
            with self.subTest(method=method):
                url = self.url("auth", "gst_h264", method)
                rc, out = run(url, "user", "pass")
                self.assertEqual(rc, 0, out)
                self.assertIn("challenge %s realm=GStreamer RTSP Server" % method.capitalize(), out)
                self.assertIn("play result=0 code=200", out)
                rc, out = run(url, "user", "wrong")
                self.assertEqual(rc, 2, out)
                self.assertIn("credentials refused", out)

    def test_ipv6_digest(self):
        try:
            server, loop, _ = fixtures.gst_server("auth", "DIGEST", "::1")
            port = server.get_bound_port()
        except Exception as e:  # no IPv6 loopback here
            self.skipTest(str(e))
        if port <= 0:
            loop.quit()
            self.skipTest("no IPv6 loopback")
        try:
            # The Digest uri carries the bracketed host, as the request line does.
            rc, out = run("rtsp://[::1]:%d/gst_h264_pcmu" % port, "user", "pass")
            self.assertEqual(rc, 0, out)
            self.assertIn("play result=0 code=200", out)
        finally:
            loop.quit()

    def test_onvif_back_channel(self):
        url = self.url("onvif", "onvif")
        rc, out = run(url, "--backchannel")
        self.assertIn("backchannel codec=PCMU payload=0 clock=8000 encode=0 control=stream=2", out)
        self.assertIn("setup video code=200 result=0", out)
        self.assertIn("setup audio code=200 result=0", out)
        self.assertIn("setup backchannel code=200 result=0", out)
        # gst-rtsp-server's ONVIF media cannot seek once it has a back channel
        # and answers the PLAY's "Range: npt=0.000-" with 503; the PLAY text
        # itself is checked byte for byte in test_rtspc_request.
        self.assertRegex(out, r"play result=(0 code=200|-1 code=503)")
        rc, out = run(url)
        self.assertEqual(rc, 0, out)
        self.assertNotIn("setup backchannel", out)


def describe_status(port, path):
    """The status code of a plain DESCRIBE, or None when no answer came."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.sendall(("DESCRIBE rtsp://127.0.0.1:%d%s RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n"
                       % (port, path)).encode())
            data = b""
            while b"\r\n" not in data:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
        parts = data.split(b"\r\n", 1)[0].split()
        return int(parts[1]) if len(parts) >= 2 and parts[0].startswith(b"RTSP/") else None
    except (OSError, ValueError):
        return None


class Vlc(unittest.TestCase):
    def test_absolute_control_urls(self):
        if subprocess.run(["sh", "-c", "command -v cvlc && command -v runuser"], capture_output=True).returncode:
            self.skipTest("no cvlc")
        out_dir = tempfile.mkdtemp()
        os.chmod(out_dir, 0o755)
        clip = os.path.join(out_dir, "clip.mp4")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                        "-t", "5", "-c:v", "libx264", "-pix_fmt", "yuv420p", clip],
                       check=True, stdin=subprocess.DEVNULL)
        os.chmod(clip, 0o644)
        port = fixtures.free_port()
        vlc = subprocess.Popen(["runuser", "-u", "nobody", "--", "cvlc", "-q", "--loop", clip, "--sout",
                                "#rtp{sdp=rtsp://127.0.0.1:%d/vlc}" % port, "--sout-keep"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=out_dir)
        try:
            deadline = time.time() + 30
            while True:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    if time.time() > deadline:
                        self.fail("VLC did not listen")
                    time.sleep(0.2)
            # VLC's RTSP server answers DESCRIBE with 500 until its stream is
            # ready: wait for a 200 before the case runs.
            deadline = time.time() + 10
            while describe_status(port, "/vlc") != 200:
                if time.time() > deadline:
                    self.fail("VLC's RTSP server did not answer DESCRIBE with 200 within 10 s")
                time.sleep(0.2)
            # VLC's RTP output serves UDP only (TCP is answered with 461).
            rc, out = run("rtsp://127.0.0.1:%d/vlc" % port, "--udp")
            self.assertEqual(rc, 0, out)
            self.assertIn("control=rtsp://127.0.0.1:%d/vlc/trackID=0" % port, out)
            self.assertIn("setup video code=200 result=0", out)
            self.assertIn("play result=0 code=200", out)
        finally:
            vlc.terminate()
            vlc.wait(timeout=10)
            for f in os.listdir(out_dir):
                os.unlink(os.path.join(out_dir, f))
            os.rmdir(out_dir)


if __name__ == "__main__":
    CLIENT = sys.argv.pop(1)
    unittest.main()
