#!/usr/bin/python3
"""Writes the seed corpus of fuzz_nvc_discovery from the discovery test
peers' builders (tests/support/discovery_peers.py): per reader (the first
byte) a few typical and edge inputs. Run it again after changing a
builder:

    tests/modules/mod_camctl_v2/module/nvc_api/make_discovery_seeds.py
"""

import base64
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "support"))

import discovery_peers as dp  # noqa: E402

S = "onvif://www.onvif.org/"


def match(xaddrs, scopes, types="dn:NetworkVideoTransmitter", address="urn:uuid:1"):
    return "\n".join([xaddrs, scopes, types, address]).encode()


def main():
    out = os.path.join(HERE, "corpus", "fuzz_nvc_discovery")
    os.makedirs(out, exist_ok=True)
    brief = dp.brief_xml("DVR-16", ("\ufeffHall").encode("utf-16-be"))
    seeds = {
        "0_binary_port": dp.binary_reply(data_len=105, port=8080, device_id="Lobby"),
        "0_binary_30": dp.binary_reply(length=30),
        "0_xml": dp.xml_reply(DeviceName="Gate", ModelName="QJB932", MacAddr="02:00:00:00:00:03",
                              HttpPort="8080", Category="IPCAM"),
        "0_xml_empty_port": dp.xml_reply(HttpPort=None),
        "1_ostra": dp.ostra_reply("QZV8000", "Store", "AA:BB:CC:DD:EE:FF"),
        "1_ostra_short": dp.ostra_reply("QZV8000", "Store", "", length=150),
        "2_brief": dp.brief_reply(brief),
        "2_brief_no_length": dp.brief_reply(dp.brief_xml("M", "Hall".encode("utf-16-le") + b"x"),
                                            content_length=False),
        "2_brief_not_base64": dp.brief_reply(dp.brief_xml("M", name_text="%%%=")),
        "3_link_local": match("http://169.254.3.4/onvif/device_service http://192.168.1.64:8080/onvif/device_service",
                              S + "name/Acme_Cam99 " + S + "hardware/X1 " + S + "location/country/germany"),
        "3_https_ipv6": match("https://[fe80::1]/onvif https://192.168.1.70/onvif", S + "type/video_encoder"),
        "3_many_scopes": match("http://10.0.0.1/", " ".join(S + "extension/x%d" % i for i in range(20)) +
                               " " + S + "name/" + "N" * 100),
        "3_dvr": match("http://10.0.0.2:81/", S + "name/Calvor_16", '"http://www.calvor.example/dvr":DVR'),
    }
    kinds = {"0": 0, "1": 1, "2": 2, "3": 3}
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([kinds[name[0]]]) + data)


if __name__ == "__main__":
    main()
