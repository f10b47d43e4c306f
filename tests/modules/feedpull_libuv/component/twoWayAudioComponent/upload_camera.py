"""An upload camera for the two-way-audio tests: it answers the probe
"GET /" with 200, or with 401 and a Basic or a Digest challenge (qop "auth"
or "auth,auth-int") until the request carries credentials it checks with
its own MD5, and records the headers and the body of every PUT or POST
upload. Everything on 127.0.0.1, port 0.

    cam = UploadCamera(auth="digest", user="u", password="p")
    cam.port, cam.requests (method, path, headers, auth_ok), cam.uploads[-1].body
    cam.close()

probe_body: the probe answer's body (None: the head alone, and the
connection is closed after hold seconds; b"": the head alone, then, after
hold seconds, eight more bytes). close_after: the camera closes an upload
once it has this many body bytes.
"""
import base64
import hashlib
import re
import time

from tcp_fixture import TcpFixture

REALM, NONCE = "cam realm", "5c3b1e0a7f"


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def digest_params(value):
    """name -> value of a Digest Authorization value (quoted or bare)."""
    return {m.group(1).lower(): m.group(2) if m.group(2) is not None else m.group(3)
            for m in re.finditer(r'(\w+)\s*=\s*(?:"([^"]*)"|([^\s,]*))', value)}


class Upload:
    def __init__(self, method, path, headers, auth_ok):
        self.method, self.path, self.headers, self.auth_ok = method, path, headers, auth_ok
        self.body = b""
        self.closed = False


class UploadCamera(TcpFixture):
    def __init__(self, auth="none", user="admin", password="secret", qop="auth", probe_body=b"<html>camera</html>",
                 hold=0.0, close_after=None):
        self.auth, self.user, self.password, self.qop = auth, user, password, qop
        self.probe_body, self.hold, self.close_after = probe_body, hold, close_after
        self.requests = []  # (method, path, headers, auth_ok)
        self.uploads = []
        super().__init__()

    def challenge(self):
        if self.auth == "basic":
            return 'WWW-Authenticate: Basic realm="%s"\r\n' % REALM
        return 'WWW-Authenticate: Digest realm="%s", nonce="%s", qop="%s", algorithm=MD5\r\n' % (REALM, NONCE, self.qop)

    def check(self, method, headers):
        """Whether the request's credentials are right (True without authentication)."""
        value = headers.get("authorization", "")
        if self.auth == "none":
            return True
        if self.auth == "basic":
            want = base64.b64encode(("%s:%s" % (self.user, self.password)).encode()).decode()
            return value == "Basic " + want
        if not value.startswith("Digest "):
            return False
        p = digest_params(value[7:])
        if p.get("username") != self.user or p.get("realm") != REALM or p.get("nonce") != NONCE:
            return False
        if "auth" not in self.qop.split(",") or p.get("qop") != "auth" or not re.fullmatch(r"[0-9a-f]{8}", p.get("nc", "")):
            return False
        ha1 = md5("%s:%s:%s" % (self.user, REALM, self.password))
        ha2 = md5("%s:%s" % (method, p.get("uri", "")))
        return p.get("response") == md5("%s:%s:%s:%s:%s:%s" % (ha1, NONCE, p["nc"], p.get("cnonce", ""), "auth", ha2))

    def serve(self, c):
        got = self.read_head(c)
        if got is None:
            return
        head, rest = got
        lines = head.decode(errors="replace").split("\r\n")[:-2]
        method, path = lines[0].split(" ")[:2]
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        headers[""] = head.decode(errors="replace")
        ok = self.check(method, headers)
        with self.lock:
            self.requests.append((method, path, headers, ok))
        if method == "GET":
            self._answer(c, ok)
        else:
            self._receive(c, Upload(method, path, headers, ok), rest)

    def _answer(self, c, ok):
        if not ok:
            c.sendall(("HTTP/1.1 401 Unauthorized\r\n%sContent-Length: 15\r\n\r\nUnauthorized!!!"
                       % self.challenge()).encode())
            return
        if self.probe_body:
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(self.probe_body) + self.probe_body)
            return
        c.sendall(b"HTTP/1.1 200 OK\r\n\r\n")
        time.sleep(self.hold)
        if self.probe_body is not None:
            c.sendall(b"12345678")
            time.sleep(5)

    def _receive(self, c, up, rest):
        with self.lock:
            self.uploads.append(up)
            up.body += rest
        while self.running:
            if self.close_after is not None and len(up.body) >= self.close_after:
                break
            chunk = c.recv(65536)
            if not chunk:
                break
            with self.lock:
                up.body += chunk
        up.closed = True
