"""Device management over nvc_probe against the ONVIF camera fixture: the
API's codes and its one address, and what each device wrapper sends and
reads (interfaces, masks, gateway, DNS, ports, NTP, zero configuration,
IP filter, relays, users, identification), with the passwords it must never
show."""

import os
import re
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from nvc_testlib import probe  # noqa: E402
from onvif_camera import OnvifCamera, make_interface, make_users  # noqa: E402

TDS = "{http://www.onvif.org/ver10/device/wsdl}"
TT = "{http://www.onvif.org/ver10/schema}"


def ops(cam):
    return [r["op"] for r in cam.requests()]


def body(cam, op):
    """The body element of the last request of op."""
    reqs = cam.requests(op)
    assert reqs, "no %s request in %s" % (op, ops(cam))
    root = ET.fromstring(reqs[-1]["body"])
    return root.find("{http://www.w3.org/2003/05/soap-envelope}Body")[0]


def texts(el, path):
    return [e.text for e in el.iterfind(path)]


def seconds(duration):
    """An xs:duration of hours, minutes and seconds in seconds."""
    m = re.fullmatch(r"PT(?:(\d+)H)?(?:(\d+)M)?(?:([\d.]+)S)?", duration or "")
    assert m, duration
    h, mi, s = m.groups()
    return int(h or 0) * 3600 + int(mi or 0) * 60 + float(s or 0)


def call(cam, name, *fields, **kw):
    cam.clear()
    out = probe(cam, name, *fields, **kw)
    return out["ret"], out.get("result"), out


