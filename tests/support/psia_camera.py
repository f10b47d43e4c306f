"""A scripted PSIA camera for tests: raw TCP on a free port of 127.0.0.1.

It is not http.server: the clients under test end their lines with bare
line feeds and some vendor forms send more body bytes than their
Content-Length, so requests are read byte for byte and every connection's
bytes are kept exactly as they came.

    with PsiaCamera(user="admin", password="secret") as cam:
        cam.port
        cam.route("PUT", "/PSIA/PTZ/channels/0/continuous",
                  status={"requestURL": "/PTZ/channels/0/other"})
        cam.route("GET", "/PSIA/Custom/Brevantis/PTZ/channels/0/autoMode",
                  document="<?xml ...?><PTZAutoMode>...</PTZAutoMode>")
        cam.route("*", "/raw", raw=b"...", auth="none", mode="keep_open")
        ... run the code under test ...
        conn, = cam.wait_connections(1)     # conn.data: the exact bytes
        conn.request.method, .path, .headers, .body

A path without a route gets a PSIA status document naming the request's
path (without "/PSIA" and the query) with statusString "OK", as a camera
confirms a request. A route answers with one of:
    status={...}      a ResponseStatus document (requestURL, statusCode,
                      statusString; missing keys as for an unrouted path)
    document="..."    any body (a GET document), 200 OK
    raw=b"..."        these bytes and nothing else
    code=N            the HTTP status of status/document replies
and behaves by mode:
    "reply"           answer, then close (default)
    "late"            answer after delay seconds, then close
    "keep_open"       answer (content_length=False leaves out the
                      Content-Length line), keep the connection open until
                      the client closes it
    "silent"          never answer; keep it open until the client closes
    "close"           close without answering
    "bytes"           send nbytes bytes (an HTTP header without
                      Content-Length, then filler), then close
    "drip"            send one byte every interval seconds until the client
                      closes
A camera configured with on_accept="close" closes every connection as soon
as it is accepted, before reading anything.
Credentials: auth="basic" (default) wants "Authorization: Basic" with the
camera's user and password and answers 401 (no status document) otherwise;
auth="none" takes any request; auth="jvt" wants a JSON body (json.loads)
whose param holds the camera's user and password (username, pwd); a
callable auth(request) -> bool checks its own way. read="pause" reads the
body on to a 0.3 s pause or the close instead of stopping at
Content-Length. content_type="..." sets the Content-Type of document
replies. answer() is the one place replies are made.

Vendor cameras on the same port, for paths without a route of their own:
    /cgi-bin/camctrl.cgi, /cgi-bin/config_application.cgi,
    /cgi-bin/motiondetect.cgi   AFREEY CGIs: Basic, answer "OK" (text/plain)
    /cgi-bin/setmotion.cgi      the same, read="pause": its body is one line
                                feed plus the form, one byte longer than
                                its Content-Length
    /goform/frmMotionDetParaV2  JVT: auth="jvt", answers {"result":0}

GET documents of the maker's custom resources in several shapes:
automode_document(values, omit, autopan) and objtrack_document(values,
masks, omit, limit_range, autotrack, pretty); as route keywords (also over
the command line) "automode": {...} and "objtrack": {...} with the same
arguments.

As a program (for tests in other languages):

    psia_camera.py [--user U] [--password P]

prints one JSON line {"port": N} and then reads one JSON command per line
on standard input, answering each with one JSON line:
    {"op": "route", "method": M, "path": P, ...route keywords...}
        (raw as text, bytes 0-255, or raw_b64)
    {"op": "config", "user": U, "password": P, "on_accept": "serve"|"close"}
    {"op": "clear"}                     routes and recorded connections
    {"op": "connections", "count": N, "timeout": S}
        waits (at most S seconds) until N connections are finished and
        answers {"ok": all there, "connections": [{"data": base64 bytes,
        "done", "auth_ok", "method", "path"}, ...]}
It ends when its standard input closes.

/usr/bin/python3, standard library only.
"""

