#!/usr/bin/python3
"""Writes the seed corpus of fuzz_nvc_reply from the ONVIF camera fixture's
templates: per wrapper row (the first byte), the HTTP reply the fixture
would send, plus a few variants (a fault, a chunked reply, many profiles,
long texts). Run it again after adding a row or a template:

    tests/modules/mod_camctl_v2/module/nvc_api/make_reply_seeds.py
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "support"))

from onvif_camera import OnvifCamera, make_interface, make_presets, make_profiles, make_users  # noqa: E402

# Row of kWrappers in fuzz_nvc_reply.cpp -> the operation it decodes.
ROWS = {0: "tds.GetCapabilities", 1: "trt.GetProfiles", 2: "tptz.GetConfigurationOptions"}
ROWS.update(enumerate([
    "tds.GetDeviceInformation", "tds.GetNetworkInterfaces", "tds.SetNetworkInterfaces",
    "tds.GetNetworkDefaultGateway", "tds.SetNetworkDefaultGateway", "tds.SetNetworkDefaultGateway", "tds.GetDNS",
    "tds.SetDNS", "tds.GetNetworkProtocols", "tds.GetNetworkProtocols", "tds.GetNetworkProtocols",
    "tds.SetNetworkProtocols", "tds.SetNetworkProtocols", "tds.SetNetworkProtocols", "tds.GetNTP", "tds.SetNTP",
    "tds.GetZeroConfiguration", "tds.SetZeroConfiguration", "tds.GetIPAddressFilter", "tds.SetIPAddressFilter",
    "tds.AddIPAddressFilter", "tds.RemoveIPAddressFilter", "tds.GetRelayOutputs", "tds.SetRelayOutputSettings",
    "tds.SetRelayOutputState", "tds.GetUsers", "tds.CreateUsers", "tds.SetUser", "tds.DeleteUsers",
    "tptz.ContinuousMove", "tptz.Stop", "tptz.GotoPreset", "tptz.GetPresets", "tptz.SetPreset", "tptz.RemovePreset",
    "tptz.GetNode", "tptz.SendAuxiliaryCommand"], start=3))


def http(body, chunked=False, status=200):
    data = body.encode()
    head = "HTTP/1.1 %d OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n" % status
    if chunked:
        parts = b"".join(b"%x\r\n%s\r\n" % (len(data[i:i + 61]), data[i:i + 61]) for i in range(0, len(data), 61))
        return (head + "Transfer-Encoding: chunked\r\n\r\n").encode() + parts + b"0\r\n\r\n"
    return (head + "Content-Length: %d\r\n\r\n" % len(data)).encode() + data


def main():
    out = os.path.join(HERE, "corpus", "fuzz_nvc_reply")
    os.makedirs(out, exist_ok=True)
    cam = OnvifCamera()
    try:
        record = {"tls": False, "port": 80, "body": ""}
        variants = {
            "": {},
            "_20profiles": {"profiles": make_profiles(20)},
            "_longtexts": {"ptz_options": dict(cam.config["ptz_options"],
                                               pan_tilt={"uri": "u" * 300, "x_min": -1, "x_max": 1,
                                                         "y_min": -1, "y_max": 1}),
                           "profiles": [dict(make_profiles(1)[0], token="t" * 300)]},
            "_prefix40": {"interfaces": [make_interface(manual=[("192.0.2.10", 40)])]},
            "_300presets": {"presets": make_presets(300)},
            "_40users": {"users": make_users(40)},
        }
        for row, op in ROWS.items():
            written = set()
            for suffix, changes in variants.items():
                config = dict(cam.config, **changes)
                body = cam._envelope(config, cam._body(op, config, record, {}))
                if body in written:
                    continue  # the variant does not change this reply
                written.add(body)
                name = "%d_%s%s" % (row, op.split(".")[1], suffix)
                with open(os.path.join(out, name), "wb") as f:
                    f.write(bytes([row]) + http(body))
            with open(os.path.join(out, "%d_chunked" % row), "wb") as f:
                f.write(bytes([row]) + http(cam._envelope(cam.config, cam._body(op, cam.config, record, {})), True))
            with open(os.path.join(out, "%d_fault" % row), "wb") as f:
                fault = cam._fault(cam.config, "Sender", "ter:InvalidArgVal", "bad", "detail")
                f.write(bytes([row]) + http(fault, status=400))
    finally:
        cam.stop()


if __name__ == "__main__":
    main()