class DeviceApi(unittest.TestCase):
    def test_networkconfigs_stops_at_the_first_failing_read(self):
        # (failing operation, skip, code, requests made)
        cases = [
            ("GetNetworkInterfaces", 0, -2, 1),
            ("GetDNS", 0, -3, 2),
            ("GetNetworkProtocols", 0, -4, 3),
            ("GetNetworkProtocols", 1, -5, 4),
            ("GetNetworkProtocols", 2, -6, 5),
            ("GetNetworkDefaultGateway", 0, -7, 6),
            (None, 0, 0, 6),
        ]
        order = ["tds.GetNetworkInterfaces", "tds.GetDNS", "tds.GetNetworkProtocols", "tds.GetNetworkProtocols",
                 "tds.GetNetworkProtocols", "tds.GetNetworkDefaultGateway"]
        with OnvifCamera() as cam:
            for op, skip, code, sent in cases:
                cam.configure(replies={op: {"fault": {"reason": "no"}, "skip": skip}} if op else {})
                ret, res, _ = call(cam, "devmgmt_get_networkconfigs")
                self.assertEqual(ret, code, (op, skip))
                self.assertEqual(ops(cam), order[:sent], (op, skip))
                # Fields of the reads before the failure are filled, the rest untouched.
                filled = {"cIPAddr": 1, "PrimaryDNSCfg.cIPAddr": 2, "iHTTPPort": 3, "iHTTPSPort": 4, "iRTSPPort": 5,
                          "DefaultGatewayCfg.cIPAddr": 6}
                for field, step in filled.items():
                    empty = "" if isinstance(res[field], str) else 0
                    if step < (-code - 1 if code else 7):
                        self.assertNotEqual(res[field], empty, (code, field))
                    else:
                        self.assertEqual(res[field], empty, (code, field))

    def test_set_networkinterfaces_reads_first(self):
        with OnvifCamera() as cam:
            cam.configure(interfaces=[make_interface(token="eth7")])
            cam.reply("GetNetworkInterfaces", fault={"reason": "no"})
            ret, _, _ = call(cam, "devmgmt_set_networkinterfaces", "eType=0")
            self.assertEqual((ret, ops(cam)), (-2, ["tds.GetNetworkInterfaces"]))
            cam.reply("GetNetworkInterfaces")
            ret, _, _ = call(cam, "devmgmt_set_networkinterfaces", "eType=0")
            self.assertEqual((ret, ops(cam)), (0, ["tds.GetNetworkInterfaces", "tds.SetNetworkInterfaces"]))
            self.assertEqual(body(cam, "SetNetworkInterfaces").findtext(TDS + "InterfaceToken"), "eth7")
            cam.reply("SetNetworkInterfaces", fault={"reason": "no"})
            self.assertEqual(call(cam, "devmgmt_set_networkinterfaces", "eType=0")[0], -3)

    def test_every_call_goes_to_the_configured_device_service(self):
        calls = [
            ["devmgmt_get_networkinterfaces"], ["devmgmt_set_networkinterfaces", "eType=0"],
            ["devmgmt_get_defaultgateway"], ["devmgmt_set_defaultgateway"], ["devmgmt_get_dns"],
            ["devmgmt_set_dns"], ["devmgmt_get_ntp"], ["devmgmt_set_ntp", "FromDHCPFlg=1"],
            ["devmgmt_get_http_port"], ["devmgmt_set_http_port"], ["devmgmt_get_https_port"],
            ["devmgmt_set_https_port"], ["devmgmt_get_rtsp_port"], ["devmgmt_set_rtsp_port"],
            ["devmgmt_get_relayOutputs"], ["devmgmt_set_relayOutputSettings"], ["devmgmt_set_relayOutputState"],
            ["devmgmt_get_zeroConfiguration"], ["devmgmt_set_zeroConfiguration"], ["devmgmt_get_ipAddressFilter"],
            ["devmgmt_set_ipAddressFilter"], ["devmgmt_add_ipAddressFilter"], ["devmgmt_remove_ipAddressFilter"],
            ["devmgmt_get_users"], ["devmgmt_createUsers", "cUserName=u"], ["devmgmt_deleteUsers", "cUserName=u"],
            ["devmgmt_setUser", "cUserName=u"], ["devmgmt_get_networkconfigs"], ["camera_auto_detection"],
        ]
        with OnvifCamera() as cam:
            # The camera names other service addresses: none is used.
            cam.configure(xaddr_base="http://127.0.0.1:9")
            seen = []
            for c in calls:
                ret, _, out = call(cam, *c)
                self.assertEqual(ret, 0, (c, out["stderr"][-300:]))
                for r in cam.requests():
                    self.assertEqual((r["port"], r["path"]), (cam.port, "/onvif/device_service"), c)
                    self.assertEqual(r["problems"], [], (c, r["op"]))
                    seen.append(r["op"])
            self.assertNotIn("tds.GetCapabilities", seen)


