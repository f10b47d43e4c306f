"""Discovery over real sockets, through nvc_probe in namespace A (eth0,
10.200.0.1/24) against devices in namespace B (b0, 10.200.0.2/24 and up)
of tests/support/netns_pair.py: the WS-Discovery Probes and ProbeMatches,
the maker's camera and OSTRA exchanges, DVR briefs, ARP, the interface
description, and one whole run with the real waits. The exchanges run
with shortened waits (-W) where the test is not about the waits."""

import os
import socket
import struct
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import discovery_peers as dp  # noqa: E402
import zurenv  # noqa: E402
from netns_pair import NamespacePair  # noqa: E402
from nvc_testlib import NAMESPACES, probe  # noqa: E402

A = "10.200.0.1"
B = ["10.200.0.%d" % i for i in range(2, 10)]
SILENT = "10.200.0.99"  # on the subnet, nobody's
DVR_NS = "http://www.calvor.example/dvr"
DVR_TYPES = '"%s":DVR' % DVR_NS
# Namespace tables of the two Probes: the call contexts' first seven, and
# the namespace of the Probe's Types.
PROBE_NS = NAMESPACES[:7]
TDS = ("tds", "http://www.onvif.org/ver10/device/wsdl")
DN = ("dn", "http://www.onvif.org/ver10/network/wsdl")

net = None


def setUpModule():
    global net
    if os.environ.get("ZUR_IN_NSRUN") != "1":
        raise unittest.SkipTest("needs tests/support/nsrun")
    net = NamespacePair()
    net.veth("eth0", "b0", a=[A + "/24"], b=[b + "/24" for b in B])


def tearDownModule():
    if net:
        net.close()


def run(*args, waits=None, timeout=60):
    """nvc_probe with args; waits "first,further,probe" in ms."""
    extra = ["-W", waits] if waits else []
    return probe(None, *(extra + [str(a) for a in args]), ip=A, port=80, timeout=timeout, level=2)


def devices(out):
    return out["result"]["devices"]


def by_ip(out):
    return {d["IP"]: d for d in devices(out)}


class PeerTest(unittest.TestCase):
    def peer(self, factory, *args, **kw):
        with net.in_b():
            obj = factory(*args, **kw)
        self.addCleanup(obj.close)
        return obj


# ---- WS-Discovery ----

def scopes(name="", hardware="", extra=""):
    s = ["onvif://www.onvif.org/type/video_encoder"]
    if name:
        s.append("onvif://www.onvif.org/name/" + name)
    if hardware:
        s.append("onvif://www.onvif.org/hardware/" + hardware)
    return " ".join(s) + extra


