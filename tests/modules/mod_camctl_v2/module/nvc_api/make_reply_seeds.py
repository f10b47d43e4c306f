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

from onvif_camera import (CameraFault, OnvifCamera, make_interface, make_message, make_presets,  # noqa: E402
                          make_profile, make_profiles, make_users, notification_messages)
from test_onvif_camera import MEDIA_REQUESTS  # noqa: E402

# Row of kWrappers in fuzz_nvc_reply.cpp -> the operation it decodes, or the
# operations of its requests in order.
ROWS = {0: "tds.GetCapabilities", 1: "trt.GetProfiles", 2: "tptz.GetConfigurationOptions",
        3: "tev.Subscribe", 4: "tev.Renew", 5: "tev.Unsubscribe", 6: "tev.CreatePullPointSubscription",
        7: "tev.PullMessages", 8: "tev.SetSynchronizationPoint", 9: "tev.GetEventProperties"}
ROWS.update({10 + i: "trt." + op for i, op in enumerate([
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
    40: ["trt.GetVideoSourceConfigurations", "trt.SetVideoSourceConfiguration"],
    41: ["trt.GetMetadataConfigurations", "trt.SetMetadataConfiguration"],
    42: "trt.GetVideoEncoderConfiguration",
    43: "trt.GetVideoEncoderConfigurationOptions",
    44: ["trt.GetVideoEncoderConfigurations", "trt.GetVideoEncoderConfigurationOptions", "trt.GetProfiles",
         "trt.SetVideoEncoderConfiguration"],
    45: "trt.GetAudioEncoderConfiguration",
    46: "trt.GetAudioEncoderConfigurationOptions",
    47: "tptz.GetConfigurations",
    48: ["tds.GetCapabilities", "trt.GetProfiles", "trt.GetProfile"] + ["trt.GetStreamUri"] * 3,
    49: ["tds.GetCapabilities", "trt.GetProfiles"] + ["trt.GetStreamUri"] * 3,
    50: ["tds.GetCapabilities", "trt.GetProfiles"] + ["trt.GetVideoEncoderConfigurationOptions"] * 3,
    51: ["tds.GetCapabilities", "trt.GetProfiles"] + ["trt.GetVideoEncoderConfiguration"] * 3,
    52: ["timg.GetOptions", "timg.GetImagingSettings"],
    53: ["timg.GetOptions", "timg.GetImagingSettings", "timg.SetImagingSettings"],
    54: "tan.GetRules",
    55: "tan.GetAnalyticsModules",
    56: "tan.ModifyRules",
    57: "tan.ModifyAnalyticsModules",
    58: ["tds.GetCapabilities", "trt.GetProfiles", "tan.GetRules", "tan.GetAnalyticsModules", "tan.ModifyRules",
         "tan.ModifyAnalyticsModules"],
    59: ["tds.GetCapabilities", "trt.GetVideoSources", "timg.GetOptions", "timg.GetImagingSettings"],
})
# The device-management and PTZ wrappers.
ROWS.update(enumerate([
    "tds.GetDeviceInformation", "tds.GetNetworkInterfaces", "tds.SetNetworkInterfaces",
    "tds.GetNetworkDefaultGateway", "tds.SetNetworkDefaultGateway", "tds.SetNetworkDefaultGateway", "tds.GetDNS",
    "tds.SetDNS", "tds.GetNetworkProtocols", "tds.GetNetworkProtocols", "tds.GetNetworkProtocols",
    "tds.SetNetworkProtocols", "tds.SetNetworkProtocols", "tds.SetNetworkProtocols", "tds.GetNTP", "tds.SetNTP",
    "tds.GetZeroConfiguration", "tds.SetZeroConfiguration", "tds.GetIPAddressFilter", "tds.SetIPAddressFilter",
    "tds.AddIPAddressFilter", "tds.RemoveIPAddressFilter", "tds.GetRelayOutputs", "tds.SetRelayOutputSettings",
    "tds.SetRelayOutputState", "tds.GetUsers", "tds.CreateUsers", "tds.SetUser", "tds.DeleteUsers",
    "tptz.ContinuousMove", "tptz.Stop", "tptz.GotoPreset", "tptz.GetPresets", "tptz.SetPreset", "tptz.RemovePreset",
    "tptz.GetNode", "tptz.SendAuxiliaryCommand"], start=60))
SEPARATOR = b"\0\0\0\0"


def request_record(op):
    """What the fixture's reply values read of a request: its body."""
    prefix, name = op.split(".")
    ns = {"trt": "http://www.onvif.org/ver10/media/wsdl"}.get(prefix, "urn:none")
    body = '<%s xmlns="%s">%s</%s>' % (name, ns, MEDIA_REQUESTS.get(name, ""), name)
    return {"tls": False, "port": 80, "body": body}


def http_message(head, data, chunked=False, step=61, close=False):
    """An HTTP message of head (start and header lines, each ending in CRLF)
    and body bytes, framed by Content-Length or in chunks of step bytes."""
    if chunked:
        parts = b"".join(b"%x\r\n%s\r\n" % (len(data[i:i + step]), data[i:i + step])
                         for i in range(0, len(data), step))
        return (head + "Transfer-Encoding: chunked\r\n\r\n").encode() + parts + b"0\r\n\r\n"
    return (head + "Content-Length: %d\r\n%s\r\n" % (len(data), "Connection: close\r\n" if close else "")).encode() + data


def http(body, chunked=False, status=200):
    head = "HTTP/1.1 %d OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n" % status
    return http_message(head, body.encode(), chunked)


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
            "_noreference": {"events_reference": False},
            "_prefix40": {"interfaces": [make_interface(manual=[("192.0.2.10", 40)])]},
            "_300presets": {"presets": make_presets(300)},
            "_40users": {"users": make_users(40)},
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
        # Pulled messages: the topics of the pull path, and more than the
        # record holds.
        pulled = {
            "_messages": [{"topic": "tns1:VideoSource/tns1:MotionAlarm", "data": {"State": "true"}},
                          {"topic": "tns1:Device/tns1:Trigger/tns1:DigitalInput",
                           "data": {"LogicalState": "inactive"}},
                          {"topic": "tns1:Device/Trigger/DigitalInput", "message": make_message({"State": "false"})},
                          {"topic": "tns1:RuleEngine/CellMotionDetector/Motion"}],
            "_70messages": [{"topic": "tns1:VideoAnalytics/tnsaxis:MotionDetection", "data": {"Level": str(i % 2)}}
                            for i in range(70)],
        }
        for suffix, messages in pulled.items():
            body = cam._envelope(cam.config, cam._body("tev.PullMessages", cam.config, request_record("tev.PullMessages"),
                                                       {"messages": notification_messages(messages)}))
            with open(os.path.join(out, "7_PullMessages%s" % suffix), "wb") as f:
                f.write(bytes([7]) + http(body))
    finally:
        cam.stop()


if __name__ == "__main__":
    main()