import base64
import json
import socket
import sys
import threading
import time
from xml.sax.saxutils import escape

PSIA_NS = "urn:psialliance-org"
PAUSE_SECONDS = 0.3
# What one request may hold before the camera stops reading it.
MAX_REQUEST_BYTES = 1 << 20


class Request:
    def __init__(self):
        self.method = ""
        self.target = ""
        self.path = ""
        self.version = ""
        self.headers = {}  # lower-case name -> value
        self.header_lines = []  # the lines as sent, without line ends
        self.body = b""

    def header(self, name, default=None):
        return self.headers.get(name.lower(), default)


class Connection:
    def __init__(self, cid):
        self.id = cid
        self.data = bytearray()
        self.request = None
        self.auth_ok = None
        self.done = False


class Route:
    def __init__(self, status=None, document=None, raw=None, code=200, mode="reply", delay=0.0,
                 content_length=True, nbytes=0, interval=0.5, auth="basic", read="length",
                 content_type="application/xml", automode=None, objtrack=None):
        self.status = status
        if automode is not None:
            document = automode_document(**automode)
        if objtrack is not None:
            document = objtrack_document(**objtrack)
        self.document = document
        self.content_type = content_type
        self.raw = raw.encode("latin-1") if isinstance(raw, str) else raw
        self.code = code
        self.mode = mode
        self.delay = delay
        self.content_length = content_length
        self.nbytes = nbytes
        self.interval = interval
        self.auth = auth
        self.read = read


REASONS = {200: "OK", 400: "Bad Request", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found",
           500: "Internal Server Error"}


def status_document(request_url, status_string="OK", status_code=1):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<ResponseStatus version="1.0" xmlns="%s">\n'
            "<requestURL>%s</requestURL>\n"
            "<statusCode>%d</statusCode>\n"
            "<statusString>%s</statusString>\n"
            "</ResponseStatus>\n" % (PSIA_NS, escape(request_url), status_code, escape(status_string)))


def _element(name, value):
    return "<%s>%s</%s>" % (name, escape(str(value)), name)


AUTOPAN_FIELDS = (("endlessMode", "on"), ("speed", 5), ("dwellTimeL", 3), ("dwellTimeR", 4))
AUTOMODE_TEXTS = (("autoResume", "off"), ("resumeTo", "preset"), ("powerUpFunc", "none"), ("autoFlip", "on"))


def automode_document(values=None, omit=(), autopan=True):
    """An auto-pan parameter document: AutoPan (unless autopan is false)
    and the four texts, values by element name, omit leaves elements out."""
    v = dict(AUTOPAN_FIELDS + AUTOMODE_TEXTS)
    v.update(values or {})
    pan = "".join(_element(k, v[k]) for k, _ in AUTOPAN_FIELDS if k not in omit)
    texts = "".join(_element(k, v[k]) for k, _ in AUTOMODE_TEXTS if k not in omit)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<PTZAutoMode version="1.0" xmlns="%s">%s%s</PTZAutoMode>\n'
            % (PSIA_NS, "<AutoPan>%s</AutoPan>" % pan if autopan else "", texts))


OBJTRACK_FIELDS = (("start", "true"), ("startDirection", "left"), ("limit", "true"), ("positionMask", "true"),
                   ("schedule", "false"), ("zoomMode", "auto"), ("duration", 30), ("lostMode", "zoomout"),
                   ("lostResume", 5), ("cmdResume", 10), ("sensitivity", "high"), ("objMaxWidth", 200),
                   ("objMaxHeight", 150), ("objMinWidth", 20), ("objMinHeight", 10), ("frame", "true"))
OBJTRACK_LIMITS = (("panLimit", "90"), ("tiltLimit", "45"))


