"""A scripted RTSP camera for what gst-rtsp-server cannot be made to do:
replies cut into small pieces, bodies on 401, chosen challenge orders,
silence, stray RTSP messages between interleaved packets, a stream that stops,
datagrams from a second address, refused SETUP and PLAY, a login checked on
every request (keep-alives included) and a nonce that changes on a keep-alive. It streams a real H.264 clip (made by
ffmpeg once per process) as single NAL unit and FU-A packets, with PCMU
audio, over UDP or interleaved on the RTSP connection.

    cam = FakeCamera(auth="digest", split=3)
    cam.url; cam.requests (texts received); cam.rtcp (reports received)
    cam.checks ((method, login accepted) of every request a login camera saw)
    cam.stop()
"""
import base64
import hashlib
import os
import re
import socket
import struct
import subprocess
import tempfile
import threading
import time

USER = "camuser"
PASSWORD = "s3cr:t pw"
REALM = "FakeCam"
NONCE = "0123456789abcdef"

_clip = None


def h264_clip():
    """NAL units (without start codes) of a 2-second 176x144 H.264 clip at 10 fps."""
    global _clip
    if _clip is None:
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "clip.h264")
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=176x144:rate=10",
                            "-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-bf", "0",
                            "-f", "h264", path], check=True, timeout=60)
            with open(path, "rb") as f:
                data = f.read()
        starts = [m.end() for m in re.finditer(b"\x00\x00\x01", data)]
        nals = []
        for k, p in enumerate(starts):
            end = starts[k + 1] - 3 if k + 1 < len(starts) else len(data)
            nal = data[p:end]
            while nal.endswith(b"\x00"):
                nal = nal[:-1]
            nals.append(nal)
        _clip = nals
    return _clip


def rtp(pt, seq, ts, ssrc, payload, marker=0):
    return struct.pack("!BBHII", 0x80, (marker << 7) | pt, seq & 0xFFFF, ts & 0xFFFFFFFF, ssrc) + payload


def h264_packets(nal, mtu=1000):
    if len(nal) <= mtu:
        return [nal]
    out = []
    head, body = nal[0], nal[1:]
    for i in range(0, len(body), mtu):
        start = 0x80 if i == 0 else 0
        end = 0x40 if i + mtu >= len(body) else 0
        out.append(bytes([(head & 0xE0) | 28, start | end | (head & 0x1F)]) + body[i:i + mtu])
    return out


def sdp_text(port, audio=True):
    nals = h264_clip()
    sps = next(n for n in nals if n[0] & 0x1F == 7)
    pps = next(n for n in nals if n[0] & 0x1F == 8)
    sprop = base64.b64encode(sps).decode() + "," + base64.b64encode(pps).decode()
    text = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Fake\r\nt=0 0\r\na=control:*\r\n"
            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=framerate:10\r\n"
            "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=%s\r\na=control:track1\r\n" % sprop)
    if audio:
        text += "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:track2\r\n"
    return text


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Conn:
    def __init__(self, cam, sock, peer):
        self.cam, self.sock, self.peer = cam, sock, peer
        self.lock = threading.Lock()
        self.transports = {}  # track -> ("tcp", rtp_channel) or ("udp", rtp_port, rtcp_port)
        self.session = "F4K3S3SS10N"
        self.playing = threading.Event()
        self.closed = False

    def send(self, data, split=False):
        with self.lock:
            if self.closed:
                return
            try:
                if split and self.cam.split:
                    for i in range(0, len(data), self.cam.split):
                        self.sock.sendall(data[i:i + self.cam.split])
                        time.sleep(0.002)
                else:
                    self.sock.sendall(data)
            except OSError:
                self.closed = True

    def close(self):
        with self.lock:
            self.closed = True
            try:
                self.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def reply(self, cseq, code=200, reason="OK", headers=(), body=b""):
        lines = ["RTSP/1.0 %d %s" % (code, reason), "CSeq: %s" % cseq]
        lines += list(headers)
        if body:
            lines.append("Content-Length: %d" % len(body))
        self.send(("\r\n".join(lines) + "\r\n\r\n").encode() + body, split=True)


