"""A scripted ONVIF camera for tests: SOAP 1.2 over HTTP, and over https
with a self-signed certificate, on a free port of 127.0.0.1 or ::1.

    with OnvifCamera(user="admin", password="secret") as cam:
        cam.port, cam.url("/onvif/device_service")
        cam.configure(profiles=make_profiles(20))      # what the camera reports
        cam.reply("GetProfiles", fault={"subcode": "ter:InvalidArgVal"})
        ... run the code under test ...
        for r in cam.requests():                       # every request, checked
            assert not r["problems"]

Replies come from the templates in onvif_templates/, keyed by the request's
soapAction ("tds.GetCapabilities": the action's service prefix and
operation name; the body element when the action names no known service),
filled from the configuration. A request is checked as it
arrives: the soapAction against the body element, the envelope and body
against the published schemas (onvif_schema.py), and the WS-Security
UsernameToken (password digest with the camera's password, a fresh 20-byte
nonce, Created in UTC, no Id, nothing else in the header). Operations other
than GetSystemDateAndTime need a valid digest; a request without one gets the
fault ter:NotAuthorized, as a camera answers. Per operation a test can script
a SOAP fault (with subcode), an HTTP error, broken XML, a chunked reply, a
delay, a reply trickled byte by byte, silence or a closed connection, from
its first request or after the first N ("skip"). ContinuousMove requests
record the velocity they carry (record["velocity"]).

The events service (tev, with the WS-BaseNotification operations under the
soapActions of their port types) also checks the literal termination times
PT120S (Subscribe, Renew) and PT1M (pull point), PullMessages' PT5S and
MessageLimit 2, the consumer address "http://HOST:PORT/onvif_notify_server/"
and Renew's WS-Addressing 1.0 To and Action headers. Subscribe answers with
a subscription address (or without one: "events_reference": False);
PullMessages takes its replies from "pull_replies" (a list: per pull a list
of notification messages, or a behaviour such as {"fault": {...}}), then
answers empty. cam.notify(messages) posts a Notify to the consumer address
the last Subscribe named (from a chosen 127.0.0.x source if asked) and
records the receiver's reply; "notify_on_subscribe" (a list of message
lists) posts them, one Notify each, right after answering a Subscribe.
A message is {"topic": T, "data": {"State": "true"}} (a tt:Message with that
Data), {"topic": T, "message": "<raw XML>"} or {"topic": T} (no Message).

As a program (for tests in other languages):

    onvif_camera.py [--host 127.0.0.1] [--https] [--cert-name NAME ...]
                    [--user U] [--password P] [--config FILE] [--until-signal]

prints one JSON line {"http_port", "https_port", "ca_file"} and serves until
its standard input closes (or, with --until-signal, until SIGTERM). On the
same port, /_fixture/... controls it:
POST /_fixture/config (JSON object: configuration keys), POST
/_fixture/reply?op=NAME (JSON behaviour, or null to remove it),
POST /_fixture/clear, GET /_fixture/requests (JSON) and
/_fixture/requests.txt (one line per request: key=value words).

/usr/bin/python3, standard library only.
"""

import base64
import datetime
import hashlib
import json
import os
import re
import select
import shutil
import socket
import socketserver
import ssl
import string
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET
from urllib.parse import parse_qs, urlsplit
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import onvif_schema  # noqa: E402

TEMPLATE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "onvif_templates")

SOAP12 = "http://www.w3.org/2003/05/soap-envelope"
WSSE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"
WSU = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"
PASSWORD_DIGEST = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest"
BASE64_BINARY = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary"

SERVICE_PREFIX = {
    "http://www.onvif.org/ver10/device/wsdl": "tds",
    "http://www.onvif.org/ver10/media/wsdl": "trt",
    "http://www.onvif.org/ver20/ptz/wsdl": "tptz",
    "http://www.onvif.org/ver10/events/wsdl": "tev",
    "http://www.onvif.org/ver20/imaging/wsdl": "timg",
    "http://www.onvif.org/ver20/analytics/wsdl": "tan",
}
SERVICE_PATHS = {
    "Analytics": "/onvif/analytics_service",
    "Device": "/onvif/device_service",
    "Events": "/onvif/events_service",
    "Imaging": "/onvif/imaging_service",
    "Media": "/onvif/media_service",
    "PTZ": "/onvif/ptz_service",
}
# Operations a camera answers without credentials.
NO_AUTH = {"tds.GetSystemDateAndTime"}

# The events service: WS-BaseNotification elements are served by it, and
# its operations' soapActions are those of event.wsdl's port types.
TEV = "http://www.onvif.org/ver10/events/wsdl"
WSNT = "http://docs.oasis-open.org/wsn/b-2"
WSA5 = "http://www.w3.org/2005/08/addressing"
BW2 = "http://docs.oasis-open.org/wsn/bw-2"
SERVICE_PREFIX[WSNT] = "tev"
EVENT_ACTIONS = {
    (WSNT, "Subscribe"): BW2 + "/NotificationProducer/SubscribeRequest",
    (WSNT, "Renew"): BW2 + "/SubscriptionManager/RenewRequest",
    (WSNT, "Unsubscribe"): BW2 + "/SubscriptionManager/UnsubscribeRequest",
    (WSNT, "Notify"): BW2 + "/NotificationConsumer/Notify",
    (TEV, "CreatePullPointSubscription"): TEV + "/EventPortType/CreatePullPointSubscriptionRequest",
    (TEV, "GetEventProperties"): TEV + "/EventPortType/GetEventPropertiesRequest",
    (TEV, "PullMessages"): TEV + "/PullPointSubscription/PullMessagesRequest",
    (TEV, "SetSynchronizationPoint"): TEV + "/PullPointSubscription/SetSynchronizationPointRequest",
}
ACTION_OPS = {action: "tev." + local for (ns, local), action in EVENT_ACTIONS.items()}
CONSUMER_ADDRESS = re.compile(r"^http://(\[[0-9A-Fa-f:.]+\]|[^/:\[\]]+):(\d+)/onvif_notify_server/$")
SUBSCRIPTION_PATHS = {"tev.Subscribe": "/onvif/subscription", "tev.CreatePullPointSubscription": "/onvif/pullpoint"}
DIALECT = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet"
# Configuration kinds of the fixture's profiles and their profile fragments.
CONFIG_PARTS = {
    "video_source": "VideoSourceConfiguration",
    "audio_source": "AudioSourceConfiguration",
    "video_encoder": "VideoEncoderConfiguration",
    "audio_encoder": "AudioEncoderConfiguration",
    "analytics": "VideoAnalyticsConfiguration",
    "ptz": "PTZConfiguration",
    "metadata": "MetadataConfiguration",
}
# Replies that list the configurations of a kind, and the element of each.
LIST_REPLIES = {
    "trt.GetVideoSourceConfigurations": ("video_source", "trt:Configurations"),
    "trt.GetVideoEncoderConfigurations": ("video_encoder", "trt:Configurations"),
    "trt.GetAudioSourceConfigurations": ("audio_source", "trt:Configurations"),
    "trt.GetAudioEncoderConfigurations": ("audio_encoder", "trt:Configurations"),
    "trt.GetVideoAnalyticsConfigurations": ("analytics", "trt:Configurations"),
    "trt.GetMetadataConfigurations": ("metadata", "trt:Configurations"),
    "trt.GetCompatibleVideoSourceConfigurations": ("video_source", "trt:Configurations"),
    "trt.GetCompatibleAudioSourceConfigurations": ("audio_source", "trt:Configurations"),
    "trt.GetCompatibleAudioEncoderConfigurations": ("audio_encoder", "trt:Configurations"),
    "tptz.GetConfigurations": ("ptz", "tptz:PTZConfiguration"),
}
# Replies with the one configuration the request's ConfigurationToken names.
ONE_REPLIES = {
    "trt.GetVideoSourceConfiguration": ("video_source", "trt:Configuration"),
    "trt.GetVideoEncoderConfiguration": ("video_encoder", "trt:Configuration"),
    "trt.GetAudioEncoderConfiguration": ("audio_encoder", "trt:Configuration"),
    "trt.GetMetadataConfiguration": ("metadata", "trt:Configuration"),
}
# Schema errors a request may have: SetMetadataConfiguration goes out
# without the SessionTimeout the schema requires.
ACCEPTED_SCHEMA_ERRORS = {
    "trt.SetMetadataConfiguration": ["SetMetadataConfiguration/Configuration: SessionTimeout missing (at least 1)"],
}

_schemas = None
_schemas_lock = threading.Lock()