def objtrack_document(values=None, masks=((1, "on"), (2, "off")), omit=(), limit_range=True, autotrack=True,
                      pretty=False):
    """An auto-tracking settings document in the camera's element order:
    masks as (id, status) pairs (an id of None leaves its element out),
    omit leaves elements out, pretty puts line breaks between elements."""
    v = dict(OBJTRACK_FIELDS + OBJTRACK_LIMITS)
    v.update(values or {})
    sep = "\n" if pretty else ""
    parts = []
    for k, _ in OBJTRACK_FIELDS:
        if k == "positionMask" and limit_range:
            parts.append("<LimitRange>%s</LimitRange>" % "".join(
                _element(n, v[n]) for n, _ in OBJTRACK_LIMITS if n not in omit))
        if k == "schedule":
            items = []
            for mid, status in masks:
                inner = (_element("id", mid) if mid is not None else "") + (
                    _element("status", status) if status is not None else "")
                items.append("<MaskInfo>%s</MaskInfo>" % inner)
            parts.append("<MaskInfoList>%s%s%s</MaskInfoList>" % (sep, sep.join(items), sep))
        if k not in omit:
            parts.append(_element(k, v[k]))
    track = "<AutoTrack>%s%s%s</AutoTrack>" % (sep, sep.join(parts), sep) if autotrack else ""
    return '<?xml version="1.0" encoding="UTF-8"?>\n<PTZObjTrack version="1.0" xmlns="%s">%s</PTZObjTrack>\n' % (
        PSIA_NS, track)


def jvt_credentials_ok(req, user, password):
    """The JVT document's own credentials: the body is JSON and its param
    names the camera's user and password."""
    try:
        doc = json.loads(req.body.decode("utf-8"))
        param = doc["param"]
        return param["username"] == user and param["pwd"] == password
    except (ValueError, KeyError, TypeError, UnicodeDecodeError):
        return False


def _vendor_routes():
    afreey = dict(document="OK", content_type="text/plain")
    return {
        "/cgi-bin/camctrl.cgi": Route(**afreey),
        "/cgi-bin/config_application.cgi": Route(**afreey),
        "/cgi-bin/motiondetect.cgi": Route(**afreey),
        "/cgi-bin/setmotion.cgi": Route(read="pause", **afreey),
        "/goform/frmMotionDetParaV2": Route(document='{"result":0}', content_type="application/json", auth="jvt"),
    }


def psia_path(path):
    """The requestURL a camera reports for a request path."""
    return path[len("/PSIA"):] if path.startswith("/PSIA") else path