class NetworkInterface(unittest.TestCase):
    def test_prefix_gives_the_mask(self):
        cases = [(0, "0.0.0.0"), (20, "255.255.240.0"), (24, "255.255.255.0"), (32, "255.255.255.255"),
                 # Refused: the mask stays as it was, the address is still read.
                 (33, "9.9.9.9"), (40, "9.9.9.9"), (-1, "9.9.9.9")]
        with OnvifCamera() as cam:
            for prefix, mask in cases:
                cam.configure(interfaces=[make_interface(manual=[("10.1.2.3", prefix)])])
                ret, res, out = call(cam, "devmgmt_get_networkinterfaces", "cSubmask=9.9.9.9")
                self.assertEqual((ret, res["cSubmask"], res["cIPAddr"]), (0, mask, "10.1.2.3"), prefix)
                self.assertEqual(res["cMacAddr"], "00:11:22:33:44:55")
                refused = "[L2]" in out["stderr"] and "prefix length %d" % prefix in out["stderr"]
                self.assertEqual(refused, mask == "9.9.9.9", out["stderr"])

    def test_address_choice_and_type(self):
        cases = [
            # (interface, eType, cIPAddr, cSubmask); "old" values are kept
            (make_interface(manual=[("10.0.0.1", 8), ("10.0.0.2", 16)], from_dhcp=("10.9.9.9", 24)), 1,
             "10.0.0.1", "255.0.0.0"),
            (make_interface(dhcp=True, manual=[], from_dhcp=("10.9.9.9", 24), link_local=("169.254.1.1", 16)), 0,
             "10.9.9.9", "255.255.255.0"),
            (make_interface(manual=[], link_local=("169.254.1.1", 16)), 1, "169.254.1.1", "255.255.0.0"),
            (make_interface(dhcp=True, manual=[]), 0, "old", "old"),
            (make_interface(ipv4=False), 1, "old", "old"),
        ]
        with OnvifCamera() as cam:
            for nic, etype, address, mask in cases:
                cam.configure(interfaces=[nic])
                ret, res, _ = call(cam, "devmgmt_get_networkinterfaces", "cIPAddr=old", "cSubmask=old", "eType=2")
                self.assertEqual((ret, res["eType"], res["cIPAddr"], res["cSubmask"]), (0, etype, address, mask), nic)

    def test_writer(self):
        # (fields, DHCP sent, manual (address, prefix) or None, API result)
        cases = [
            (["eType=0"], "true", None, 0),
            (["eType=1", "cIPAddr=10.0.0.9", "cSubmask=255.255.255.0"], "false", ("10.0.0.9", "24"), 0),
            (["eType=1", "cIPAddr=10.0.0.9", "cSubmask=255.255.255.128"], "false", ("10.0.0.9", "25"), 0),
            (["eType=1", "cIPAddr=10.0.0.9", "cSubmask=255.0.255.0"], "false", ("10.0.0.9", "16"), 0),
            (["eType=1", "cIPAddr=10.0.0.9"], "false", ("10.0.0.9", "0"), 0),
            (["eType=2"], "false", None, 0),
            # Five parts: refused before anything is sent (the read still is).
            (["eType=1", "cIPAddr=10.0.0.9", "cSubmask=255.255.255.0.0"], None, None, -3),
        ]
        with OnvifCamera() as cam:
            for fields, dhcp, manual, code in cases:
                ret, _, _ = call(cam, "devmgmt_set_networkinterfaces", *fields)
                self.assertEqual(ret, code, fields)
                if dhcp is None:
                    self.assertEqual(ops(cam), ["tds.GetNetworkInterfaces"], fields)
                    continue
                ipv4 = body(cam, "SetNetworkInterfaces").find(TDS + "NetworkInterface")
                self.assertEqual([c.tag for c in ipv4], [TT + "IPv4"], fields)  # nothing but IPv4
                ipv4 = ipv4.find(TT + "IPv4")
                self.assertEqual(ipv4.findtext(TT + "Enabled"), "true", fields)
                self.assertEqual(ipv4.findtext(TT + "DHCP"), dhcp, fields)
                got = [(m.findtext(TT + "Address"), m.findtext(TT + "PrefixLength")) for m in ipv4.iter(TT + "Manual")]
                self.assertEqual(got, [manual] if manual else [], fields)