class CameraFault(Exception):
    """Raised by a reply's values: the camera answers with this fault."""

    def __init__(self, subcode, reason):
        Exception.__init__(self, reason)
        self.subcode = subcode
        self.reason = reason


def _request_value(record, name):
    """The text of the request body's first element named name."""
    try:
        root = ET.fromstring(record["body"])
    except ET.ParseError:
        return None
    for el in root.iter():
        if el.tag.rsplit("}", 1)[-1] == name:
            return el.text or ""
    return None


def schemas():
    global _schemas
    with _schemas_lock:
        if _schemas is None:
            _schemas = onvif_schema.OnvifSchemas()
        return _schemas


def make_profile(i, video=True, audio=True, ptz=True, analytics=True, metadata=True, audio_encoding="G711"):
    """Profile i (1-based) as the fixture's configuration describes one."""
    p = {
        "token": "profile_%d" % i,
        "name": "Profile%d" % i,
        "video_source": {"token": "vsc_1", "name": "VideoSourceConfig", "source_token": "vsrc_1"},
        "audio_source": {"token": "asc_1", "name": "AudioSourceConfig", "source_token": "asrc_1"} if audio else None,
        # h264 / resolution / rate_control False leave that part out; mpeg4_gov
        # adds an MPEG4 part; multicast_extra is XML put after AutoStart.
        "video_encoder": {"token": "venc_%d" % i, "name": "VideoEncoder%d" % i, "encoding": "H264",
                          "width": 1920 if i == 1 else 640, "height": 1080 if i == 1 else 360, "quality": 5,
                          "fps": 25, "bitrate": 4096 if i == 1 else 512, "gov": 50, "use_count": 1,
                          "h264_profile": "Main", "h264": True, "mpeg4_gov": None, "resolution": True,
                          "rate_control": True, "multicast_address": "0.0.0.0", "multicast_port": 0,
                          "multicast_extra": ""} if video else None,
        "audio_encoder": {"token": "aenc_%d" % i, "name": "AudioEncoder%d" % i, "encoding": audio_encoding,
                          "bitrate": 64, "sample_rate": 8} if audio else None,
        "analytics": {"token": "va_%d" % i, "name": "VideoAnalytics%d" % i} if analytics else None,
        "ptz": {"token": "ptz_cfg_1", "name": "PTZConfig1", "node_token": "ptz_node_1"} if ptz else None,
        "metadata": {"token": "md_%d" % i, "name": "Metadata%d" % i, "multicast_extra": ""} if metadata else None,
        "extension": "",
    }
    return p


def make_profiles(n, **kw):
    return [make_profile(i + 1, **kw) for i in range(n)]


def default_video_encoder_options():
    """GetVideoEncoderConfigurationOptions: a codec part set to None is left
    out; extension parts add a BitrateRange to the codec's own values."""
    return {
        "quality_min": 1, "quality_max": 10,
        "jpeg": {"resolutions": [[1920, 1080], [640, 360]], "fps_min": 1, "fps_max": 25},
        "mpeg4": None,
        "h264": {"resolutions": [[1920, 1080], [1280, 720], [640, 360]], "fps_min": 1, "fps_max": 30,
                 "gov_min": 1, "gov_max": 250},
        "extension": {"jpeg": {"bitrate_min": 64, "bitrate_max": 8192}, "mpeg4": None,
                      "h264": {"bitrate_min": 32, "bitrate_max": 16384}},
    }


# The cell layout of the fixture's motion module (22 x 18 cells).
CELL_LAYOUT = ('<tt:CellLayout Columns="22" Rows="18"><tt:Transformation><tt:Translate x="-1.0" y="-1.0"/>'
               '<tt:Scale x="0.090909" y="0.111111"/></tt:Transformation></tt:CellLayout>')
COLOUR_QUANTITIES = ("Brightness", "ColorSaturation", "Contrast", "Sharpness")


def default_imaging():
    """Per colour quantity its range (min, max; None: no range in the
    options) and current value (None: not in the settings)."""
    return {"Brightness": {"min": 0, "max": 100, "value": 50},
            "ColorSaturation": {"min": 0, "max": 100, "value": 60},
            "Contrast": {"min": 0, "max": 100, "value": 40},
            "Sharpness": {"min": 0, "max": 15, "value": 6}}


def default_analytics():
    """The cell-motion rule and module: simple items as [name, value]
    pairs, element items as [name, XML]."""
    return {
        "rules": [{"name": "MyMotionDetectorRule", "type": "tt:CellMotionDetector",
                   "simple": [["MinCount", "5"], ["AlarmOnDelay", "100"], ["AlarmOffDelay", "1000"],
                              ["ActiveCells", "0P8A8A=="]], "element": []}],
        "modules": [{"name": "MyCellMotionModule", "type": "tt:CellMotionEngine",
                     "simple": [["Sensitivity", "60"]], "element": [["Layout", CELL_LAYOUT]]}],
    }


def unpackbits(data):
    """PackBits decoded (the encoder's format: header h, then h + 1 literal
    bytes for h 0..127, or one byte repeated 1 - h times for h -127..-1)."""
    out = bytearray()
    i = 0
    while i < len(data):
        h = data[i] - 256 if data[i] > 127 else data[i]
        i += 1
        if h >= 0:
            if i + h + 1 > len(data):
                raise ValueError("literal beyond the data")
            out += data[i:i + h + 1]
            i += h + 1
        elif h > -128:
            if i >= len(data):
                raise ValueError("run without its byte")
            out += bytes([data[i]]) * (1 - h)
            i += 1
        else:
            raise ValueError("header -128")
    return bytes(out)


