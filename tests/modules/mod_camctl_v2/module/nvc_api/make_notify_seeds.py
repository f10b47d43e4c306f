#!/usr/bin/python3
"""Writes the seed corpus of fuzz_nvc_notify: whole HTTP requests as a camera
posts them to the notification receiver, built from the ONVIF camera
fixture's Notify (tests/support/onvif_camera.py): each topic of the
receiver's table on and off, two messages, no Message, no Data, a long
topic, a chunked request, and requests that are no Notify. Run it again
after changing the table or the fixture's Notify:

    tests/modules/mod_camctl_v2/module/nvc_api/make_notify_seeds.py
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "support"))
sys.path.insert(0, HERE)

from make_reply_seeds import http_message  # noqa: E402
from onvif_camera import make_message, notify_request  # noqa: E402

CONSUMER = "http://192.0.2.1:12000/onvif_notify_server/"
# (topic, data that means off, data that means on), as the receiver reads them.
TOPICS = [
    ("tns1:RuleEngine/tns1:FieldDetector/tns1:ObjectsInside", None, {"IsInside": "true"}),
    ("tns1:VideoSource/tns1:MotionAlarm", {"State": "false"}, {"State": "true"}),
    ("tns1:RuleEngine/tt:CellMotionDetector/tt:Motion", {"IsMotion": "false"}, {"IsMotion": "true"}),
    ("tns1:RuleEngine/CellMotionDetector/Motion", {"IsMotion": "false"}, {"IsMotion": "true"}),
    ("tns1:VideoAnalytics/tnsaxis:MotionDetection", {"active": "0"}, {"active": "1"}),
    ("tns1:VideoSource/MotionAlarm", {"State": "false"}, {"State": "true"}),
    ("tns1:Device/tns1:Trigger/tns1:DigitalInput", {"LogicalState": "inactive"}, {"LogicalState": "active"}),
    ("tns1:Device/Trigger/DigitalInput", {"LogicalState": "false"}, {"LogicalState": "true"}),
    ("tnsExt:Device/Trigger/Relay", {"LogicalState": "false"}, {"LogicalState": "true"}),
    ("tns1:UserAlarm/tnsaxis:Recurring/Interval", {"active": "0"}, {"active": "1"}),
]
INSIDE_FALSE = ('<tt:Message UtcTime="2024-01-01T00:00:00Z"><tt:Data><tt:ElementItem Name="Object">'
                '<tt:Object IsInside="false"/></tt:ElementItem></tt:Data></tt:Message>')


def http(body, chunked=False):
    head = ("POST /onvif_notify_server/ HTTP/1.1\r\nHost: 192.0.2.1:12000\r\n"
            'Content-Type: application/soap+xml; charset=utf-8; action="http://docs.oasis-open.org/wsn/bw-2/'
            'NotificationConsumer/Notify"\r\n')
    return http_message(head, body, chunked, step=97, close=True)


def main():
    out = os.path.join(HERE, "corpus", "fuzz_nvc_notify")
    os.makedirs(out, exist_ok=True)
    seeds = {}
    for i, (topic, off, on) in enumerate(TOPICS):
        off_message = {"topic": topic, "message": INSIDE_FALSE} if off is None else {"topic": topic, "data": off}
        seeds["%02d_off" % i] = http(notify_request([off_message], CONSUMER))
        seeds["%02d_on" % i] = http(notify_request([{"topic": topic, "data": on}], CONSUMER))
    motion = {"topic": "tns1:VideoSource/tns1:MotionAlarm", "data": {"State": "true"}}
    seeds["two_messages"] = http(notify_request([motion, {"topic": TOPICS[6][0], "data": TOPICS[6][1]}], CONSUMER))
    seeds["no_message"] = http(notify_request([{"topic": TOPICS[1][0]}], CONSUMER))
    seeds["no_data"] = http(notify_request([{"topic": TOPICS[1][0], "message": make_message(None, {"S": "false"})}],
                                           CONSUMER))
    seeds["long_topic"] = http(notify_request([{"topic": TOPICS[1][0] + "x" * 5000, "data": {"State": "true"}}],
                                              CONSUMER))
    seeds["chunked"] = http(notify_request([motion], CONSUMER), chunked=True)
    seeds["other_element"] = http(b'<?xml version="1.0"?><e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope">'
                                  b'<e:Body><Other xmlns="urn:x"/></e:Body></e:Envelope>')
    seeds["not_soap"] = http(b"<broken>")
    seeds["get"] = b"GET /onvif_notify_server/ HTTP/1.1\r\nHost: 192.0.2.1\r\n\r\n"
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