class WsDiscovery(PeerTest):
    def test_both_probes_and_their_matches(self):
        def reply(p, index):
            out = [
                # A device that answers both Probes, twice the same host.
                (B[0], dp.probe_matches(relates_to=p["message_id"], scopes=scopes("Acme_Cam1", "X1"),
                                        xaddrs="http://%s:8080/onvif/device_service" % B[0])),
                # No ProbeMatch: the collection goes on.
                (B[2], dp.probe_matches(body="<d:ProbeMatches/>")),
            ]
            if index == 1:
                # Two matches in one message: only the first is entered.
                out.append((B[1], dp.probe_matches(matches=[
                    {"types": "dn:NetworkVideoTransmitter", "scopes": scopes("Bcam_2"),
                     "xaddrs": "http://%s/onvif/device_service" % B[1]},
                    {"types": "dn:NetworkVideoTransmitter", "scopes": scopes("Lost_3"),
                     "xaddrs": "http://%s/onvif/device_service" % B[3]}])))
            return out
        wsd = self.peer(dp.WsDiscoveryResponder, B[0], reply=reply)
        out = run("discovery_onvif", "eth0", waits="0,0,1000")
        self.assertEqual(out["ret"], 0, out["stderr"])
        probes = wsd.probes
        self.assertEqual(len(probes), 2)
        for p, ns, types in ((probes[0], PROBE_NS + [TDS], "tds:Device"),
                             (probes[1], PROBE_NS + [DN], "dn:NetworkVideoTransmitter")):
            self.assertEqual(p["src"][0], A)
            self.assertEqual(p["dst"], dp.GROUP)
            self.assertEqual(p["namespaces"], ns)
            self.assertEqual(p["types"], types)
            self.assertEqual(p["types_ns"], ns[-1][1])
            self.assertEqual(p["to"], "urn:schemas-xmlsoap-org:ws:2005:04:discovery")
            self.assertEqual(p["action"], "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe")
            self.assertEqual(p["scopes_text"], "")
            # "uuid:" and a time-based (version 1) UUID.
            self.assertRegex(p["message_id"], r"^uuid:[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$")
        self.assertNotEqual(probes[0]["message_id"], probes[1]["message_id"])
        self.assertEqual(probes[0]["src"], probes[1]["src"])  # one socket for both
        got = by_ip(out)
        self.assertEqual(sorted(got), sorted([B[0], B[1]]))
        self.assertEqual(got[B[0]]["HttpPort"], 8080)
        self.assertEqual((got[B[0]]["HardwareName"], got[B[0]]["CompnyName"], got[B[0]]["ModelName"]),
                         ("Acme_Cam1", "Acme", "X1"))
        self.assertEqual(got[B[1]]["CompnyName"], "Bcam")
        self.assertEqual(got[B[0]]["VideoEncoder"], 1)
        self.assertTrue(got[B[0]]["ID"].startswith("urn:uuid:"))
        self.assertEqual(out["stdout"].count("Failed: ProbeMatches is NULL!"), 2)
        self.assertNotIn("soap error", out["stdout"])  # the quiet network ends it silently

    def test_a_full_table_stops_the_collection(self):
        def reply(p, index):
            if index:
                return []
            # 520 distinct hosts, paced so that no datagram is dropped.
            return [(B[0], dp.probe_matches(scopes=scopes("Host_%d" % i),
                                            xaddrs="http://10.%d.%d.1/onvif/device_service" % (i // 250, i % 250)),
                     0.004) for i in range(520)]
        self.peer(dp.WsDiscoveryResponder, B[0], reply=reply)
        out = run("discovery_onvif", "eth0", waits="0,0,1500")
        self.assertEqual(out["result"]["count"], 512)
        self.assertEqual(devices(out)[511]["HardwareName"], "Host_511")

    def test_a_decoding_error_ends_the_collection(self):
        def reply(p, index):
            if index:
                return []
            return [(B[0], dp.probe_matches(scopes=scopes("One_1"), xaddrs="http://%s/" % B[0])),
                    (B[1], b"<not a SOAP message", 0.1),
                    (B[2], dp.probe_matches(scopes=scopes("Late_1"), xaddrs="http://%s/" % B[2]), 0.1)]
        self.peer(dp.WsDiscoveryResponder, B[0], reply=reply)
        out = run("discovery_onvif", "eth0", waits="0,0,1500")
        self.assertEqual([d["IP"] for d in devices(out)], [B[0]])
        self.assertIn("soap error ProbeMatches 1: ", out["stdout"])


# ---- The maker's protocols ----

class Maker(PeerTest):
    def test_camera_exchange(self):
        replies = [
            (B[0], dp.binary_reply(mac="02:00:00:00:00:02", data_len=105, port=8080, device_id="Lobby cam")),
            (B[1], dp.xml_reply(DeviceName="Gate", ModelName="QJB932", MacAddr="02:00:00:00:00:03")),
            (B[2], dp.binary_reply(length=8)),                          # no MAC: not entered
            (B[3], dp.binary_reply(mac="02:00:00:00:00:05", length=30, device_id="cut")),
            (B[4], dp.xml_reply(HttpPort=None, Category="IPCAM")),     # empty HttpPort
            (B[0], dp.xml_reply(DeviceName="again")),                   # same address again
            (B[5], b"neither form"),
        ]
        maker = self.peer(dp.MakerResponder, reply=lambda r: replies if r["kind"] == "camera" else [])
        out = run("discovery_maker", "eth0", 1, waits="1000,700,0")
        self.assertEqual(len(maker.requests), 1)
        req = maker.requests[0]
        mac = bytes(int(x, 16) for x in net.mac_a("eth0").split(":"))
        self.assertEqual(req["kind"], "camera")
        self.assertEqual(req["src"], (A, 31500))
        self.assertEqual(req["dst"], "10.200.0.255")
        self.assertEqual(req["data"], dp.CAMERA_REQUEST_PREFIX + mac + b"\xff" * 6 + b"\x01\x00\x00\x00")
        for line in ("Bind Status = 0", "Setsockopt Status = 0", "Broadcast to [10.200.0.255]",
                     "sendto Status = 22", "Receive 127 bytes form [%s]" % B[0], "Magic=34239826,Cmd=0204"):
            self.assertIn(line + "\n", out["stdout"])
        got = by_ip(out)
        self.assertEqual(sorted(got), sorted([B[0], B[1], B[3], B[4]]))
        self.assertEqual((got[B[0]]["HardwareName"], got[B[0]]["HttpPort"], got[B[0]]["MacAddress"]),
                         ("Lobby cam", 8080, "02:00:00:00:00:02"))
        self.assertEqual((got[B[1]]["HardwareName"], got[B[1]]["ModelName"], got[B[1]]["HttpPort"],
                          got[B[1]]["Category"]), ("Gate", "QJB932", 80, "N/A"))
        self.assertEqual((got[B[3]]["HardwareName"], got[B[3]]["MacAddress"]), ("", "02:00:00:00:00:05"))
        self.assertEqual(got[B[4]]["HttpPort"], -1)
        self.assertTrue(all(d["Brand"] == d["CompnyName"] == "Brevantis" for d in devices(out)))

    def test_ostra_exchange(self):
        replies = [(B[0], dp.ostra_reply("QZV8000", "Store 1", "AA:BB:CC:DD:EE:FF")),
                   (B[1], dp.ostra_reply("QZV", "Store 2", "", length=200))]
        maker = self.peer(dp.MakerResponder, reply=lambda r: replies if r["kind"] == "ostra" else [])
        out = run("discovery_maker", "eth0", 2, waits="1000,700,0")
        self.assertEqual([(r["kind"], r["src"], r["dst"], r["data"]) for r in maker.requests],
                         [("ostra", (A, 58000), "10.200.0.255", dp.OSTRA_REQUEST)])
        self.assertIn("sendto Status = 16\n", out["stdout"])
        got = by_ip(out)
        self.assertEqual((got[B[0]]["ModelName"], got[B[0]]["HardwareName"], got[B[0]]["MacAddress"],
                          got[B[0]]["Category"], got[B[0]]["HttpPort"]),
                         ("QX8000", "Store 1", "aa:bb:cc:dd:ee:ff", "NVR", 80))
        # 200 bytes end before the hardware name.
        self.assertEqual((got[B[1]]["ModelName"], got[B[1]]["HardwareName"]), ("QZV", ""))

    def test_every_reply_from_another_host_extends_the_wait(self):
        # Each reply 0.4 s after the one before, the waits 0.7 s.
        replies = [(b, dp.binary_reply(mac="02:00:00:00:01:%02x" % i), 0.4 if i else 0) for i, b in enumerate(B[:4])]
        self.peer(dp.MakerResponder, reply=lambda r: replies if r["kind"] == "camera" else [])
        out = run("discovery_maker", "eth0", 1, waits="700,700,0")
        self.assertEqual([d["IP"] for d in devices(out)], B[:4])

    def test_our_own_address_neither_counts_nor_extends_the_wait(self):
        # Our own datagrams to port 31500 every 0.2 s for 4 s, as a looped
        # broadcast would arrive: the 1.5-s first wait still ends the exchange.
        own = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        own.bind((A, 0))
        self.addCleanup(own.close)
        stop = threading.Event()
        self.addCleanup(stop.set)

        def loop_back(r):
            def go():
                for _ in range(20):
                    own.sendto(dp.binary_reply(mac="02:00:00:00:00:01"), (A, 31500))
                    if stop.wait(0.2):
                        return
            if r["kind"] == "camera":
                threading.Thread(target=go, daemon=True).start()
            return []
        self.peer(dp.MakerResponder, reply=loop_back)
        t0 = time.monotonic()
        out = run("discovery_maker", "eth0", 1, waits="1500,1500,0")
        seconds = time.monotonic() - t0
        self.assertEqual(devices(out), [])
        self.assertGreaterEqual(out["stdout"].count("bytes form [%s]" % A), 3)
        self.assertLess(seconds, 2.9)
        self.assertGreaterEqual(seconds, 1.4)


# ---- DVR briefs ----

def name16(text, big=False, bom=False, odd=False):
    codec = "utf-16-be" if big else "utf-16-le"
    b = (("\ufeff" if bom else "") + text).encode(codec)
    return b + (b"x" if odd else b"")


class DvrBrief(PeerTest):
    def fetch(self, steps, host=None):
        server = self.peer(dp.DvrBriefServer, host or B[0], steps)
        out = run("dvr_brief", host or B[0], server.port)
        return out, server

    def test_replies(self):
        body = dp.brief_xml("DVR-16", name16("Hall"))
        cases = [
            # name, steps, (ret > 0, ModelName, HardwareName), (min ms, max ms)
            ("Content-Length, held open", [("send", dp.brief_reply(body)), ("hold", 2)],
             ("DVR-16", "Hall"), (0, 400)),
            ("no Content-Length, closed", [("send", dp.brief_reply(body, content_length=False))],
             ("DVR-16", "Hall"), (0, 400)),
            ("no Content-Length, held open: the budget", [("send", dp.brief_reply(body, content_length=False)),
                                                          ("hold", 2)],
             ("DVR-16", "Hall"), (450, 1200)),
            ("split inside the header and the body",
             [("send", b"HTTP/1.0 200 OK\r\nContent-Len"), ("sleep", 0.05),
              ("send", b"gth: %d\r\n\r\n" % len(body) + body[:20]), ("sleep", 0.05), ("send", body[20:]),
              ("hold", 2)],
             ("DVR-16", "Hall"), (0, 450)),
            ("slow: the body after the budget", [("send", b"HTTP/1.0 200 OK\r\n\r\n"), ("sleep", 0.8),
                                                 ("send", body)],
             None, (450, 1200)),
            ("UTF-16LE with a mark", [("send", dp.brief_reply(dp.brief_xml("M", name16("Büro", bom=True))))],
             ("M", "Büro"), (0, 400)),
            ("UTF-16BE with a mark", [("send", dp.brief_reply(dp.brief_xml("M", name16("Büro", big=True, bom=True))))],
             ("M", "Büro"), (0, 400)),
            ("odd length", [("send", dp.brief_reply(dp.brief_xml("M", name16("Hall", odd=True))))],
             ("M", "Hall"), (0, 400)),
            ("not XML after the header", [("send", dp.brief_reply(b"Not found"))], None, (0, 400)),
        ]
        for name, steps, want, (lo, hi) in cases:
            with self.subTest(name):
                out, server = self.fetch(steps)
                r = out["result"]
                self.assertEqual(server.requests, [b"GET /dvr/brief.xml HTTP/1.0\r\n\r\n"])
                if want:
                    self.assertGreater(out["ret"], 0)
                    self.assertTrue(r["body"].startswith("<?xml"))
                    self.assertEqual((r["parsed"], r["ModelName"], r["HardwareName"]), (0,) + want)
                else:
                    self.assertEqual(out["ret"], 0)
                self.assertGreaterEqual(r["ms"], lo)
                self.assertLess(r["ms"], hi)

    def test_no_connection(self):
        with net.in_b():
            refused = socket.socket()
            refused.bind((B[0], 0))  # a port of B that nobody listens on
        port = refused.getsockname()[1]
        refused.close()
        out = run("dvr_brief", B[0], port)
        self.assertEqual(out["ret"], -1)
        self.assertIn("Connect failed.\n", out["stdout"])
        out = run("dvr_brief", SILENT, 80)
        self.assertEqual(out["ret"], -1)
        self.assertIn("Connect timeout.\n", out["stdout"])
        self.assertLess(out["result"]["ms"], 1500)
        out = run("dvr_brief", "dvr.example", 80)
        self.assertEqual(out["ret"], -1)
        self.assertIn("Invalid ip dvr.example\n", out["stdout"])


# ---- ARP and the interface ----

class Arp(PeerTest):
    def test_b_answers(self):
        cap = self.peer(dp.FrameCapture, "b0")
        out = run("arp", "eth0", B[1])
        self.assertEqual(out["ret"], 0)
        self.assertEqual(out["result"]["hwaddr"], net.mac_b("b0"))
        frames = dp.wait_for(cap.requests, 5)
        self.assertEqual(len(frames), 1)
        f = frames[0]
        mac_a = bytes(int(x, 16) for x in net.mac_a("eth0").split(":"))
        self.assertEqual(len(f), 42)
        self.assertEqual(f[:6], b"\xff" * 6)
        self.assertEqual(f[6:12], mac_a)
        self.assertEqual(f[12:22], bytes.fromhex("0806 0001 0800 06 04 0001".replace(" ", "")))
        self.assertEqual(f[22:28], mac_a)
        self.assertEqual(f[28:32], socket.inet_aton(A))
        self.assertEqual(f[32:38], b"\x00" * 6)
        self.assertEqual(f[38:42], socket.inet_aton(B[1]))

    def test_silence_after_four_attempts(self):
        cap = self.peer(dp.FrameCapture, "b0")
        t0 = time.monotonic()
        out = run("arp", "eth0", SILENT)
        seconds = time.monotonic() - t0
        self.assertEqual((out["ret"], out["result"]["hwaddr"]), (-1, ""))
        self.assertEqual(out["stdout"].count("Try again...\n"), 4)
        self.assertEqual(len(dp.wait_for(lambda: len(cap.requests()) >= 4 and cap.requests(), 5)), 4)
        self.assertGreaterEqual(seconds, 0.75)

    def test_interface_description(self):
        out = run("iface", "eth0")
        r = out["result"]
        self.assertEqual(out["ret"], 0)
        self.assertEqual((r["iface_name"], r["hw_addr"], r["ipv4_addr"], r["ipv4_netmask"]),
                         ("eth0", net.mac_a("eth0"), A, "255.255.255.0"))
        self.assertEqual(r["ifindex"], int(net.run_a("ip", "-o", "link", "show", "eth0").stdout.split(":")[0]))
        out = run("iface", "nosuch0")
        self.assertEqual((out["ret"], out["result"]["iface_name"]), (-1, ""))


# ---- One whole run ----

class WholeRun(PeerTest):
    def test_run(self):
        brief = self.peer(dp.DvrBriefServer, B[2], [("send", dp.brief_reply(dp.brief_xml("DVR-16", name16("Hall"))))])

        def maker_reply(r):
            if r["kind"] == "camera":
                return [(B[0], dp.binary_reply(mac="02:00:00:00:00:02", device_id="Maker cam"))]
            return [(B[1], dp.ostra_reply("QZV8000", "Store", "AA:BB:CC:DD:EE:03"))]

        def wsd_reply(p, index):
            if index:
                return []
            return [
                # Found by the maker's discovery first: its entry stays.
                (B[0], dp.probe_matches(scopes=scopes("Other_Name"), xaddrs="http://%s/onvif/device_service" % B[0])),
                (B[2], dp.probe_matches(types="calvor:DVR", extra_ns=' xmlns:calvor="%s"' % DVR_NS,
                                        scopes=scopes("Calvor_DVR"),
                                        xaddrs="http://%s:%d/onvif/device_service" % (B[2], brief.port))),
                (B[3], dp.probe_matches(scopes=scopes("Acme_Cam", "X1"), xaddrs="http://%s/onvif/device_service" % B[3])),
                (B[4], dp.probe_matches(scopes=scopes("Gone_Cam"), xaddrs="http://%s/onvif/device_service" % SILENT)),
            ]
        self.peer(dp.MakerResponder, reply=maker_reply)
        self.peer(dp.WsDiscoveryResponder, B[0], reply=wsd_reply)
        t0 = time.monotonic()
        out = run("-D", DVR_TYPES, "discovery", "eth0")
        seconds = time.monotonic() - t0
        self.assertEqual(out["ret"], 0)
        ips = [d["IP"] for d in devices(out)]
        self.assertEqual(ips, [B[0], B[1], B[2], B[3], SILENT])
        got = by_ip(out)
        self.assertEqual((got[B[0]]["HardwareName"], got[B[0]]["MacAddress"], got[B[0]]["Brand"]),
                         ("Maker cam", "02:00:00:00:00:02", "Brevantis"))
        self.assertEqual((got[B[1]]["Category"], got[B[1]]["MacAddress"]), ("NVR", "aa:bb:cc:dd:ee:03"))
        mac_b = net.mac_b("b0")
        self.assertEqual((got[B[2]]["ModelName"], got[B[2]]["HardwareName"], got[B[2]]["Category"],
                          got[B[2]]["Brand"], got[B[2]]["MacAddress"]), ("DVR-16", "Hall", "DVR", "Brevantis", mac_b))
        self.assertEqual(brief.requests, [b"GET /dvr/brief.xml HTTP/1.0\r\n\r\n"])
        self.assertEqual((got[B[3]]["Brand"], got[B[3]]["MacAddress"]), ("ONVIF", mac_b))
        self.assertEqual(got[SILENT]["MacAddress"], "")
        self.assertIn("MAC Address of eth0[%s]:%s\n" % (B[3], mac_b), out["stdout"])
        self.assertIn("MAC Address of eth0[%s]:Unknown.\n" % SILENT, out["stdout"])
        self.assertIn("Model=DVR-16, Name=Hall\n", out["stdout"])
        # 2 s after the maker reply, 2 s after the OSTRA one, 3 s after the
        # last ProbeMatches, four ARP attempts for the silent address.
        self.assertGreaterEqual(seconds, 7.5)


if __name__ == "__main__":
    zurenv.main()
