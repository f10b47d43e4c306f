"""The devices a discovery run meets, for namespace B of netns_pair: make
each with NamespacePair.fixture so its sockets live in B.

    wsd = net.fixture(WsDiscoveryResponder, "10.200.0.2", reply=fn)
        A WS-Discovery target on 239.255.255.250:3702 (joined on the
        interface of that address). Every Probe is recorded (wsd.probes)
        as a dict: src, raw, types, to, action, message_id, namespaces
        (the envelope's (prefix, uri) declarations in order) and
        types_ns (the namespace of the Types prefix). fn(probe, index)
        returns what to send back: [(source_address, datagram), ...], or
        triples with a pause in seconds before that datagram (sent in
        order, from a thread); probe_matches() builds a datagram.
    maker = net.fixture(MakerResponder, reply=fn)
        The maker's discovery ports 31501 (cameras) and 9333 (OSTRA
        recorders) on every address of B. Every request is recorded
        (maker.requests): kind "camera" or "ostra", src (address, port),
        dst (the address it was sent to), data. fn(request) returns
        what to send back as the WS-Discovery target's fn does;
        binary_reply(), ostra_reply() and xml_reply() build datagrams.
    brief = net.fixture(DvrBriefServer, "10.200.0.2", steps)
        An HTTP server on a free port of that address answering every
        connection with steps: ("send", bytes), ("sleep", seconds) and,
        at the end, the connection closes unless the last step is
        ("hold", seconds). brief.requests holds each request's bytes.
        brief_reply() builds a reply.
    cap = net.fixture(FrameCapture, "b0")
        Every ARP frame arriving on that interface (cap.frames).

wait_for(cond, timeout) polls a condition with a deadline.
/usr/bin/python3, standard library only.
"""

import base64
import select
import socket
import struct
import threading
import time
import uuid
import xml.etree.ElementTree as ET
from io import BytesIO
from xml.sax.saxutils import escape, quoteattr

from tcp_fixture import TcpFixture

GROUP = "239.255.255.250"
WSD_PORT = 3702
CAMERA_PORT = 31501
OSTRA_PORT = 9333
SOAP12 = "http://www.w3.org/2003/05/soap-envelope"
WSA = "http://schemas.xmlsoap.org/ws/2004/08/addressing"
WSDD = "http://schemas.xmlsoap.org/ws/2005/04/discovery"
IP_PKTINFO = 8
ETH_P_ARP = 0x0806


def wait_for(cond, timeout=10, step=0.02):
    end = time.monotonic() + timeout
    while True:
        v = cond()
        if v or time.monotonic() > end:
            return v
        time.sleep(step)


class _Datagrams:
    """A thread serving UDP sockets; subclasses handle(sock, data, src, dst)."""

    def __init__(self, socks):
        self.socks = socks
        self.lock = threading.Lock()
        self.running = True
        self._thread = threading.Thread(target=self._loop, daemon=True)
        self._thread.start()

    def _loop(self):
        while self.running:
            ready, _, _ = select.select(self.socks, [], [], 0.05)
            for s in ready:
                try:
                    data, anc, _, src = s.recvmsg(65536, 64)
                except OSError:
                    continue
                dst = None
                for level, kind, value in anc:
                    if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
                        dst = socket.inet_ntoa(value[8:12])
                self.handle(s, data, src, dst)

    def answer(self, items, dest):
        """Sends [(source, datagram[, pause_s]), ...] to dest in order, each
        after its pause, from a thread of its own."""
        def go():
            socks = {}
            try:
                for item in items:
                    if len(item) > 2 and item[2]:
                        time.sleep(item[2])
                    s = socks.get(item[0])
                    if s is None:
                        s = socks[item[0]] = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                        s.bind((item[0], 0))
                    s.sendto(item[1], dest)
            finally:
                for s in socks.values():
                    s.close()
        if items:
            threading.Thread(target=go, daemon=True).start()

    def close(self):
        self.running = False
        self._thread.join(2)
        for s in self.socks:
            s.close()


def _udp(port, broadcast=False):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if broadcast:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    s.bind(("0.0.0.0", port))
    return s


# ---- WS-Discovery ----