class Servers(unittest.TestCase):
    def test_gateway_both_ways(self):
        with OnvifCamera() as cam:
            cam.configure(gateway={"ipv4": ["10.0.0.1", "10.0.0.2"], "ipv6": ["fe80::1"]})
            ret, res, _ = call(cam, "devmgmt_get_defaultgateway")
            self.assertEqual((res["DefaultGatewayCfg.cIPAddr"], res["DefaultGatewayCfg.cIPAddrIVP6"]),
                             ("10.0.0.1", "fe80::1"))
            cam.configure(gateway={"ipv4": [], "ipv6": []})
            ret, res, _ = call(cam, "devmgmt_get_defaultgateway", "DefaultGatewayCfg.cIPAddr=old")
            self.assertEqual((ret, res["DefaultGatewayCfg.cIPAddr"]), (0, "old"))
            call(cam, "devmgmt_set_defaultgateway", "DefaultGatewayCfg.cIPAddr=" + "1" * 40,
                 "DefaultGatewayCfg.cIPAddrIVP6=fe80::1")
            b = body(cam, "SetNetworkDefaultGateway")
            self.assertEqual(texts(b, TDS + "IPv4Address"), ["1" * 31])
            self.assertEqual(texts(b, TDS + "IPv6Address"), [])

    def test_dns_reader(self):
        cases = [
            # (dns configuration, primary (v4, v6), secondary (v4, v6))
            ({"from_dhcp": True, "dhcp": [["IPv4", "10.0.0.53"], ["IPv4", "10.0.0.54"]],
              "manual": [["IPv4", "9.9.9.9"]]}, ("10.0.0.53", ""), ("10.0.0.54", "")),
            ({"from_dhcp": False, "dhcp": [["IPv4", "10.0.0.53"]], "manual": [["IPv6", "2001:db8::53"]]},
             ("0.0.0.0", "2001:db8::53"), ("0.0.0.0", "")),
            ({"from_dhcp": False, "dhcp": [], "manual": [["IPv4", "1.1.1.1"], ["IPv6", "::2"], ["IPv4", "3.3.3.3"]]},
             ("1.1.1.1", ""), ("0.0.0.0", "::2")),
        ]
        with OnvifCamera() as cam:
            for dns, primary, secondary in cases:
                cam.configure(dns=dns)
                ret, res, _ = call(cam, "devmgmt_get_dns", "PrimaryDNSCfg.cIPAddrIVP6=old")
                self.assertEqual(ret, 0)
                self.assertEqual((res["PrimaryDNSCfg.cIPAddr"], res["PrimaryDNSCfg.cIPAddrIVP6"]), primary, dns)
                self.assertEqual((res["SecondaryDNSCfg.cIPAddr"], res["SecondaryDNSCfg.cIPAddrIVP6"]), secondary, dns)

    def test_dns_writer(self):
        with OnvifCamera() as cam:
            call(cam, "devmgmt_set_dns", "eType=1", "PrimaryDNSCfg.cIPAddr=10.0.0.53")
            b = body(cam, "SetDNS")
            self.assertEqual(b.findtext(TDS + "FromDHCP"), "false")
            self.assertEqual([(m.findtext(TT + "Type"), m.findtext(TT + "IPv4Address"))
                              for m in b.iter(TDS + "DNSManual")], [("IPv4", "10.0.0.53"), ("IPv4", "0.0.0.0")])
            self.assertEqual(texts(b, TDS + "SearchDomain"), [])
            for etype in ("0", "2"):
                call(cam, "devmgmt_set_dns", "eType=" + etype, "PrimaryDNSCfg.cIPAddr=10.0.0.53")
                b = body(cam, "SetDNS")
                self.assertEqual((b.findtext(TDS + "FromDHCP"), texts(b, TDS + "DNSManual")), ("true", []), etype)

    def test_ports(self):
        mixed = [["HTTPS", True, [443]], ["HTTP", True, [8080, 8081]], ["RTSP", True, [554]]]
        cases = [
            (mixed, {"devmgmt_get_http_port": 8080, "devmgmt_get_https_port": 443, "devmgmt_get_rtsp_port": 554}),
            # Others passed on the way are zeroed; no protocols leave the field.
            ([["HTTP", True, [80]]], {"devmgmt_get_http_port": 80, "devmgmt_get_https_port": 0,
                                      "devmgmt_get_rtsp_port": 0}),
            ([], {"devmgmt_get_http_port": 7, "devmgmt_get_https_port": 7, "devmgmt_get_rtsp_port": 7}),
        ]
        field = {"devmgmt_get_http_port": "iHTTPPort", "devmgmt_get_https_port": "iHTTPSPort",
                 "devmgmt_get_rtsp_port": "iRTSPPort"}
        with OnvifCamera() as cam:
            for protocols, expected in cases:
                cam.configure(protocols=protocols)
                for name, port in expected.items():
                    ret, res, _ = call(cam, name, field[name] + "=7")
                    self.assertEqual((ret, res[field[name]]), (0, port), (protocols, name))
            for name, proto, f in (("devmgmt_set_http_port", "HTTP", "iHTTPPort"),
                                   ("devmgmt_set_https_port", "HTTPS", "iHTTPSPort"),
                                   ("devmgmt_set_rtsp_port", "RTSP", "iRTSPPort")):
                call(cam, name, f + "=8554", "iHTTPPort=1", "iHTTPSPort=2", "iRTSPPort=3", f + "=8554")
                p = body(cam, "SetNetworkProtocols").findall(TDS + "NetworkProtocols")
                self.assertEqual([(x.findtext(TT + "Name"), x.findtext(TT + "Enabled"), texts(x, TT + "Port"))
                                  for x in p], [(proto, "true", ["8554"])], name)

    def test_ntp_by_host_type(self):
        cases = [
            # (ntp configuration, NtpTpye, the field that is set, its value)
            ({"from_dhcp": False, "dhcp": [], "manual": [["IPv4", "10.0.0.123"]]}, 0, "cIPAddr", "10.0.0.123"),
            ({"from_dhcp": False, "dhcp": [], "manual": [["IPv6", "2001:db8::123"]]}, 1, "cIPAddrIVP6",
             "2001:db8::123"),
            ({"from_dhcp": True, "dhcp": [["DNS", "ntp.dhcp.example"]], "manual": [["IPv4", "10.0.0.123"]]}, 2,
             "cDnsName", "ntp.dhcp.example"),
        ]
        with OnvifCamera() as cam:
            for ntp, kind, field, value in cases:
                cam.configure(ntp=ntp)
                ret, res, _ = call(cam, "devmgmt_get_ntp", "NtpTpye=9")
                self.assertEqual((ret, res["FromDHCPFlg"], res["NtpTpye"]), (0, int(ntp["from_dhcp"]), kind))
                self.assertEqual({k: res[k] for k in ("cIPAddr", "cIPAddrIVP6", "cDnsName") if res[k]},
                                 {field: value})
            for kind, element, value in ((0, "IPv4Address", "10.0.0.1"), (1, "IPv6Address", "::1"),
                                         (2, "DNSname", "ntp.example")):
                call(cam, "devmgmt_set_ntp", "NtpTpye=%d" % kind, "cIPAddr=10.0.0.1", "cIPAddrIVP6=::1",
                     "cDnsName=ntp.example")
                b = body(cam, "SetNTP")
                hosts = b.findall(TDS + "NTPManual")
                self.assertEqual(b.findtext(TDS + "FromDHCP"), "false")
                self.assertEqual([[c.tag.split("}")[1] for c in h] for h in hosts], [["Type", element]])
                self.assertEqual(hosts[0].findtext(TT + element), value)
            call(cam, "devmgmt_set_ntp", "FromDHCPFlg=1", "cIPAddr=10.0.0.1")
            b = body(cam, "SetNTP")
            self.assertEqual((b.findtext(TDS + "FromDHCP"), texts(b, TDS + "NTPManual")), ("true", []))

    def test_zero_configuration_both_ways(self):
        with OnvifCamera() as cam:
            cam.configure(zero_configuration={"token": "eth1", "enabled": True, "addresses": ["169.254.3.4"]})
            ret, res, _ = call(cam, "devmgmt_get_zeroConfiguration")
            self.assertEqual((ret, res), (0, {"iEnabled": 1, "cInterfaceToken": "eth1"}))
            call(cam, "devmgmt_set_zeroConfiguration", "iEnabled=1", "cInterfaceToken=eth2")
            b = body(cam, "SetZeroConfiguration")
            self.assertEqual((b.findtext(TDS + "InterfaceToken"), b.findtext(TDS + "Enabled")), ("eth2", "true"))