class PsiaCamera:
    def __init__(self, user="admin", password="secret", host="127.0.0.1", port=0):
        self.user = user
        self.password = password
        self.on_accept = "serve"
        self._lock = threading.Condition()
        self._routes = {}
        self._conns = []
        self._socks = set()
        self._stopping = False
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # port: 0 takes a free one; a fixed port only inside a namespace of the test's own.
        self._listener.bind((host, port))
        self._listener.listen(64)
        self.port = self._listener.getsockname()[1]
        self._thread = threading.Thread(target=self._accept_loop, daemon=True)
        self._thread.start()

    # ---- control ----

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        with self._lock:
            self._stopping = True
            socks = list(self._socks)
        for s in socks:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        try:
            self._listener.close()
        except OSError:
            pass

    def route(self, method, path, **kw):
        with self._lock:
            self._routes[(method, path)] = Route(**kw)

    def clear(self):
        with self._lock:
            self._routes.clear()
            self._conns = []

    def connections(self):
        with self._lock:
            return list(self._conns)

    def wait_connections(self, count, timeout=10.0):
        """The recorded connections once count of them are finished (or the
        timeout passed: then fewer are finished)."""
        end = time.monotonic() + timeout
        with self._lock:
            while sum(1 for c in self._conns if c.done) < count:
                left = end - time.monotonic()
                if left <= 0:
                    break
                self._lock.wait(left)
            return list(self._conns)

    # ---- serving ----

    def _accept_loop(self):
        while True:
            try:
                sock, _ = self._listener.accept()
            except OSError:
                return
            with self._lock:
                if self._stopping:
                    sock.close()
                    return
                conn = Connection(len(self._conns))
                self._conns.append(conn)
                self._socks.add(sock)
            threading.Thread(target=self._serve, args=(sock, conn), daemon=True).start()

    def _finish(self, sock, conn):
        try:
            sock.close()
        except OSError:
            pass
        with self._lock:
            self._socks.discard(sock)
            conn.done = True
            self._lock.notify_all()

    def _recv(self, sock, conn, timeout=None):
        sock.settimeout(timeout)
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            return None
        except OSError:
            return b""
        with self._lock:
            conn.data += chunk
        return chunk

    def _serve(self, sock, conn):
        try:
            if self.on_accept == "close":
                return
            req = self._read_request(sock, conn)
            if req is None:
                return
            route = self._find_route(req)
            self._read_body(sock, conn, req, route)
            conn.request = req
            conn.auth_ok = self.check_auth(req, route)
            self.answer(sock, conn, req, route)
        finally:
            self._finish(sock, conn)

    def _read_request(self, sock, conn):
        """Reads up to the empty line ending the header block."""
        while True:
            data = bytes(conn.data)
            end = -1
            for sep in (b"\r\n\r\n", b"\n\n"):
                at = data.find(sep)
                if at >= 0 and (end < 0 or at + len(sep) < end):
                    end = at + len(sep)
            if end >= 0:
                break
            if len(data) > MAX_REQUEST_BYTES or not self._recv(sock, conn):
                return None
        req = Request()
        head = data[:end].decode("latin-1")
        lines = head.split("\n")
        lines = [ln[:-1] if ln.endswith("\r") else ln for ln in lines]
        parts = lines[0].split(" ")
        if len(parts) == 3:
            req.method, req.target, req.version = parts
        req.path = req.target.split("?", 1)[0]
        for ln in lines[1:]:
            if not ln:
                continue
            req.header_lines.append(ln)
            name, _, value = ln.partition(":")
            req.headers[name.strip().lower()] = value.strip()
        req.body = data[end:]
        req._body_start = end
        return req

    def _read_body(self, sock, conn, req, route):
        try:
            length = int(req.header("Content-Length", "0"))
        except ValueError:
            length = 0
        while len(conn.data) - req._body_start < length and len(conn.data) < MAX_REQUEST_BYTES:
            if not self._recv(sock, conn):
                break
        if route.read == "pause":
            while len(conn.data) < MAX_REQUEST_BYTES:
                chunk = self._recv(sock, conn, PAUSE_SECONDS)
                if not chunk:
                    break
        req.body = bytes(conn.data[req._body_start:])

    def _find_route(self, req):
        with self._lock:
            for key in ((req.method, req.target), (req.method, req.path), ("*", req.target), ("*", req.path)):
                if key in self._routes:
                    return self._routes[key]
        return _vendor_routes().get(req.path, Route())

    def check_auth(self, req, route):
        if route.auth == "none":
            return True
        if route.auth == "jvt":
            return jvt_credentials_ok(req, self.user, self.password)
        if callable(route.auth):
            return bool(route.auth(req))
        value = req.header("Authorization", "")
        scheme, _, token = value.partition(" ")
        if scheme != "Basic":
            return False
        try:
            given = base64.b64decode(token.strip(), validate=True).decode("latin-1")
        except ValueError:
            return False
        return given == "%s:%s" % (self.user, self.password)

    # ---- replies ----

    @staticmethod
    def http_reply(code, body, content_type="application/xml", content_length=True, keep_alive=False):
        if isinstance(body, str):
            body = body.encode("utf-8")
        head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\n" % (code, REASONS.get(code, "Status"), content_type)
        if content_length:
            head += "Content-Length: %d\r\n" % len(body)
        head += "Connection: %s\r\n\r\n" % ("keep-alive" if keep_alive else "close")
        return head.encode("latin-1") + body

    def reply_bytes(self, conn, req, route):
        keep = route.mode == "keep_open"
        if not conn.auth_ok:
            return self.http_reply(401, "<html><head><title>401 Unauthorized</title></head>"
                                   "<body>401 Unauthorized</body></html>", "text/html")
        if route.raw is not None:
            return route.raw
        if route.document is not None:
            return self.http_reply(route.code, route.document, route.content_type,
                                   content_length=route.content_length, keep_alive=keep)
        st = route.status or {}
        doc = status_document(st.get("requestURL", psia_path(req.path)), st.get("statusString", "OK"),
                              st.get("statusCode", 1))
        return self.http_reply(route.code, doc, content_length=route.content_length, keep_alive=keep)

    def _send(self, sock, data):
        try:
            sock.sendall(data)
            return True
        except OSError:
            return False

    def _drain(self, sock, conn):
        """Keeps what the client still sends, until it closes."""
        while self._recv(sock, conn):
            pass

    def answer(self, sock, conn, req, route):
        mode = route.mode
        if mode == "close":
            return
        if mode == "silent":
            self._drain(sock, conn)
            return
        if mode == "bytes":
            head = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n"
            data = (head + b"x" * max(0, route.nbytes - len(head)))[:route.nbytes]
            self._send(sock, data)
            self._pick_up(sock, conn)
            return
        if mode == "late":
            time.sleep(route.delay)
        data = self.reply_bytes(conn, req, route)
        if mode == "drip":
            for i in range(len(data) if route.raw is not None else 1 << 30):
                byte = data[i:i + 1] if route.raw is not None else b"x"
                if not self._send(sock, byte):
                    return
                chunk = self._recv(sock, conn, route.interval)
                if chunk == b"":
                    return
            return
        if not self._send(sock, data):
            return
        if mode == "keep_open":
            self._drain(sock, conn)
            return
        self._pick_up(sock, conn)

    def _pick_up(self, sock, conn):
        """Keeps bytes already sent after the request (a form longer than
        its Content-Length) before closing."""
        while self._recv(sock, conn, 0.05):
            pass