def probe_matches(address=None, types="dn:NetworkVideoTransmitter", scopes="", xaddrs=None, relates_to="",
                  matches=None, extra_ns="", body=None):
    """A ProbeMatches datagram. matches: a list of dicts with the same keys
    for several ProbeMatch elements (default: one from the arguments);
    body replaces the whole Body content; None leaves an element out."""
    def one(m):
        parts = ["<d:ProbeMatch>"]
        parts.append("<wsa:EndpointReference><wsa:Address>%s</wsa:Address></wsa:EndpointReference>"
                     % escape(m.get("address") or "urn:uuid:%s" % uuid.uuid4()))
        for tag in ("types", "scopes", "xaddrs"):
            v = m.get(tag)
            if v is not None:
                name = {"types": "Types", "scopes": "Scopes", "xaddrs": "XAddrs"}[tag]
                parts.append("<d:%s>%s</d:%s>" % (name, escape(v), name))
        parts.append("<d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch>")
        return "".join(parts)
    if body is None:
        if matches is None:
            matches = [{"address": address, "types": types, "scopes": scopes, "xaddrs": xaddrs}]
        body = "<d:ProbeMatches>%s</d:ProbeMatches>" % "".join(one(m) for m in matches)
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" xmlns:wsa="%s" xmlns:d="%s"'
            ' xmlns:dn="http://www.onvif.org/ver10/network/wsdl" xmlns:tds="http://www.onvif.org/ver10/device/wsdl"%s>'
            '<SOAP-ENV:Header><wsa:MessageID>uuid:%s</wsa:MessageID><wsa:RelatesTo>%s</wsa:RelatesTo>'
            '<wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>'
            '<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>'
            '</SOAP-ENV:Header><SOAP-ENV:Body>%s</SOAP-ENV:Body></SOAP-ENV:Envelope>'
            % (SOAP12, WSA, WSDD, extra_ns, uuid.uuid4(), escape(relates_to), body)).encode()


def parse_probe(raw):
    """The parts of a Probe the tests check."""
    namespaces = []  # the declarations on the envelope, in order
    for event, item in ET.iterparse(BytesIO(raw), events=("start-ns", "start")):
        if event == "start":
            break
        namespaces.append(item)
    root = ET.fromstring(raw)
    header = root.find("{%s}Header" % SOAP12)
    body = root.find("{%s}Body" % SOAP12)
    probe = body.find("{%s}Probe" % WSDD) if body is not None else None

    def text(parent, tag):
        e = parent.find(tag) if parent is not None else None
        return None if e is None else (e.text or "")
    types = text(probe, "{%s}Types" % WSDD)
    prefix = types.split(":", 1)[0] if types and ":" in types else ""
    return {
        "raw": raw,
        "namespaces": namespaces,
        "message_id": text(header, "{%s}MessageID" % WSA),
        "to": text(header, "{%s}To" % WSA),
        "action": text(header, "{%s}Action" % WSA),
        "types": types,
        "types_ns": dict(namespaces).get(prefix),
        "scopes": None if probe is None or probe.find("{%s}Scopes" % WSDD) is None
        else [list(s.attrib.items()) for s in probe.findall("{%s}Scopes" % WSDD)],
        "scopes_text": text(probe, "{%s}Scopes" % WSDD),
    }


class WsDiscoveryResponder(_Datagrams):
    def __init__(self, iface_address, reply=None):
        self.reply = reply
        self.probes = []
        s = _udp(WSD_PORT)
        s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                     struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(iface_address)))
        super().__init__([s])

    def handle(self, sock, data, src, dst):
        try:
            probe = parse_probe(data)
        except ET.ParseError as e:
            probe = {"raw": data, "error": str(e)}
        probe.update(src=src, dst=dst)
        with self.lock:
            self.probes.append(probe)
            index = len(self.probes) - 1
        self.answer(self.reply(probe, index) if self.reply else [], src)


# ---- The maker's protocols ----