class Lists(unittest.TestCase):
    def test_ip_filter_both_ways(self):
        with OnvifCamera() as cam:
            cam.configure(ip_filter={"type": "Deny", "ipv4": [["10.0.0.0", 8], ["192.168.1.7", 32]],
                                     "ipv6": [["2001:db8::", 32]]})
            ret, res, _ = call(cam, "devmgmt_get_ipAddressFilter")
            self.assertEqual((ret, res["Type"], res["IPv4AddrSize"], res["IPv6AddrSize"]), (0, 1, 2, 1))
            self.assertEqual(res["IPv4Addr"], [{"Address": "10.0.0.0", "PrefixLength": 8},
                                               {"Address": "192.168.1.7", "PrefixLength": 32}])
            self.assertEqual(res["IPv6Addr"], [{"Address": "2001:db8::", "PrefixLength": 32}])
            fields = ["Type=1", "v4=10.0.0.0/8", "v4=192.168.1.7/32", "v6=2001:db8::/32"]
            for name, op in (("devmgmt_set_ipAddressFilter", "SetIPAddressFilter"),
                             ("devmgmt_add_ipAddressFilter", "AddIPAddressFilter"),
                             ("devmgmt_remove_ipAddressFilter", "RemoveIPAddressFilter")):
                self.assertEqual(call(cam, name, *fields)[0], 0)
                f = body(cam, op).find(TDS + "IPAddressFilter")
                self.assertEqual(f.findtext(TT + "Type"), "Deny")
                for family, expected in (("IPv4Address", [("10.0.0.0", "8"), ("192.168.1.7", "32")]),
                                         ("IPv6Address", [("2001:db8::", "32")])):
                    self.assertEqual([(e.findtext(TT + "Address"), e.findtext(TT + "PrefixLength"))
                                      for e in f.iter(TT + family)], expected, (op, family))
            # A family without entries is left out.
            call(cam, "devmgmt_set_ipAddressFilter", "Type=0", "v6=::1/128")
            self.assertEqual(texts(body(cam, "SetIPAddressFilter"), ".//" + TT + "IPv4Address"), [])

    def test_users(self):
        users = make_users(40)
        users[0]["password"] = "reported-pw"  # a camera that reports one: not kept
        with OnvifCamera() as cam:
            cam.configure(users=users)
            ret, res, out = call(cam, "devmgmt_get_users")
            self.assertEqual((ret, res["SizeNum"], len(res["UserInfo"])), (0, 32, 32))
            self.assertEqual(res["UserInfo"][31], {"UserLevel": 2, "cUserName": "user32", "cPasswordSet": 0})
            self.assertFalse(any(u["cPasswordSet"] for u in res["UserInfo"]))
            self.assertNotIn("reported-pw", out["stdout"] + out["stderr"])
            call(cam, "devmgmt_deleteUsers", "cUserName=user07")
            self.assertEqual(texts(body(cam, "DeleteUsers"), TDS + "Username"), ["user07"])

    def test_relays_delay_in_milliseconds(self):
        with OnvifCamera() as cam:
            cam.configure(relays=[{"token": "relay_%d" % i, "mode": "Bistable", "delay": "PT0.5S", "idle": "open"}
                                  for i in range(34)])
            ret, res, _ = call(cam, "devmgmt_get_relayOutputs")
            self.assertEqual((ret, res["iOutputSize"]), (0, 32))
            self.assertEqual(res["tRelayOutputs"][0], {"cTokenName": "relay_0", "iDelayTime": 500, "tMode": 1,
                                                       "tIdle": 1, "tLogical": 0})
            call(cam, "devmgmt_set_relayOutputSettings", "cTokenName=relay_3", "iDelayTime=500", "tMode=1", "tIdle=1")
            b = body(cam, "SetRelayOutputSettings")
            self.assertEqual(b.findtext(TDS + "RelayOutputToken"), "relay_3")
            p = b.find(TDS + "Properties")
            self.assertEqual([c.tag.split("}")[1] for c in p], ["Mode", "DelayTime", "IdleState"])
            self.assertEqual((p.findtext(TT + "Mode"), p.findtext(TT + "IdleState")), ("Bistable", "open"))
            self.assertEqual(seconds(p.findtext(TT + "DelayTime")), 0.5)  # gSOAP writes PT00H00M00.500S
            call(cam, "devmgmt_set_relayOutputState", "cTokenName=relay_3", "tLogical=1")
            b = body(cam, "SetRelayOutputState")
            self.assertEqual((b.findtext(TDS + "RelayOutputToken"), b.findtext(TDS + "LogicalState")),
                             ("relay_3", "inactive"))


