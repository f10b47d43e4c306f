#!/usr/bin/python3
"""Writes the seed corpus of fuzz_nvc_reply from the ONVIF camera fixture's
templates: per wrapper row (the first byte), the HTTP replies the fixture
would send to its requests (separated by four NUL bytes), plus a few
variants (a fault, a chunked reply, many profiles, long texts). Run it again
after adding a row or a template:

    tests/modules/mod_camctl_v2/module/nvc_api/make_reply_seeds.py
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "support"))

from onvif_camera import CameraFault, OnvifCamera, make_profile, make_profiles  # noqa: E402
from test_onvif_camera import MEDIA_REQUESTS  # noqa: E402

# Row of kWrappers in fuzz_nvc_reply.cpp -> the operation it decodes, or the
# operations of its requests in order.
ROWS = {0: "tds.GetCapabilities", 1: "trt.GetProfiles", 2: "tptz.GetConfigurationOptions"}
ROWS.update({3 + i: "trt." + op for i, op in enumerate([
    "GetProfile", "CreateProfile", "GetStreamUri", "GetVideoSources", "GetVideoSourceConfigurations",
    "GetVideoEncoderConfigurations", "GetAudioSourceConfigurations", "GetAudioEncoderConfigurations",
    "GetVideoAnalyticsConfigurations", "GetVideoSourceConfiguration", "GetVideoSourceConfigurationOptions",
    "GetCompatibleVideoSourceConfigurations", "GetCompatibleAudioSourceConfigurations",
    "GetCompatibleAudioEncoderConfigurations", "GetMetadataConfiguration", "GetMetadataConfigurations",
    "GetMetadataConfigurationOptions", "DeleteProfile", "AddVideoSourceConfiguration",
    "RemoveVideoSourceConfiguration", "AddVideoEncoderConfiguration", "RemoveVideoEncoderConfiguration",
    "AddAudioSourceConfiguration", "RemoveAudioSourceConfiguration", "AddAudioEncoderConfiguration",
    "RemoveAudioEncoderConfiguration", "AddPTZConfiguration", "RemovePTZConfiguration", "StartMulticastStreaming",
    "StopMulticastStreaming"])})
ROWS.update({
    33: ["trt.GetVideoSourceConfigurations", "trt.SetVideoSourceConfiguration"],
    34: ["trt.GetMetadataConfigurations", "trt.SetMetadataConfiguration"],
    35: "trt.GetVideoEncoderConfiguration",
    36: "trt.GetVideoEncoderConfigurationOptions",
    37: ["trt.GetVideoEncoderConfigurations", "trt.GetVideoEncoderConfigurationOptions", "trt.GetProfiles",
         "trt.SetVideoEncoderConfiguration"],
    38: "trt.GetAudioEncoderConfiguration",
    39: "trt.GetAudioEncoderConfigurationOptions",
    40: "tptz.GetConfigurations",
    41: ["tds.GetCapabilities", "trt.GetProfiles", "trt.GetProfile"] + ["trt.GetStreamUri"] * 3,
    42: ["tds.GetCapabilities", "trt.GetProfiles"] + ["trt.GetStreamUri"] * 3,
    43: ["tds.GetCapabilities", "trt.GetProfiles"] + ["trt.GetVideoEncoderConfigurationOptions"] * 3,
    44: ["tds.GetCapabilities", "trt.GetProfiles"] + ["trt.GetVideoEncoderConfiguration"] * 3,
    45: ["timg.GetOptions", "timg.GetImagingSettings"],
    46: ["timg.GetOptions", "timg.GetImagingSettings", "timg.SetImagingSettings"],
    47: "tan.GetRules",
    48: "tan.GetAnalyticsModules",
    49: "tan.ModifyRules",
    50: "tan.ModifyAnalyticsModules",
    51: ["tds.GetCapabilities", "trt.GetProfiles", "tan.GetRules", "tan.GetAnalyticsModules", "tan.ModifyRules",
         "tan.ModifyAnalyticsModules"],
    52: ["tds.GetCapabilities", "trt.GetVideoSources", "timg.GetOptions", "timg.GetImagingSettings"],
})
SEPARATOR = b"\0\0\0\0"


def request_record(op):
    """What the fixture's reply values read of a request: its body."""
    prefix, name = op.split(".")
    ns = {"trt": "http://www.onvif.org/ver10/media/wsdl"}.get(prefix, "urn:none")
    body = '<%s xmlns="%s">%s</%s>' % (name, ns, MEDIA_REQUESTS.get(name, ""), name)
    return {"tls": False, "port": 80, "body": body}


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
        variants = {
            "": {},
            "_20profiles": {"profiles": make_profiles(20)},
            "_longtexts": {"ptz_options": dict(cam.config["ptz_options"],
                                               pan_tilt={"uri": "u" * 300, "x_min": -1, "x_max": 1,
                                                         "y_min": -1, "y_max": 1}),
                           "profiles": [dict(make_profiles(1)[0], token="t" * 300)]},
        }
        variants["_vendor"] = {"profiles": [dict(make_profile(1), video_encoder=dict(
            make_profile(1)["video_encoder"], mpeg4_gov=8,
            multicast_extra='<v:X xmlns:v="urn:v" a="1">t<v:Y/></v:X>'))], "prefixes": {"tt": "sch"}}

        def replies(ops, config, chunked=False):
            return SEPARATOR.join(http(cam._envelope(config, cam._body(op, config, request_record(op), {})), chunked)
                                  for op in ops)

        for row, ops in ROWS.items():
            ops = [ops] if isinstance(ops, str) else ops
            written = set()
            for suffix, changes in variants.items():
                if suffix == "_20profiles" and len(ops) > 1:
                    continue  # long lists: one reply of each is enough
                try:
                    data = replies(ops, dict(cam.config, **changes))
                except CameraFault:
                    continue  # the variant has not what the requests name
                if data in written:
                    continue  # the variant does not change these replies
                written.add(data)
                name = "%d_%s%s" % (row, ops[-1].split(".")[1], suffix)
                with open(os.path.join(out, name), "wb") as f:
                    f.write(bytes([row]) + data)
            with open(os.path.join(out, "%d_chunked" % row), "wb") as f:
                f.write(bytes([row]) + replies(ops, cam.config, True))
            with open(os.path.join(out, "%d_fault" % row), "wb") as f:
                fault = cam._fault(cam.config, "Sender", "ter:InvalidArgVal", "bad", "detail")
                f.write(bytes([row]) + http(fault, status=400))
    finally:
        cam.stop()


if __name__ == "__main__":
    main()
