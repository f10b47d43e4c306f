#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_camctl_handler (run again after changing
a record): each seed is a behaviour byte and a sequence of requests."""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("ZUR_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", ".."))
import camctl_testlib as c  # noqa: E402

IP = "127.0.0.2"
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "fuzz_camctl_handler")


def msg(msg_id, payload=b""):
    return struct.pack("<HH", msg_id, len(payload)) + payload


def every_request(ip=IP, user="admin", password="secret", model="Onvif"):
    cam = ip if ip.count(".") == 3 and len(ip) < 16 else IP
    return [
        msg(c.SET_VIDEO_INPUT_CONFIG, c.camera(cam, user=user, password=password, model=model)),
        msg(c.GET_STREAM_URI, c.camera(cam, user=user, password=password, model=model)),
        msg(c.GET_STREAM_URI_EXT, c.camera(cam, user=user, password=password, model=model)),
        msg(c.GET_VIDEO_OPTIONS, c.with_ip(ip, 2644)),
        msg(c.GET_VIDEO_OPTIONS_EXT, c.with_ip(ip, 3764)),
        msg(c.GET_VIDEO_CONFIGS, c.with_ip(ip, 112)),
        msg(c.GET_VIDEO_CONFIGS_EXT, c.with_ip(ip, 1956)),
        msg(c.GET_COLOR_CONFIGS, c.with_ip(ip, 84)),
        msg(c.GET_AUDIO_CONFIGS, c.with_ip(ip, 76)),
        msg(c.SET_COLOR_CONFIGS, c.colour(ip, 10, 20, 30, 40, 50)),
        msg(c.SET_VIDEO_CONFIGS, c.set_video(ip, [c.codec(25), c.codec(10, 1)])),
        msg(c.SET_VIDEO_CONFIGS_EXT, c.set_video_ext(ip, 2, [c.codec_ext(25), c.codec_ext(15)])),
        msg(c.PTZ_ACTION, c.ptz(ip, 2, password=password, model=model)),
        msg(c.SET_MOTION_DETECTION, c.motion(ip, 1, 2, 20, 10, model=model, password=password)),
        msg(c.UPDATE_CAM_CONNECT_STATUS, c.connect_status(cam, 1)),
        msg(c.ALIVE_QUERY, b"x"),
    ]


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "every_request_reachable": bytes([1]) + b"".join(every_request()),
        "every_request_unreachable": bytes([0]) + b"".join(every_request()),
        "every_request_api_fails": bytes([3]) + b"".join(every_request()),
        # Text fields that fill their width: no NUL anywhere.
        "full_width_texts": bytes([1]) + b"".join(every_request("1" * 70, "u" * 40, "p" * 40, "QIR7718" + "x" * 60)),
        "wrong_lengths": bytes([1]) + b"".join(msg(m[0] | m[1] << 8, m[4:][:-1]) + msg(m[0] | m[1] << 8, m[4:] + b"!")
                                               for m in every_request()),
        "discovery": bytes([1 | 2 << 2 | 16]) + msg(c.DISCOVERY) + msg(c.DISCOVERY, b"again"),
        "ext_sizes": bytes([1]) + msg(c.SET_VIDEO_INPUT_CONFIG, c.camera(IP)) +
        b"".join(msg(c.SET_VIDEO_CONFIGS_EXT, c.set_video_ext(IP, n, [c.codec_ext(25)] * 4)) for n in (0, 4, 5, -1)),
        "motion_models": bytes([1]) + b"".join(msg(c.SET_MOTION_DETECTION, c.motion(IP, 0, 0, x2, 10, model=m))
                                               for m in ("QMO932M", "QIR7436", "QOT5936_R57", "other")
                                               for x2 in (20, 21)),
        "ipv6_and_unknown": bytes([1]) + msg(c.SET_VIDEO_INPUT_CONFIG, c.camera("2001:db8::1")) +
        msg(c.GET_STREAM_URI, c.camera("2001:db8::1")) + msg(c.GET_VIDEO_CONFIGS, c.with_ip("0.0.0.0", 112)) +
        msg(0x0208, b"abc") + msg(0x7E00),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