def binary_reply(mac="00:11:22:33:44:55", data_len=104, port=None, device_id="", length=None, cmd=0x0204,
                 model=0x07, dhcp=2):
    """The binary form of a camera's reply, length bytes (default: 125, or
    127 with a port)."""
    b = bytearray(127 if port is not None else 125)
    struct.pack_into("<IH", b, 0, 0x34239826, cmd)
    b[6:12] = bytes(int(x, 16) for x in mac.split(":"))
    struct.pack_into(">I", b, 18, data_len)
    b[25] = model
    b[26] = dhcp
    b[31:35] = bytes([255, 255, 255, 0])
    ident = device_id.encode()[:78]
    b[47:47 + len(ident)] = ident
    if port is not None:
        struct.pack_into(">H", b, 125, port)
    if length is not None:
        b = b[:length] if length <= len(b) else b + bytes(length - len(b))
    return bytes(b)


def xml_reply(**fields):
    """The XML form: one child of the root per keyword (value None: an
    empty element)."""
    parts = ["<?xml version=\"1.0\"?><Discovery>"]
    for k, v in fields.items():
        parts.append("<%s/>" % k if v is None else "<%s>%s</%s>" % (k, escape(str(v)), k))
    parts.append("</Discovery>")
    return "".join(parts).encode()


def ostra_reply(model="", hardware="", mac="", length=288):
    b = bytearray(max(length, 288))
    for off, size, text in ((144, 16, model), (220, 16, hardware), (256, 32, mac)):
        t = text.encode()[:size]
        b[off:off + len(t)] = t
    return bytes(b[:length])


CAMERA_REQUEST_PREFIX = bytes.fromhex("26982334" "0401")
OSTRA_REQUEST = bytes.fromhex("00000000" "0b000000" "00000000" "04000000")


class MakerResponder(_Datagrams):
    def __init__(self, reply=None):
        self.reply = reply
        self.requests = []
        self._camera = _udp(CAMERA_PORT, broadcast=True)
        self._ostra = _udp(OSTRA_PORT, broadcast=True)
        super().__init__([self._camera, self._ostra])

    def handle(self, sock, data, src, dst):
        r = {"kind": "camera" if sock is self._camera else "ostra", "src": src, "dst": dst, "data": data}
        with self.lock:
            self.requests.append(r)
        self.answer(self.reply(r) if self.reply else [], src)


# ---- DVR briefs ----

def brief_xml(model="DVR-16", name_bytes=b"", name_text=None):
    name = name_text if name_text is not None else base64.b64encode(name_bytes).decode()
    return ('<?xml version="1.0" encoding="UTF-8"?><DVR><Brief><Platform Model=%s/><Host Name=%s/></Brief></DVR>'
            % (quoteattr(model), quoteattr(name))).encode()


def brief_reply(body, content_length=True, header=b""):
    head = b"HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n" + header
    if content_length:
        head += b"Content-Length: %d\r\n" % len(body)
    return head + b"\r\n" + body


class DvrBriefServer(TcpFixture):
    def __init__(self, host, steps):
        self.steps = steps
        self.requests = []
        super().__init__(host)

    def serve(self, conn):
        conn.settimeout(2)
        got = self.read_head(conn)
        with self.lock:
            self.requests.append(got[0] if got else b"")
        hold = 0
        for step in self.steps:
            if step[0] == "send":
                conn.sendall(step[1])
            elif step[0] == "sleep":
                time.sleep(step[1])
            elif step[0] == "hold":
                hold = step[1]
        if hold:
            time.sleep(hold)


# ---- ARP frames ----

class FrameCapture:
    def __init__(self, ifname):
        self.frames = []
        self.lock = threading.Lock()
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ARP))
        self.sock.bind((ifname, ETH_P_ARP))
        self.running = True
        self._thread = threading.Thread(target=self._loop, daemon=True)
        self._thread.start()

    def _loop(self):
        while self.running:
            ready, _, _ = select.select([self.sock], [], [], 0.05)
            if ready:
                data, addr = self.sock.recvfrom(2048)
                with self.lock:
                    self.frames.append((data, addr))

    def requests(self):
        """ARP requests seen (frames with opcode 1)."""
        with self.lock:
            return [f for f, a in self.frames if len(f) >= 22 and f[20:22] == b"\x00\x01"]

    def close(self):
        self.running = False
        self._thread.join(2)
        self.sock.close()