def decode_active_cells(text, columns, rows):
    """ActiveCells (Base64 of PackBits of the cell bits, row by row, most
    significant bit first) as rows of 0/1."""
    bits = unpackbits(base64.b64decode(text, validate=True))
    if len(bits) != (columns * rows + 7) // 8:
        raise ValueError("%d mask bytes for %d x %d cells" % (len(bits), columns, rows))
    flat = [(bits[k // 8] >> (7 - k % 8)) & 1 for k in range(columns * rows)]
    if any((bits[k // 8] >> (7 - k % 8)) & 1 for k in range(columns * rows, len(bits) * 8)):
        raise ValueError("unused bits set")
    return [flat[r * columns:(r + 1) * columns] for r in range(rows)]


def make_interface(token="eth0", hw="00:11:22:33:44:55", dhcp=False, manual=(("192.168.1.64", 24),),
                   from_dhcp=None, link_local=None, info=True, ipv4=True):
    """A network interface as GetNetworkInterfaces reports it; addresses are
    (address, prefix length) pairs, ipv4=False leaves the IPv4 part out."""
    return {"token": token, "hw": hw, "info": info, "ipv4": ipv4, "dhcp": dhcp,
            "manual": [list(a) for a in manual], "from_dhcp": list(from_dhcp) if from_dhcp else None,
            "link_local": list(link_local) if link_local else None}


def make_presets(n):
    return [{"token": "preset_%d" % (i + 1), "name": "Preset%d" % (i + 1)} for i in range(n)]


def make_users(n, level="User"):
    return [{"name": "user%02d" % (i + 1), "level": level} for i in range(n)]


def default_config():
    return {
        "auth": True,
        # XAddrs: the fixture's own address unless a test names another base
        # (a camera that reports an address other than the configured one).
        "xaddr_base": None,
        "xaddrs": {},
        "services": ["Analytics", "Device", "Events", "Imaging", "Media", "PTZ"],
        "events_pull": True,
        "events_policy": False,
        "capabilities_extension": "",
        "profiles": make_profiles(3),
        "video_source_token": "vsrc_1",  # None: no video source
        # Configuration lists per kind (video_source, audio_source,
        # video_encoder, audio_encoder, analytics, metadata, ptz): None takes
        # the profiles' configurations, in profile order, each token once.
        "configurations": {},
        # Stream addresses by profile token; others are
        # rtsp://<stream_host or the fixture's host>:554/<token>.
        "stream_uris": {},
        "stream_host": None,
        # The token CreateProfile reports (None: a profile without token).
        "created_profile_token": "profile_new",
        "video_encoder_options": default_video_encoder_options(),
        "audio_encoder_options": [{"encoding": "G711", "bitrates": [64], "sample_rates": [8]},
                                  {"encoding": "AAC", "bitrates": [32, 64], "sample_rates": [16, 48]}],
        "imaging": default_imaging(),
        "analytics": default_analytics(),
        "manufacturer": "Zur",
        "model": "ZUR-FX1",
        "ptz_options": {
            "pan_tilt": {"uri": "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace",
                         "x_min": -1, "x_max": 1, "y_min": -1, "y_max": 1},
            "zoom": {"uri": "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace",
                     "x_min": -1, "x_max": 1},
            "timeout_min": "PT1S",
            "timeout_max": "PT1M",
            "extension": "",
        },
        # Device management: what GetNetworkInterfaces, GetNetworkDefaultGateway,
        # GetDNS, GetNetworkProtocols, GetNTP, GetZeroConfiguration,
        # GetIPAddressFilter, GetRelayOutputs and GetUsers report. DNS and NTP
        # servers are [type, address] pairs (type IPv4, IPv6; NTP also DNS);
        # protocols [name, enabled, [ports]]; filter entries [address, prefix].
        "interfaces": [make_interface()],
        "reboot_needed": False,
        "gateway": {"ipv4": ["192.168.1.1"], "ipv6": []},
        "dns": {"from_dhcp": False, "dhcp": [], "manual": [["IPv4", "192.168.1.1"], ["IPv4", "192.168.1.2"]]},
        "protocols": [["HTTP", True, [80]], ["HTTPS", False, [443]], ["RTSP", True, [554]]],
        "ntp": {"from_dhcp": False, "dhcp": [], "manual": [["DNS", "ntp.example.org"]]},
        "zero_configuration": {"token": "eth0", "enabled": False, "addresses": []},
        "ip_filter": {"type": "Allow", "ipv4": [["192.168.1.0", 24]], "ipv6": []},
        "relays": [{"token": "relay_1", "mode": "Monostable", "delay": "PT0.5S", "idle": "closed"}],
        "users": [{"name": "admin", "level": "Administrator"}],
        # PTZ: the presets, SetPreset's new token, the node's auxiliary commands
        # and SendAuxiliaryCommand's answer.
        "presets": make_presets(3),
        "new_preset_token": "preset_new",
        "node": {"token": "ptz_node_1", "name": "PTZNode1", "max_presets": 256,
                 "aux": ["tt:Wiper|On", "tt:Wiper|Off"]},
        "aux_response": "done",
        # Per operation: fault, http_status, raw, body, broken, delay,
        # silence, close, chunked, trickle, vars (see _scripted); skip N
        # answers the operation's first N requests as usual.
        "replies": {},
        # Template prefixes renamed in every reply, e.g. {"tt": "sch", "SOAP-ENV": "s"}.
        "prefixes": {},
        "chunked": False,
        "delay": 0,
        # Events (see the module text).
        "events_reference": True,
        "pull_replies": [],
        "pull_termination": None,
        "notify_on_subscribe": [],
        "notify_source": None,  # the address notify_on_subscribe posts from
    }


def _template(name):
    with open(os.path.join(TEMPLATE_DIR, name + ".xml"), encoding="utf-8") as f:
        return f.read().strip()


def has_template(name):
    return os.path.isfile(os.path.join(TEMPLATE_DIR, name + ".xml"))


def _fill(name, values):
    return string.Template(_template(name)).substitute(values)


def _text(v):
    return escape(str(v))


def _attr(v):
    return escape(str(v), {'"': "&quot;"})


def make_message(data=None, source=None, utc="2024-01-01T00:00:00Z", operation="Changed"):
    """A tt:Message of simple items (dicts name -> value) for a notification;
    data None leaves out the Data element."""
    def items(d):
        return "".join('<tt:SimpleItem Name="%s" Value="%s"/>' % (_attr(k), _attr(v)) for k, v in d.items())
    src = "<tt:Source>%s</tt:Source>" % items(source) if source else ""
    dat = "<tt:Data>%s</tt:Data>" % items(data) if data is not None else ""
    return '<tt:Message UtcTime="%s" PropertyOperation="%s">%s%s</tt:Message>' % (utc, operation, src, dat)


def notification_messages(messages):
    """wsnt:NotificationMessage elements of a list of messages (see above)."""
    out = []
    for m in messages:
        topic = '<wsnt:Topic Dialect="%s">%s</wsnt:Topic>' % (DIALECT, _text(m["topic"])) if "topic" in m else ""
        if "message" in m:
            body = m["message"]
        elif "data" in m:
            body = make_message(m["data"], m.get("source"))
        else:
            body = None
        message = "<wsnt:Message>%s</wsnt:Message>" % body if body is not None else ""
        out.append(_fill("tev.PullMessages.NotificationMessage", {"topic": topic, "message": message}))
    return "".join(out)


def notify_request(messages, to=""):
    """The bytes of a Notify request body (SOAP 1.2 envelope) as a camera posts it."""
    header = ('<wsa5:Action xmlns:wsa5="%s">%s</wsa5:Action><wsa5:To xmlns:wsa5="%s">%s</wsa5:To>'
              % (WSA5, EVENT_ACTIONS[(WSNT, "Notify")], WSA5, _text(to)))
    body = _fill("tev.Notify", {"messages": notification_messages(messages)})
    return _fill("envelope", {"header": header, "body": body}).encode("utf-8")


def _bool(v):
    return "true" if v else "false"


def _float(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def _velocity(el):
    """The Velocity of a ContinuousMove request as it was sent: per part its
    x (and y) and space attribute, None for a part left out."""
    tt = "{http://www.onvif.org/ver10/schema}"
    out = {"pan_tilt": None, "zoom": None, "timeout": None}
    v = el.find("{http://www.onvif.org/ver20/ptz/wsdl}Velocity")
    t = el.find("{http://www.onvif.org/ver20/ptz/wsdl}Timeout")
    if t is not None:
        out["timeout"] = t.text
    if v is None:
        return out
    for key, name, axes in (("pan_tilt", "PanTilt", ("x", "y")), ("zoom", "Zoom", ("x",))):
        part = v.find(tt + name)
        if part is not None:
            out[key] = {a: _float(part.get(a)) for a in axes}
            out[key]["space"] = part.get("space")
    return out


def _rename_prefixes(xml, prefixes):
    for old, new in prefixes.items():
        xml = re.sub(r"(</?|xmlns:)" + re.escape(old) + r"(?=[:=])", lambda m: m.group(1) + new, xml)
        # QName texts of the envelope (fault codes and subcodes) and of
        # attributes (an analytics rule's Type).
        xml = xml.replace(">" + old + ":", ">" + new + ":")
        xml = xml.replace('="' + old + ':', '="' + new + ':')
    return xml


class OnvifCamera:
    def __init__(self, user="admin", password="secret", host="127.0.0.1", https=False, cert_names=None, port=0):
        self.user = user
        self.password = password
        self.host = host
        self.lock = threading.Lock()
        self.config = default_config()
        self._requests = []
        self._connections = []
        self._nonces = set()
        self._notifies = []
        self.consumer = None
        self._op_counts = {}
        self._stopping = threading.Event()
        self._tmp = tempfile.mkdtemp(prefix="onvifcam.")
        self.ca_file = None
        self._servers = []
        self._threads = []
        # port: 0 takes a free one; a fixed port only inside a namespace of the test's own.
        self.port = self._serve(False, port)
        self.https_port = None
        if https:
            self.ca_file = self._make_certificate(cert_names or [host])
            self.https_port = self._serve(True)

    # ---- life ----

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        self._stopping.set()
        for s in self._servers:
            s.shutdown()
            s.server_close()
        for t in self._threads:
            t.join(timeout=5)
        shutil.rmtree(self._tmp, ignore_errors=True)

    def _serve(self, tls, port=0):
        cam = self
        family = socket.AF_INET6 if ":" in self.host else socket.AF_INET

        class Server(socketserver.ThreadingTCPServer):
            address_family = family
            allow_reuse_address = True
            daemon_threads = True
            request_queue_size = 64

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                cam._connection(self.request, self.client_address, tls, self.server.server_address[1])

        server = Server((self.host, port), Handler)
        if tls:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(os.path.join(self._tmp, "cert.pem"), os.path.join(self._tmp, "key.pem"))
            self._tls_context = ctx
        t = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        t.start()
        self._servers.append(server)
        self._threads.append(t)
        return server.server_address[1]

    def _make_certificate(self, names):
        """A self-signed certificate for names (IP addresses or DNS names),
        made with openssl; returns the PEM file a client can trust."""
        cert = os.path.join(self._tmp, "cert.pem")
        key = os.path.join(self._tmp, "key.pem")
        sans = []
        for n in names:
            is_ip = all(c in "0123456789.:abcdefABCDEF" for c in n) and any(c in n for c in ".:")
            sans.append(("IP:" if is_ip else "DNS:") + n)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=%s" % names[0],
                        "-addext", "subjectAltName=" + ",".join(sans)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return cert

    # ---- configuration and results ----

    def configure(self, **kw):
        with self.lock:
            self.config.update(kw)

    def reply(self, op, **behaviour):
        """Scripts the replies to op ("GetProfiles" or "trt.GetProfiles");
        no arguments remove the script."""
        with self.lock:
            if behaviour:
                self.config["replies"][op] = behaviour
            else:
                self.config["replies"].pop(op, None)

    def clear(self):
        with self.lock:
            self._requests = []
            self._connections = []
            self._notifies = []
            self._op_counts = {}

    def requests(self, op=None):
        with self.lock:
            return [r for r in self._requests if op is None or r["op"] == op or r["op"].endswith("." + op)]

    def connections(self):
        with self.lock:
            return [dict(c) for c in self._connections]

    def url(self, path="/onvif/device_service", https=False):
        host = "[%s]" % self.host if ":" in self.host else self.host
        if https:
            return "https://%s:%d%s" % (host, self.https_port, path)
        return "http://%s:%d%s" % (host, self.port, path)

    def wait_requests(self, n, timeout=10, op=None):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if len(self.requests(op)) >= n:
                return self.requests(op)
            time.sleep(0.02)
        return self.requests(op)

    # ---- connections ----

    def _connection(self, sock, peer, tls, port):
        conn = {"id": 0, "tls": tls, "port": port, "requests": 0, "tls_error": None, "closed_by": None}
        with self.lock:
            conn["id"] = len(self._connections) + 1
            self._connections.append(conn)
        sock.settimeout(30)
        if tls:
            try:
                sock = self._tls_context.wrap_socket(sock, server_side=True)
            except (ssl.SSLError, OSError) as e:
                conn["tls_error"] = str(e)
                return
        buf = b""
        try:
            while not self._stopping.is_set():
                req, buf = self._read_request(sock, buf)
                if req is None:
                    conn["closed_by"] = "client"
                    return
                conn["requests"] += 1
                keep = self._handle(sock, req, conn)
                if not keep:
                    conn["closed_by"] = "server"
                    return
        except (OSError, ValueError):
            conn["closed_by"] = conn["closed_by"] or "error"
        finally:
            try:
                sock.close()
            except OSError:
                pass

    def _read_request(self, sock, buf):
        while b"\r\n\r\n" not in buf:
            if len(buf) > 65536:
                raise ValueError("header too long")
            chunk = sock.recv(65536)
            if not chunk:
                return None, b""
            buf += chunk
        head, rest = buf.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        method, target, version = (lines[0].split(" ", 2) + ["", ""])[:3]
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                k, v = line.split(":", 1)
                headers[k.strip().lower()] = v.strip()
        body = b""
        if "chunked" in headers.get("transfer-encoding", "").lower():
            while True:
                while b"\r\n" not in rest:
                    chunk = sock.recv(65536)
                    if not chunk:
                        raise ValueError("closed inside a chunk")
                    rest += chunk
                size_line, rest = rest.split(b"\r\n", 1)
                size = int(size_line.split(b";")[0], 16)
                while len(rest) < size + 2:
                    chunk = sock.recv(65536)
                    if not chunk:
                        raise ValueError("closed inside a chunk")
                    rest += chunk
                body += rest[:size]
                rest = rest[size + 2:]
                if size == 0:
                    break
        else:
            n = int(headers.get("content-length", "0") or 0)
            while len(rest) < n:
                chunk = sock.recv(65536)
                if not chunk:
                    raise ValueError("closed inside the body")
                rest += chunk
            body, rest = rest[:n], rest[n:]
        return {"method": method, "target": target, "version": version, "headers": headers, "body": body}, rest

    def _handle(self, sock, req, conn):
        path = urlsplit(req["target"]).path
        if path.startswith("/_fixture/"):
            self._control(sock, req)
            return False
        record = self._check(req, conn)
        with self.lock:
            self._requests.append(record)
            config = json.loads(json.dumps(self.config))
        keep = self._keep_alive(req)
        op = record["reply_key"]
        behaviour = config["replies"].get(op) or config["replies"].get(op.split(".")[-1]) or {}
        if op == "tev.PullMessages":
            behaviour = self._next_pull(behaviour)
        if "when" in behaviour and behaviour["when"] not in record["body"]:
            behaviour = {}  # scripted for requests that hold another text only
        with self.lock:
            self._op_counts[op] = self._op_counts.get(op, 0) + 1
            seen = self._op_counts[op]
        if seen <= behaviour.get("skip", 0):
            behaviour = {}  # the first "skip" requests of the operation are answered as usual
        delay = behaviour.get("delay", config.get("delay", 0))
        if delay:
            if self._stopping.wait(delay):
                return False
        if behaviour.get("silence"):
            self._hold(sock)
            return False
        if behaviour.get("close"):
            return False
        chunked = behaviour.get("chunked", config.get("chunked", False))
        if "http_status" in behaviour and "fault" not in behaviour:
            status = int(behaviour["http_status"])
            text = behaviour.get("text", "error").encode()
            self._send(sock, status, "text/plain", text, keep, chunked)
            return keep
        if op not in NO_AUTH and config["auth"] and not record["security"]["digest_ok"]:
            status, xml = 400, self._fault(config, "Sender", "ter:NotAuthorized", "Sender not authorized")
        elif "fault" in behaviour:
            f = behaviour["fault"]
            code = f.get("code", "Sender")
            status = int(f.get("http_status", 400 if code == "Sender" else 500))
            xml = self._fault(config, code, f.get("subcode"), f.get("reason", "fault"), f.get("detail"))
        elif "raw" in behaviour:
            status, xml = 200, behaviour["raw"]
        else:
            status, xml = self._answer(op, config, record, behaviour)
        data = xml.encode("utf-8")
        if behaviour.get("broken"):
            data = data[: len(data) // 2] + b"<broken"
        self._send(sock, status, "application/soap+xml; charset=utf-8", data, keep, chunked,
                   behaviour.get("trickle"))
        if op == "tev.Subscribe" and status == 200:
            self._subscribed(record, config)
        return keep

    def _answer(self, op, config, record, behaviour):
        """(status, envelope) of a reply from the templates: a scripted body,
        the operation's template, a fault its values call for (an unknown
        token), or ter:ActionNotSupported without a template."""
        body = behaviour.get("body")
        try:
            if body is None:
                body = self._body(op, config, record, behaviour.get("vars", {}))
        except CameraFault as f:
            return 400, self._fault(config, "Sender", f.subcode, f.reason)
        if body is None:
            return 400, self._fault(config, "Sender", "ter:ActionNotSupported", "%s not supported" % op)
        return 200, self._envelope(config, body)

    def _keep_alive(self, req):
        c = req["headers"].get("connection", "").lower()
        if req["version"] == "HTTP/1.0":
            return "keep-alive" in c
        return "close" not in c

    def _hold(self, sock):
        """Silence: no reply until the client gives up (or 60 s pass)."""
        end = time.monotonic() + 60
        while not self._stopping.is_set() and time.monotonic() < end:
            r, _, _ = select.select([sock], [], [], 0.1)
            if r:
                try:
                    if not sock.recv(4096):
                        return
                except OSError:
                    return

    def _send(self, sock, status, ctype, data, keep, chunked, trickle=None):
        reasons = {200: "OK", 400: "Bad Request", 401: "Unauthorized", 404: "Not Found", 500: "Internal Server Error",
                   503: "Service Unavailable"}
        head = ["HTTP/1.1 %d %s" % (status, reasons.get(status, "Status")), "Content-Type: " + ctype,
                "Server: zur-onvif-fixture"]
        if not keep:
            head.append("Connection: close")
        if chunked:
            head.append("Transfer-Encoding: chunked")
            parts = []
            step = 97
            for i in range(0, len(data), step):
                piece = data[i:i + step]
                parts.append(b"%x\r\n%s\r\n" % (len(piece), piece))
            payload = b"".join(parts) + b"0\r\n\r\n"
        else:
            head.append("Content-Length: %d" % len(data))
            payload = data
        out = ("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + payload
        if trickle:
            # {"bytes": n, "every": s}: the first n bytes one at a time, s
            # seconds apart, then the rest (a slow camera within the
            # client's receive time-out).
            n = int(trickle.get("bytes", 1))
            for i in range(min(n, len(out))):
                sock.sendall(out[i:i + 1])
                if self._stopping.wait(float(trickle.get("every", 1))):
                    return
            out = out[n:]
        sock.sendall(out)

    # ---- request checks ----

    def _check(self, req, conn):
        headers = req["headers"]
        body = req["body"]
        record = {
            "id": 0, "conn": conn["id"], "conn_request": conn["requests"], "tls": conn["tls"], "port": conn["port"],
            "method": req["method"], "path": req["target"], "version": req["version"], "headers": headers,
            "body": body.decode("utf-8", "replace"), "op": "?", "element": None, "action": None,
            "action_ok": False, "reply_key": "?", "schema_errors": [], "namespaces": [], "security": {"present": False,
                                                                                  "digest_ok": False},
            "problems": [],
        }
        with self.lock:
            record["id"] = len(self._requests) + 1
        ctype = headers.get("content-type", "")
        action = None
        for part in ctype.split(";")[1:]:
            k, _, v = part.strip().partition("=")
            if k.lower() == "action":
                action = v.strip().strip('"')
        if action is None and "soapaction" in headers:
            action = headers["soapaction"].strip('"')
        record["action"] = action
        record["content_type"] = ctype.split(";")[0].strip()
        try:
            ns_decls = []
            parser = ET.XMLPullParser(events=("start-ns", "start"))
            parser.feed(body)
            for event, item in parser.read_events():
                if event == "start-ns":
                    ns_decls.append(list(item))
                else:
                    break
            record["namespaces"] = ns_decls
            root = ET.fromstring(body)
        except ET.ParseError as e:
            record["problems"].append("request is not XML: %s" % e)
            return record
        bodies = root.findall("{%s}Body" % SOAP12)
        el = list(bodies[0])[0] if bodies and len(bodies[0]) else None
        if el is not None:
            ns, local = onvif_schema._split(el.tag)
            record["element"] = el.tag
            record["op"] = "%s.%s" % (SERVICE_PREFIX.get(ns, "?"), local)
            record["action_ok"] = action == EVENT_ACTIONS.get((ns, local), "%s/%s" % (ns, local))
            record["operation"] = local
            if local == "ContinuousMove":
                record["velocity"] = _velocity(el)
        # Replies are keyed by the soapAction ("namespace/Operation" of a known
        # service), else by the body element.
        record["reply_key"] = record["op"]
        if action and "/" in action:
            ns, _, name = action.rpartition("/")
            if ns in SERVICE_PREFIX:
                record["reply_key"] = "%s.%s" % (SERVICE_PREFIX[ns], name)
            if action in ACTION_OPS:
                record["reply_key"] = ACTION_OPS[action]
        record["schema_errors"] = [e for e in schemas().check_envelope(body)
                                   if e not in ACCEPTED_SCHEMA_ERRORS.get(record["op"], [])]
        record["security"] = self._check_security(root)
        problems = record["problems"]
        if record["content_type"] != "application/soap+xml":
            problems.append("content type %s" % record["content_type"])
        if not record["action_ok"]:
            problems.append("soapAction %r does not name the body element" % action)
        problems.extend("schema: " + e for e in record["schema_errors"])
        problems.extend("security: " + e for e in record["security"].get("errors", []))
        if record["op"].startswith("tev.") and el is not None:
            problems.extend("events: " + e for e in self._check_events(record, root, el, conn))
        return record

    def _check_events(self, record, root, el, conn):
        """The events requests' literal texts, the consumer address and
        Renew's addressing headers."""
        err = []
        op = record["op"]

        def expect(path, want):
            found = el.find(path)
            got = None if found is None else (found.text or "")
            if got != want:
                err.append("%s is %r, not %r" % (path.split("}")[-1], got, want))

        if op == "tev.Subscribe":
            expect("{%s}InitialTerminationTime" % WSNT, "PT120S")
            consumer = el.findtext("{%s}ConsumerReference/{%s}Address" % (WSNT, WSA5))
            record["consumer"] = consumer
            if not consumer or not CONSUMER_ADDRESS.match(consumer):
                err.append("consumer address %r is not http://HOST:PORT/onvif_notify_server/" % consumer)
            for extra in ("Filter", "SubscriptionPolicy"):
                if el.find("{%s}%s" % (WSNT, extra)) is not None:
                    err.append("Subscribe has a %s" % extra)
        elif op == "tev.Renew":
            expect("{%s}TerminationTime" % WSNT, "PT120S")
            header = root.find("{%s}Header" % SOAP12)
            to = header.findtext("{%s}To" % WSA5) if header is not None else None
            act = header.findtext("{%s}Action" % WSA5) if header is not None else None
            host = "[%s]" % self.host if ":" in self.host else self.host
            here = "%s://%s:%d%s" % ("https" if conn["tls"] else "http", host, conn["port"], record["path"])
            record["wsa_to"], record["wsa_action"] = to, act
            if to != here:
                err.append("wsa5:To is %r, not the subscription address %r" % (to, here))
            if act != EVENT_ACTIONS[(WSNT, "Renew")]:
                err.append("wsa5:Action is %r" % act)
        elif op == "tev.CreatePullPointSubscription":
            expect("{%s}InitialTerminationTime" % TEV, "PT1M")
            if el.find("{%s}Filter" % TEV) is not None:
                err.append("CreatePullPointSubscription has a Filter")
        elif op == "tev.PullMessages":
            expect("{%s}Timeout" % TEV, "PT5S")
            expect("{%s}MessageLimit" % TEV, "2")
        return err

    def _check_security(self, root):
        res = {"present": False, "digest_ok": False, "errors": []}
        header = root.find("{%s}Header" % SOAP12)
        sec = header.find("{%s}Security" % WSSE) if header is not None else None
        if sec is None:
            return res
        res["present"] = True
        err = res["errors"]
        res["mustUnderstand"] = sec.get("{%s}mustUnderstand" % SOAP12)
        tokens = list(sec)
        if len(tokens) != 1 or tokens[0].tag != "{%s}UsernameToken" % WSSE:
            err.append("Security holds %s" % [onvif_schema._short(t.tag) for t in tokens])
        tok = sec.find("{%s}UsernameToken" % WSSE)
        if tok is None:
            return res
        if tok.attrib:
            err.append("UsernameToken has attributes %s" % list(tok.attrib))
        res["children"] = [onvif_schema._split(c.tag)[1] for c in tok]
        user = tok.findtext("{%s}Username" % WSSE)
        pw = tok.find("{%s}Password" % WSSE)
        nonce_el = tok.find("{%s}Nonce" % WSSE)
        created = tok.findtext("{%s}Created" % WSU)
        res["username"] = user
        res["created"] = created
        if pw is None or pw.get("Type") != PASSWORD_DIGEST:
            err.append("Password is not a PasswordDigest")
        if nonce_el is None:
            err.append("no Nonce")
            return res
        if nonce_el.get("EncodingType") not in (None, BASE64_BINARY):
            err.append("Nonce EncodingType %s" % nonce_el.get("EncodingType"))
        try:
            nonce = base64.b64decode(nonce_el.text or "", validate=True)
        except ValueError:
            err.append("Nonce is not Base64")
            return res
        res["nonce"] = nonce_el.text
        res["nonce_len"] = len(nonce)
        with self.lock:
            res["nonce_fresh"] = nonce not in self._nonces
            self._nonces.add(nonce)
        if not res["nonce_fresh"]:
            err.append("nonce used before")
        if not created:
            err.append("no Created")
            return res
        try:
            t = datetime.datetime.strptime(created.replace("Z", "").split(".")[0], "%Y-%m-%dT%H:%M:%S")
            res["created_utc"] = created.endswith("Z")
            skew = abs((datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None) - t).total_seconds())
            res["created_skew"] = skew
            if not created.endswith("Z") or skew > 300:
                err.append("Created %s is not the current UTC time" % created)
        except ValueError:
            err.append("Created %r is no dateTime" % created)
        if user != self.user:
            err.append("user %r" % user)
        expected = base64.b64encode(hashlib.sha1(nonce + created.encode() + self.password.encode()).digest())
        res["digest_ok"] = pw is not None and (pw.text or "").encode() == expected and user == self.user
        if not res["digest_ok"]:
            err.append("digest does not match")
        return res

    # ---- replies ----

    def _envelope(self, config, body, header=""):
        xml = _fill("envelope", {"header": header, "body": body})
        return _rename_prefixes(xml, config.get("prefixes") or {})

    def _fault(self, config, code, subcode, reason, detail=None):
        sub = ("<SOAP-ENV:Subcode><SOAP-ENV:Value>%s</SOAP-ENV:Value></SOAP-ENV:Subcode>" % _text(subcode)
               if subcode else "")
        det = "<SOAP-ENV:Detail><SOAP-ENV:Text>%s</SOAP-ENV:Text></SOAP-ENV:Detail>" % _text(detail) if detail else ""
        body = _fill("fault", {"code": code, "subcode": sub, "reason": _text(reason), "detail": det})
        return self._envelope(config, body)

    def _body(self, op, config, record, extra):
        if not has_template(op):
            return None
        fn = getattr(self, "_vars_" + op.replace(".", "_"), None)
        if op in LIST_REPLIES:
            values = self._vars_list(op, config, record)
        elif op in ONE_REPLIES:
            values = self._vars_one(op, config, record)
        else:
            values = fn(config, record) if fn else {}
        values.update(extra)
        return _fill(op, values)

    def _xaddr(self, config, record, service):
        if service in config["xaddrs"]:
            return config["xaddrs"][service]
        base = config["xaddr_base"]
        if not base:
            host = "[%s]" % self.host if ":" in self.host else self.host
            base = "%s://%s:%d" % ("https" if record["tls"] else "http", host, record["port"])
        return base + SERVICE_PATHS[service]

    def _vars_tds_GetSystemDateAndTime(self, config, record):
        now = datetime.datetime.now(datetime.timezone.utc)
        return {"hour": now.hour, "minute": now.minute, "second": now.second, "year": now.year, "month": now.month,
                "day": now.day}

    def _vars_tds_GetDeviceInformation(self, config, record):
        return {"manufacturer": _text(config["manufacturer"]), "model": _text(config["model"])}

    def _vars_tds_GetCapabilities(self, config, record):
        # The categories asked for: All, or the named services only.
        asked = set()
        try:
            for el in ET.fromstring(record["body"]).iter("{http://www.onvif.org/ver10/device/wsdl}Category"):
                asked.add((el.text or "").strip())
        except ET.ParseError:
            pass
        parts = []
        for service in ("Analytics", "Device", "Events", "Imaging", "Media", "PTZ"):
            if service not in config["services"] or (asked and "All" not in asked and service not in asked):
                continue
            v = {"xaddr": _text(self._xaddr(config, record, service)),
                 "pull": "true" if config["events_pull"] else "false",
                 "policy": "true" if config["events_policy"] else "false"}
            parts.append(_fill("tds.GetCapabilities." + service, v))
        return {"services": "".join(parts), "extension": config["capabilities_extension"]}

    # ---- media: profiles, configurations, addresses ----

    def _config_xml(self, key, c, element=None):
        """A configuration of kind key as its profile fragment, the outer
        element renamed to element (the name it has in a list reply)."""
        part = CONFIG_PARTS[key]
        cv = {k: (_attr(x) if k == "token" else _text(x)) for k, x in c.items()
              if isinstance(x, (str, int, float)) and not isinstance(x, bool)}
        if key == "ptz":
            node = c.get("node_token")
            cv["node_token"] = "<tt:NodeToken>%s</tt:NodeToken>" % _text(node) if node is not None else ""
        if key in ("video_encoder", "metadata"):
            cv["multicast_extra"] = c.get("multicast_extra", "")
        if key == "video_encoder":
            cv["resolution"] = ("<tt:Resolution><tt:Width>%d</tt:Width><tt:Height>%d</tt:Height></tt:Resolution>"
                                % (c["width"], c["height"]) if c.get("resolution", True) else "")
            cv["rate_control"] = ("<tt:RateControl><tt:FrameRateLimit>%d</tt:FrameRateLimit><tt:EncodingInterval>1"
                                  "</tt:EncodingInterval><tt:BitrateLimit>%d</tt:BitrateLimit></tt:RateControl>"
                                  % (c["fps"], c["bitrate"]) if c.get("rate_control", True) else "")
            cv["mpeg4"] = ("<tt:MPEG4><tt:GovLength>%d</tt:GovLength><tt:Mpeg4Profile>SP</tt:Mpeg4Profile></tt:MPEG4>"
                           % c["mpeg4_gov"] if c.get("mpeg4_gov") is not None else "")
            cv["h264"] = ("<tt:H264><tt:GovLength>%d</tt:GovLength><tt:H264Profile>%s</tt:H264Profile></tt:H264>"
                          % (c["gov"], _text(c.get("h264_profile", "Main"))) if c.get("h264", True) else "")
        xml = _fill("trt.GetProfiles." + part, cv)
        if element:
            xml = re.sub(r"^<tt:%s\b" % part, "<" + element, xml)
            xml = re.sub(r"</tt:%s>$" % part, "</%s>" % element, xml)
        return xml

    def _profile_xml(self, p, element):
        v = {"token": _attr(p["token"]), "name": _text(p["name"]), "extension": p.get("extension", "")}
        for key, part in CONFIG_PARTS.items():
            v[part] = self._config_xml(key, p[key]) if p.get(key) else ""
        xml = _fill("trt.GetProfiles.Profile", v)
        return re.sub(r"^<trt:Profiles\b", "<" + element, xml)[: -len("</trt:Profiles>")] + "</%s>" % element

    def _profile(self, config, record):
        token = _request_value(record, "ProfileToken")
        for p in config["profiles"]:
            if p["token"] == token:
                return p
        raise CameraFault("ter:NoProfile", "no profile %s" % token)

    def configurations(self, config, key):
        """The camera's configurations of a kind (see default_config)."""
        listed = (config.get("configurations") or {}).get(key)
        if listed is not None:
            return listed
        out, seen = [], set()
        for p in config["profiles"]:
            c = p.get(key)
            if c and c["token"] not in seen:
                seen.add(c["token"])
                out.append(c)
        return out

    def _vars_list(self, op, config, record):
        key, element = LIST_REPLIES[op]
        return {"configurations": "".join(self._config_xml(key, c, element) for c in self.configurations(config, key))}

    def _vars_one(self, op, config, record):
        key, element = ONE_REPLIES[op]
        token = _request_value(record, "ConfigurationToken")
        for c in self.configurations(config, key):
            if c["token"] == token:
                return {"configuration": self._config_xml(key, c, element)}
        raise CameraFault("ter:NoConfig", "no configuration %s" % token)

    def _vars_trt_GetProfiles(self, config, record):
        return {"profiles": "".join(self._profile_xml(p, "trt:Profiles") for p in config["profiles"])}

    def _vars_trt_GetProfile(self, config, record):
        return {"profile": self._profile_xml(self._profile(config, record), "trt:Profile")}

    def _vars_trt_CreateProfile(self, config, record):
        token = config["created_profile_token"]
        return {"token": ' token="%s"' % _attr(token) if token is not None else "",
                "name": _text(_request_value(record, "Name") or "")}

    def _vars_trt_GetStreamUri(self, config, record):
        p = self._profile(config, record)
        uri = config["stream_uris"].get(p["token"])
        if uri is None:
            host = config["stream_host"] or ("[%s]" % self.host if ":" in self.host else self.host)
            uri = "rtsp://%s:554/%s" % (host, p["token"])
        return {"uri": _text(uri)}

    def _vars_trt_GetVideoSources(self, config, record):
        token = config["video_source_token"]
        return {"sources": _fill("trt.GetVideoSources.VideoSource", {"token": _attr(token)}) if token else ""}

    def _vars_trt_GetVideoSourceConfigurationOptions(self, config, record):
        return {"source_token": _text(config["video_source_token"] or "vsrc_1")}

    def _vars_trt_GetVideoEncoderConfigurationOptions(self, config, record):
        o = config["video_encoder_options"]

        def part(name, c, bitrate=None):
            if c is None:
                return ""
            v = {"resolutions": "".join("<tt:ResolutionsAvailable><tt:Width>%d</tt:Width><tt:Height>%d</tt:Height>"
                                        "</tt:ResolutionsAvailable>" % (w, h) for w, h in c.get("resolutions", [])),
                 "fps_min": c.get("fps_min", 1), "fps_max": c.get("fps_max", 30),
                 "gov_min": c.get("gov_min", 1), "gov_max": c.get("gov_max", 250),
                 "interval_max": c.get("interval_max", 1),
                 "bitrate": ("<tt:BitrateRange><tt:Min>%d</tt:Min><tt:Max>%d</tt:Max></tt:BitrateRange>"
                             % (bitrate["bitrate_min"], bitrate["bitrate_max"]) if bitrate else "")}
            return _fill("trt.GetVideoEncoderConfigurationOptions." + name, v)

        codecs = (("jpeg", "JPEG"), ("mpeg4", "MPEG4"), ("h264", "H264"))
        v = {"quality_min": o["quality_min"], "quality_max": o["quality_max"]}
        for key, name in codecs:
            v[key] = part(name, o.get(key))
        ext = o.get("extension")
        v["extension"] = ""
        if ext is not None:
            parts = {key: part(name, dict(o.get(key) or {}, **ext[key]), ext[key]) if ext.get(key) else ""
                     for key, name in codecs}
            v["extension"] = _fill("trt.GetVideoEncoderConfigurationOptions.Extension", parts)
        return v

    def _vars_trt_GetAudioEncoderConfigurationOptions(self, config, record):
        def items(values):
            return "".join("<tt:Items>%d</tt:Items>" % x for x in values)
        return {"options": "".join(
            _fill("trt.GetAudioEncoderConfigurationOptions.Option",
                  {"encoding": _text(o["encoding"]), "bitrates": items(o["bitrates"]),
                   "sample_rates": items(o["sample_rates"])}) for o in config["audio_encoder_options"])}

    # ---- imaging and analytics ----

    def _vars_timg_GetOptions(self, config, record):
        q = config["imaging"]
        return {"ranges": "".join(_fill("timg.GetOptions.Range", {"name": n, "min": q[n]["min"], "max": q[n]["max"]})
                                  for n in COLOUR_QUANTITIES if n in q and q[n].get("min") is not None)}

    def _vars_timg_GetImagingSettings(self, config, record):
        q = config["imaging"]
        return {"values": "".join(_fill("timg.GetImagingSettings.Value", {"name": n, "value": q[n]["value"]})
                                  for n in COLOUR_QUANTITIES if n in q and q[n].get("value") is not None)}

    def _analytics_configs(self, kind, part, config):
        out = []
        for c in config["analytics"][kind]:
            items = "".join(_fill("tan.SimpleItem", {"name": _attr(n), "value": _attr(v)}) for n, v in c["simple"])
            items += "".join(_fill("tan.ElementItem", {"name": _attr(n), "xml": x}) for n, x in c["element"])
            out.append(_fill(part, {"name": _attr(c["name"]), "type": _attr(c["type"]), "items": items}))
        return {"configs": "".join(out)}

    def _vars_tan_GetRules(self, config, record):
        return self._analytics_configs("rules", "tan.GetRules.Rule", config)

    def _vars_tan_GetAnalyticsModules(self, config, record):
        return self._analytics_configs("modules", "tan.GetAnalyticsModules.AnalyticsModule", config)

    def motion_writes(self):
        """The ModifyRules and ModifyAnalyticsModules requests received, in
        order: the configuration token, the Config's Name, Type, simple items
        (name, value) in order, element items with their content as sent
        (the request's own text), and for a rule its ActiveCells decoded on
        the layout of the fixture's first module (rows of 0/1; a text that
        does not decode: the error)."""
        out = []
        layout = dict(config_element(self.config["analytics"]["modules"][0], "Layout") or "")
        for r in self.requests():
            if r["op"] not in ("tan.ModifyRules", "tan.ModifyAnalyticsModules"):
                continue
            root = ET.fromstring(r["body"])
            body = root.find("{%s}Body" % SOAP12)[0]
            cfg = body[1]
            simple = [(i.get("Name"), i.get("Value")) for i in cfg.iter("{http://www.onvif.org/ver10/schema}SimpleItem")]
            elements = re.findall(r'<[\w-]+:ElementItem Name="([^"]*)">(.*?)</[\w-]+:ElementItem>', r["body"], re.S)
            w = {"op": r["op"].split(".")[1], "token": body[0].text, "name": cfg.get("Name"), "type": cfg.get("Type"),
                 "simple": simple, "elements": elements, "problems": r["problems"]}
            cells = dict(simple).get("ActiveCells")
            if cells is not None and layout:
                try:
                    w["cells"] = decode_active_cells(cells, int(layout["Columns"]), int(layout["Rows"]))
                except ValueError as e:
                    w["cells"] = "undecodable: %s" % e
            out.append(w)
        return out

    def _vars_tptz_GetConfigurationOptions(self, config, record):
        o = config["ptz_options"]
        pt = o.get("pan_tilt")
        zoom = o.get("zoom")
        return {
            "pan_tilt_space": _fill("tptz.GetConfigurationOptions.PanTiltSpace",
                                    {k: _text(x) for k, x in pt.items()}) if pt else "",
            "zoom_space": _fill("tptz.GetConfigurationOptions.ZoomSpace",
                                {k: _text(x) for k, x in zoom.items()}) if zoom else "",
            "timeout_min": o["timeout_min"], "timeout_max": o["timeout_max"], "extension": o.get("extension", ""),
        }

    # ---- events ----

    def _subscription_address(self, record, op):
        host = "[%s]" % self.host if ":" in self.host else self.host
        return "%s://%s:%d%s" % ("https" if record["tls"] else "http", host, record["port"], SUBSCRIPTION_PATHS[op])

    @staticmethod
    def _times(termination=None):
        now = datetime.datetime.now(datetime.timezone.utc)
        fmt = "%Y-%m-%dT%H:%M:%SZ"
        return now.strftime(fmt), termination or (now + datetime.timedelta(seconds=120)).strftime(fmt)

    def _reference(self, record, op, config):
        if not config["events_reference"]:
            return ""
        element = "wsnt:SubscriptionReference" if op == "tev.Subscribe" else "tev:SubscriptionReference"
        return _fill("tev.Subscribe.SubscriptionReference",
                     {"element": element, "address": _text(self._subscription_address(record, op))})

    def _vars_tev_Subscribe(self, config, record):
        now, term = self._times()
        return {"reference": self._reference(record, "tev.Subscribe", config), "now": now, "termination": term}

    def _vars_tev_Renew(self, config, record):
        now, term = self._times()
        return {"now": now, "termination": term}

    def _vars_tev_CreatePullPointSubscription(self, config, record):
        now, term = self._times()
        return {"reference": self._reference(record, "tev.CreatePullPointSubscription", config), "now": now,
                "termination": term}

    def _vars_tev_PullMessages(self, config, record):
        now, term = self._times(config["pull_termination"])
        return {"now": now, "termination": term, "messages": ""}

    def _next_pull(self, behaviour):
        """The next scripted PullMessages reply: messages, or a behaviour."""
        with self.lock:
            queue = self.config["pull_replies"]
            if not queue:
                return behaviour
            entry = queue.pop(0)
        if isinstance(entry, dict):
            return entry
        return dict(behaviour, vars={"messages": notification_messages(entry)})

    def _subscribed(self, record, config):
        consumer = record.get("consumer")
        with self.lock:
            self.consumer = consumer
        batches = config["notify_on_subscribe"]
        if batches and consumer:
            def post():
                for messages in batches:
                    self.notify(messages, consumer=consumer, source=config.get("notify_source"))
            threading.Thread(target=post, daemon=True).start()

    def notify(self, messages=None, consumer=None, source=None, raw=None, timeout=15):
        """Posts one Notify (or raw request bytes) to the consumer address and
        returns the receiver's reply: {"status", "body", "reply", "error",
        "seconds"}; every reply is also kept (cam.notifies())."""
        with self.lock:
            consumer = consumer or self.consumer
        res = {"status": None, "body": "", "reply": "", "error": None, "seconds": 0.0}
        m = CONSUMER_ADDRESS.match(consumer or "")
        if not m:
            res["error"] = "no consumer address"
        else:
            host, port = m.group(1).strip("[]"), int(m.group(2))
            if raw is not None:
                data = raw.encode("latin-1") if isinstance(raw, str) else raw
            else:
                body = notify_request(messages or [], to=consumer)
                head = ("POST /onvif_notify_server/ HTTP/1.1\r\nHost: %s:%d\r\n"
                        'Content-Type: application/soap+xml; charset=utf-8; action="%s"\r\n'
                        "Content-Length: %d\r\nConnection: close\r\n\r\n"
                        % (m.group(1), port, EVENT_ACTIONS[(WSNT, "Notify")], len(body)))
                data = head.encode("latin-1") + body
            t0 = time.monotonic()
            family = socket.AF_INET6 if ":" in host else socket.AF_INET
            reply = b""
            try:
                with socket.socket(family, socket.SOCK_STREAM) as s:
                    s.settimeout(timeout)
                    if source:
                        s.bind((source, 0))
                    s.connect((host, port))
                    try:
                        s.sendall(data)
                    except OSError as e:  # refused part-way: a reply may still be there
                        res["error"] = str(e)
                    while True:
                        try:
                            chunk = s.recv(65536)
                        except OSError as e:
                            res["error"] = res["error"] or str(e)
                            break
                        if not chunk:
                            break
                        reply += chunk
            except OSError as e:
                res["error"] = str(e)
            res["seconds"] = time.monotonic() - t0
            text = reply.decode("utf-8", "replace")
            res["reply"] = text
            if text.startswith("HTTP/1."):
                res["status"] = int(text.split(" ", 2)[1])
                res["body"] = text.split("\r\n\r\n", 1)[1] if "\r\n\r\n" in text else ""
        with self.lock:
            self._notifies.append(res)
        return res

    def notifies(self):
        with self.lock:
            return [dict(n) for n in self._notifies]

    # ---- device management and PTZ replies ----

    def _vars_tds_GetNetworkInterfaces(self, config, record):
        parts = []
        for nic in config["interfaces"]:
            info = _fill("tds.GetNetworkInterfaces.Info", {"name": _text(nic["token"]), "hw": _text(nic["hw"])})
            addresses = "".join(
                _fill("tds.GetNetworkInterfaces.Address", {"kind": kind, "address": _text(a[0]), "prefix": a[1]})
                for kind, a in [("Manual", a) for a in nic["manual"]] + [("LinkLocal", nic["link_local"]),
                                                                          ("FromDHCP", nic["from_dhcp"])] if a)
            ipv4 = _fill("tds.GetNetworkInterfaces.IPv4", {"addresses": addresses, "dhcp": _bool(nic["dhcp"])})
            parts.append(_fill("tds.GetNetworkInterfaces.Interface", {
                "token": _attr(nic["token"]), "info": info if nic["info"] else "", "ipv4": ipv4 if nic["ipv4"] else ""}))
        return {"interfaces": "".join(parts)}

    def _vars_tds_SetNetworkInterfaces(self, config, record):
        return {"reboot": _bool(config["reboot_needed"])}

    def _vars_tds_GetNetworkDefaultGateway(self, config, record):
        g = config["gateway"]
        return {"addresses": "".join("<tt:IPv4Address>%s</tt:IPv4Address>" % _text(a) for a in g["ipv4"]) +
                "".join("<tt:IPv6Address>%s</tt:IPv6Address>" % _text(a) for a in g["ipv6"])}

    def _vars_tds_GetDNS(self, config, record):
        d = config["dns"]
        servers = "".join(_fill("tds.GetDNS.Server", {"list": name, "type": kind, "address": _text(address)})
                          for name, key in (("DNSFromDHCP", "dhcp"), ("DNSManual", "manual"))
                          for kind, address in d[key])
        return {"from_dhcp": _bool(d["from_dhcp"]), "servers": servers}

    def _vars_tds_GetNetworkProtocols(self, config, record):
        return {"protocols": "".join(
            _fill("tds.GetNetworkProtocols.Protocol", {
                "name": _text(name), "enabled": _bool(enabled),
                "ports": "".join("<tt:Port>%d</tt:Port>" % p for p in ports)})
            for name, enabled, ports in config["protocols"])}

    def _vars_tds_GetNTP(self, config, record):
        n = config["ntp"]
        element = {"IPv4": "IPv4Address", "IPv6": "IPv6Address", "DNS": "DNSname"}
        servers = "".join(_fill("tds.GetNTP.Server", {"list": name, "type": kind, "element": element[kind],
                                                      "address": _text(address)})
                          for name, key in (("NTPFromDHCP", "dhcp"), ("NTPManual", "manual"))
                          for kind, address in n[key])
        return {"from_dhcp": _bool(n["from_dhcp"]), "servers": servers}

    def _vars_tds_GetZeroConfiguration(self, config, record):
        z = config["zero_configuration"]
        return {"token": _text(z["token"]), "enabled": _bool(z["enabled"]),
                "addresses": "".join("<tt:Addresses>%s</tt:Addresses>" % _text(a) for a in z["addresses"])}

    def _vars_tds_GetIPAddressFilter(self, config, record):
        f = config["ip_filter"]
        entries = "".join(_fill("tds.GetIPAddressFilter.Entry", {"family": family, "address": _text(a), "prefix": p})
                          for family, key in (("IPv4", "ipv4"), ("IPv6", "ipv6")) for a, p in f[key])
        return {"type": _text(f["type"]), "entries": entries}

    def _vars_tds_GetRelayOutputs(self, config, record):
        return {"relays": "".join(
            _fill("tds.GetRelayOutputs.Relay", {"token": _attr(r["token"]), "mode": _text(r["mode"]),
                                                "delay": _text(r["delay"]), "idle": _text(r["idle"])})
            for r in config["relays"])}

    def _vars_tds_GetUsers(self, config, record):
        return {"users": "".join(
            _fill("tds.GetUsers.User", {
                "name": _text(u["name"]), "level": _text(u["level"]),
                "password": "<tt:Password>%s</tt:Password>" % _text(u["password"]) if u.get("password") else ""})
            for u in config["users"])}

    def _vars_tptz_GetPresets(self, config, record):
        return {"presets": "".join(_fill("tptz.GetPresets.Preset", {"token": _attr(p["token"]), "name": _text(p["name"])})
                                   for p in config["presets"])}

    def _vars_tptz_SetPreset(self, config, record):
        return {"token": _text(config["new_preset_token"])}

    def _vars_tptz_GetNode(self, config, record):
        node = config["node"]
        spaces = self._vars_tptz_GetConfigurationOptions(config, record)
        return {"token": _attr(node["token"]), "name": _text(node["name"]), "max_presets": node["max_presets"],
                "spaces": spaces["pan_tilt_space"] + spaces["zoom_space"],
                "commands": "".join("<tt:AuxiliaryCommands>%s</tt:AuxiliaryCommands>" % _text(c)
                                    for c in node["aux"])}

    def _vars_tptz_SendAuxiliaryCommand(self, config, record):
        return {"response": _text(config["aux_response"])}

    # ---- control (program use) ----

    def _control(self, sock, req):
        url = urlsplit(req["target"])
        path = url.path
        status, out = 200, b"{}"
        try:
            if path == "/_fixture/config" and req["method"] == "POST":
                self.configure(**json.loads(req["body"] or b"{}"))
            elif path == "/_fixture/reply" and req["method"] == "POST":
                op = parse_qs(url.query).get("op", [""])[0]
                behaviour = json.loads(req["body"] or b"null")
                self.reply(op, **(behaviour or {}))
            elif path == "/_fixture/clear":
                self.clear()
            elif path == "/_fixture/requests":
                out = json.dumps(self.requests()).encode()
            elif path == "/_fixture/requests.txt":
                out = "".join(request_line(r) + "\n" for r in self.requests()).encode()
            elif path == "/_fixture/connections":
                out = json.dumps(self.connections()).encode()
            elif path == "/_fixture/notify" and req["method"] == "POST":
                spec = json.loads(req["body"] or b"{}")
                out = json.dumps(self.notify(spec.get("messages"), spec.get("consumer"), spec.get("source"),
                                             spec.get("raw"))).encode()
            elif path == "/_fixture/notifies":
                out = json.dumps(self.notifies()).encode()
            else:
                status = 404
        except (ValueError, TypeError) as e:
            status, out = 400, str(e).encode()
        self._send(sock, status, "application/json", out, False, False)


def config_element(c, name):
    """The attributes of an analytics Config's element item (its Layout)."""
    for n, xml in c["element"]:
        if n == name:
            return re.findall(r'(\w+)="([^"]*)"', xml.split(">", 1)[0])
    return None


def request_line(r):
    """One request as key=value words (for tests without a JSON reader)."""
    s = r["security"]
    words = [
        "id=%d" % r["id"], "conn=%d" % r["conn"], "conn_request=%d" % r["conn_request"], "tls=%d" % r["tls"],
        "op=%s" % r["op"], "path=%s" % r["path"], "action_ok=%d" % r["action_ok"],
        "schema_ok=%d" % (not r["schema_errors"]), "problems=%d" % len(r["problems"]),
        "security=%d" % s["present"], "digest_ok=%d" % s.get("digest_ok", False),
        "nonce_len=%d" % s.get("nonce_len", 0), "nonce_fresh=%d" % s.get("nonce_fresh", False),
        "user=%s" % (s.get("username") or ""),
    ]
    return " ".join(w.replace("\n", " ") for w in words)


def main(argv):
    import argparse

    ap = argparse.ArgumentParser(description="scripted ONVIF camera")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--https", action="store_true")
    ap.add_argument("--cert-name", action="append")
    ap.add_argument("--user", default="admin")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--config")
    ap.add_argument("--until-signal", action="store_true", help="serve until SIGTERM or SIGINT, not stdin's end")
    args = ap.parse_args(argv)
    cam = OnvifCamera(user=args.user, password=args.password, host=args.host, https=args.https,
                      cert_names=args.cert_name)
    if args.config:
        with open(args.config) as f:
            cam.configure(**json.load(f))
    print(json.dumps({"http_port": cam.port, "https_port": cam.https_port, "ca_file": cam.ca_file}), flush=True)
    try:
        if args.until_signal:
            import signal
            signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
            while True:
                signal.pause()
        while sys.stdin.read(4096):
            pass
    except (KeyboardInterrupt, SystemExit):
        pass
    cam.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