class Identification(unittest.TestCase):
    def test_classification(self):
        cases = [
            # (manufacturer, model, cBrand, cModel, cProtocol)
            ("Brevantis", "QX-1", "Brevantis", "QX-1", "Kolva"),
            ("brevantis", "QX-1", "ONVIF", "QX-1", "TCP"),
            ("Brevantis Ltd", "QX-1", "ONVIF", "QX-1", "TCP"),
            ("Acme", "Cam 9", "ONVIF", "Cam 9", "TCP"),
        ]
        with OnvifCamera() as cam:
            for manufacturer, model, brand, cmodel, protocol in cases:
                cam.configure(manufacturer=manufacturer, model=model)
                ret, res, out = call(cam, "-i", 7, "camera_auto_detection")
                self.assertEqual((ret, res["iCamID"], res["cBrand"], res["cModel"], res["cProtocol"]),
                                 (0, 7, brand, cmodel, protocol), manufacturer)
                self.assertIn("[nvc_api_camera_auto_detection]7 %s %s %s\n" % (brand, cmodel, protocol),
                              out["stdout"])
            # No Model: nothing is written, and still success.
            cam.reply("GetDeviceInformation", body="<tds:GetDeviceInformationResponse><tds:Manufacturer>Brevantis"
                                                   "</tds:Manufacturer></tds:GetDeviceInformationResponse>")
            ret, res, _ = call(cam, "-i", 7, "camera_auto_detection")
            self.assertEqual((ret, res), (0, {"iCamID": 7, "cProtocol": "", "cBrand": "", "cModel": ""}))
            cam.reply("GetDeviceInformation", fault={"reason": "no"})
            self.assertEqual(call(cam, "camera_auto_detection")[0], -2)