class FakeCamera:
    def __init__(self, auth=None, split=0, silent=False, challenge_body=b"", challenges=None, audio=True,
                 describe_always_401=False, stop_after=None, inject=None, foreign=False, public_get_parameter=True,
                 seconds=2.0, loop_clip=False, setup_answers=None, play_answer=None, play_delay=0.0, strict=False,
                 new_nonce=None):
        self.auth, self.split, self.silent = auth, split, silent
        self.setup_answers = setup_answers or {}  # track -> (status line, header lines): SETUP refused
        self.play_answer = play_answer            # (status line, header lines): PLAY refused
        self.play_delay = play_delay              # seconds before the PLAY answer
        # strict: the login is checked on every request, keep-alives too, and
        # a refused keep-alive ends the session (its time-out, made short).
        self.strict = strict
        if strict:
            self.auth_options = True
        self.new_nonce = new_nonce                # the first keep-alive is refused as stale with this nonce
        self.nonce = NONCE
        self.checks = []
        self.challenge_body = challenge_body
        self.challenges = challenges
        self.audio = audio
        self.describe_always_401 = describe_always_401
        self.stop_after = stop_after      # RTP packets sent before the camera goes quiet
        self.inject = inject or {}        # packet index -> raw bytes put between interleaved packets
        self.foreign = foreign            # also send every UDP packet from 127.0.0.2
        self.public_get_parameter = public_get_parameter
        self.seconds, self.loop_clip = seconds, loop_clip
        self.requests = []
        self.rtcp = []                    # (how, channel or port, bytes)
        self.sent_video = []              # NAL units sent, in order
        self.sent_audio = 0
        self.streams_done = 0             # sessions whose clip went out to the end
        self.connections = []
        self.cond = threading.Condition()
        self.running = True
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.url = "rtsp://127.0.0.1:%d/live/ch0" % self.port
        self.udp = []
        for _ in range(2):  # video and audio server ports: RTP, RTCP
            pair = []
            for _ in range(2):
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                s.bind(("127.0.0.1", 0))
                s.settimeout(0.2)
                pair.append(s)
            self.udp.append(pair)
        # Group traffic leaves from the loopback address, as the namespace
        # runner routes groups over the loopback device.
        self.mcast = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.mcast.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        self.mcast.bind(("127.0.0.1", 0))
        self.wrong = None
        if foreign:
            self.wrong = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.wrong.bind(("127.0.0.2", 0))
        self.threads = [threading.Thread(target=self._accept, daemon=True)]
        for pair in self.udp:
            self.threads.append(threading.Thread(target=self._udp_rtcp, args=(pair[1],), daemon=True))
        for t in self.threads:
            t.start()
        h264_clip()

    # ---- RTSP ----

    def _accept(self):
        while self.running:
            try:
                s, peer = self.listener.accept()
            except OSError:
                return
            c = Conn(self, s, peer)
            with self.cond:
                self.connections.append(c)
                self.cond.notify_all()
            threading.Thread(target=self._serve, args=(c,), daemon=True).start()

    def _udp_rtcp(self, sock):
        while self.running:
            try:
                data, addr = sock.recvfrom(2048)
            except socket.timeout:
                continue
            except OSError:
                return
            with self.cond:
                self.rtcp.append(("udp", sock.getsockname()[1], data))
                self.cond.notify_all()

    def _serve(self, c):
        buf = b""
        while self.running:
            try:
                chunk = c.sock.recv(65536)
            except OSError:
                break
            if not chunk:
                break
            buf += chunk
            while True:
                if buf.startswith(b"$"):
                    if len(buf) < 4:
                        break
                    n = struct.unpack("!H", buf[2:4])[0]
                    if len(buf) < 4 + n:
                        break
                    with self.cond:
                        self.rtcp.append(("tcp", buf[1], buf[4:4 + n]))
                        self.cond.notify_all()
                    buf = buf[4 + n:]
                    continue
                end = buf.find(b"\r\n\r\n")
                if end < 0:
                    break
                head, buf = buf[:end + 4].decode(errors="replace"), buf[end + 4:]
                with self.cond:
                    self.requests.append(head)
                    self.cond.notify_all()
                if not self.silent:
                    self._handle(c, head)
        c.closed = True
        c.playing.set()

    def _authorized(self, head, method):
        if not self.auth:
            return True
        ok = self._check_login(head, method)
        with self.cond:
            self.checks.append((method, ok))
            self.cond.notify_all()
        return ok

    def _check_login(self, head, method):
        m = re.search(r"^Authorization: (\w+) (.*)$", head, re.M)
        if not m:
            return False
        kind, value = m.group(1), m.group(2).strip()
        if kind == "Basic":
            return base64.b64decode(value).decode() == "%s:%s" % (USER, PASSWORD)
        fields = dict(re.findall(r'(\w+)="([^"]*)"', value))
        ha1 = hashlib.md5(("%s:%s:%s" % (USER, REALM, PASSWORD)).encode()).hexdigest()
        ha2 = hashlib.md5(("%s:%s" % (method, fields.get("uri", ""))).encode()).hexdigest()
        want = hashlib.md5(("%s:%s:%s" % (ha1, self.nonce, ha2)).encode()).hexdigest()
        return kind == "Digest" and fields.get("response") == want and fields.get("username") == USER

    def _challenge(self, c, cseq, stale=False):
        lines = self.challenges
        if lines is None or stale:
            lines = ['WWW-Authenticate: Digest realm="%s", nonce="%s"%s' % (REALM, self.nonce, ", stale=TRUE" * stale)] \
                if self.auth == "digest" else ['WWW-Authenticate: Basic realm="%s"' % REALM]
        c.reply(cseq, 401, "Unauthorized", lines, self.challenge_body)

    def _handle(self, c, head):
        method = head.split(" ", 1)[0]
        cseq = (re.search(r"^CSeq: *(\d+)", head, re.M) or re.search("()", "")).group(1)
        if method == "OPTIONS":
            if self.auth and not self._authorized(head, method) and self.auth_options:
                return self._challenge(c, cseq)
            pub = "OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN" + (", GET_PARAMETER" if self.public_get_parameter else "")
            return c.reply(cseq, headers=["Public: " + pub])
        if method == "DESCRIBE":
            if self.describe_always_401 or (self.auth and not self._authorized(head, method)):
                return self._challenge(c, cseq)
            body = sdp_text(self.port, self.audio).encode()
            return c.reply(cseq, headers=["Content-Type: application/sdp", "Content-Base: %s/" % self.url], body=body)
        if method == "SETUP":
            if self.auth and not self._authorized(head, method):
                return self._challenge(c, cseq)
            track = 1 if "track1" in head.split("\r\n")[0] else 2
            if track in self.setup_answers:
                status, lines = self.setup_answers[track]
                code, reason = status.split(" ", 1)
                return c.reply(cseq, int(code), reason, lines)
            t = re.search(r"^Transport: (.*)$", head, re.M).group(1).strip()
            k = track - 1
            if "multicast" in t:
                port = free_udp_port()
                group = "239.255.42.%d" % (10 + track)
                c.transports[track] = ("mcast", group, port)
                transport = "RTP/AVP;multicast;destination=%s;ttl=1;port=%d-%d" % (group, port, port + 1)
            elif "interleaved=" in t:
                ch = int(re.search(r"interleaved=(\d+)", t).group(1))
                c.transports[track] = ("tcp", ch)
                transport = "RTP/AVP/TCP;unicast;interleaved=%d-%d" % (ch, ch + 1)
            else:
                a, b = map(int, re.search(r"client_port=(\d+)-(\d+)", t).groups())
                c.transports[track] = ("udp", a, b)
                transport = "RTP/AVP;unicast;client_port=%d-%d;server_port=%d-%d" % (
                    a, b, self.udp[k][0].getsockname()[1], self.udp[k][1].getsockname()[1])
            return c.reply(cseq, headers=["Transport: " + transport, "Session: %s;timeout=60" % c.session])
        if method == "PLAY":
            if self.auth and not self._authorized(head, method):
                return self._challenge(c, cseq)
            if self.play_delay:
                time.sleep(self.play_delay)
            if self.play_answer:
                status, lines = self.play_answer
                code, reason = status.split(" ", 1)
                return c.reply(cseq, int(code), reason, lines)
            c.reply(cseq, headers=["Session: " + c.session, "Range: npt=0.000-"])
            threading.Thread(target=self._stream, args=(c,), daemon=True).start()
            return
        if method == "GET_PARAMETER":
            if self.strict:
                ok = self._authorized(head, method)
                if ok and self.new_nonce:
                    # The nonce has run out: the client is to sign with the new one.
                    self.nonce, self.new_nonce = self.new_nonce, None
                    return self._challenge(c, cseq, stale=True)
                if not ok:
                    self._challenge(c, cseq)
                    c.close()
                    return
            return c.reply(cseq, headers=["Session: " + c.session])
        c.reply(cseq, 501, "Not Implemented")

    auth_options = False  # cameras commonly challenge DESCRIBE first

    # ---- media ----

    def _send_media(self, c, track, pkt):
        tr = c.transports.get(track)
        if not tr:
            return
        if tr[0] == "tcp":
            c.send(b"$" + bytes([tr[1]]) + struct.pack("!H", len(pkt)) + pkt)
        elif tr[0] == "mcast":
            self.mcast.sendto(pkt, (tr[1], tr[2]))
        else:
            self.udp[track - 1][0].sendto(pkt, (c.peer[0], tr[1]))
            if self.wrong:
                # The same packet, but with a payload the test can tell apart.
                self.wrong.sendto(pkt[:12] + b"\x61" + b"WRONG" * 8, (c.peer[0], tr[1]))

    def _stream(self, c):
        if self._stream_clip(c):
            with self.cond:
                self.streams_done += 1
                self.cond.notify_all()

    def _stream_clip(self, c):
        """Sends the clip (looped for ever with loop_clip); True once it went out to the end."""
        nals = h264_clip()
        seq_v, seq_a, ts_v, ts_a = 1000, 2000, 90000, 8000
        sent = 0
        start = time.monotonic()
        frame = 0
        i = 0
        while self.running and not c.closed:
            if time.monotonic() - start > self.seconds and not self.loop_clip:
                break
            if i >= len(nals):
                if not self.loop_clip:
                    break
                i = 0
            nal = nals[i]
            i += 1
            packets = h264_packets(nal)
            for k, p in enumerate(packets):
                if self.stop_after is not None and sent >= self.stop_after:
                    return False
                if sent in self.inject and c.transports.get(1, ("",))[0] == "tcp":
                    c.send(self.inject[sent])
                self._send_media(c, 1, rtp(96, seq_v, ts_v, 0x11111111, p, marker=int(k == len(packets) - 1)))
                seq_v += 1
                sent += 1
            with self.cond:
                self.sent_video.append(nal)
                self.cond.notify_all()
            if nal[0] & 0x1F in (1, 5):
                frame += 1
                ts_v += 9000
                if self.audio and 2 in c.transports:
                    for _ in range(5):
                        self._send_media(c, 2, rtp(0, seq_a, ts_a, 0x22222222, b"\xff" * 160))
                        seq_a += 1
                        ts_a += 160
                        with self.cond:
                            self.sent_audio += 1
                            self.cond.notify_all()
                time.sleep(0.1)
        return self.running and not c.closed

    def sent_slices(self):
        """The slice NAL units (types 1 and 5) sent so far: one frame each for the client."""
        with self.cond:
            return [n for n in self.sent_video if n[0] & 0x1F in (1, 5)]

    def played_clip(self, video):
        """True once a session's clip went out to the end and video frames reached one per slice."""
        return self.streams_done > 0 and video >= len(self.sent_slices())

    def wait_for(self, pred, timeout=20.0):
        deadline = time.monotonic() + timeout
        with self.cond:
            while not pred():
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.cond.wait(left)
            return True

    def stop(self):
        self.running = False
        try:
            self.listener.close()
        except OSError:
            pass
        with self.cond:
            conns = list(self.connections)
        for c in conns:
            c.closed = True
            try:
                c.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            c.sock.close()
        for pair in self.udp:
            for s in pair:
                s.close()
        self.mcast.close()
        if self.wrong:
            self.wrong.close()