def _serve_commands(cam):
    print(json.dumps({"port": cam.port}), flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            cmd = json.loads(line)
            op = cmd.pop("op")
            out = {"ok": True}
            if op == "route":
                method, path = cmd.pop("method"), cmd.pop("path")
                if "raw_b64" in cmd:
                    cmd["raw"] = base64.b64decode(cmd.pop("raw_b64"))
                cam.route(method, path, **cmd)
            elif op == "config":
                cam.user = cmd.get("user", cam.user)
                cam.password = cmd.get("password", cam.password)
                cam.on_accept = cmd.get("on_accept", cam.on_accept)
            elif op == "clear":
                cam.clear()
            elif op == "connections":
                count = cmd.get("count", 0)
                conns = cam.wait_connections(count, cmd.get("timeout", 10.0))
                out["ok"] = sum(1 for c in conns if c.done) >= count
                out["connections"] = [{
                    "data": base64.b64encode(bytes(c.data)).decode("ascii"),
                    "done": c.done,
                    "auth_ok": c.auth_ok,
                    "method": c.request.method if c.request else "",
                    "path": c.request.path if c.request else "",
                } for c in conns]
            else:
                out = {"ok": False, "error": "unknown op %s" % op}
        except (ValueError, KeyError, TypeError) as e:
            out = {"ok": False, "error": str(e)}
        print(json.dumps(out), flush=True)


def main(argv):
    import argparse
    ap = argparse.ArgumentParser(description="scripted PSIA camera")
    ap.add_argument("--user", default="admin")
    ap.add_argument("--password", default="secret")
    args = ap.parse_args(argv)
    cam = PsiaCamera(user=args.user, password=args.password)
    try:
        _serve_commands(cam)
    finally:
        cam.close()


if __name__ == "__main__":
    main(sys.argv[1:])