class Secrets(unittest.TestCase):
    def test_account_and_pppoe_passwords(self):
        account = "Acc-7q!unique"
        pppoe = "Ppp-3z!unique"
        env = dict(os.environ, NVC_PROBE_ACCOUNT_PASSWORD=account, NVC_PROBE_PPPOE_PASSWORD=pppoe)
        with OnvifCamera() as cam:
            outs = []
            for name, op in (("devmgmt_createUsers", "CreateUsers"), ("devmgmt_setUser", "SetUser")):
                cam.clear()
                outs.append(probe(cam, name, "cUserName=guest", "UserLevel=1", env=env))
                user = body(cam, op).find(TDS + "User")
                self.assertEqual(user.findtext(TT + "Password"), account, name)
                self.assertEqual(user.findtext(TT + "UserLevel"), "Operator", name)
                # A camera that echoes the request in its fault.
                cam.reply(op, fault={"reason": "bad password " + account})
                outs.append(probe(cam, name, "cUserName=guest", env=env))
                self.assertEqual(outs[-1]["ret"], -2)
                self.assertIn("bad password ***", outs[-1]["stderr"])
            cam.clear()
            outs.append(probe(cam, "devmgmt_get_networkconfigs", "PppoeCfg.cUsername=dsl", env=env))
            outs.append(probe(cam, "devmgmt_set_networkinterfaces", "eType=2", env=env))
            self.assertFalse(any(pppoe in r["body"] for r in cam.requests()))
            for out in outs:
                text = out["stdout"] + out["stderr"]
                self.assertNotIn(account, text)
                self.assertNotIn(pppoe, text)
            # The probe takes no password as an argument.
            with self.assertRaises(AssertionError):
                probe(cam, "devmgmt_createUsers", "cUserName=guest", "cPassword=x")


if __name__ == "__main__":
    unittest.main()
