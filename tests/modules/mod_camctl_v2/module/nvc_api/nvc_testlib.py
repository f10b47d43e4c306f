"""Helpers of the camera-control API tests: nvc_probe against the ONVIF
camera fixture (tests/support/onvif_camera.py).

    with OnvifCamera() as cam:
        out = probe(cam, "onvif_init")            # the JSON line, parsed
        out["ret"], out["result"], out["stderr"], out["seconds"]
"""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.environ.get("ZUR_SOURCE_DIR", "."), "tests", "support"))

import zurenv  # noqa: E402

USER = "admin"
PASSWORD = "secret"

# The namespace table every request envelope declares, in order.
NAMESPACES = [
    ("SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope"),
    ("SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding"),
    ("xsi", "http://www.w3.org/2001/XMLSchema-instance"),
    ("xsd", "http://www.w3.org/2001/XMLSchema"),
    ("wsa", "http://schemas.xmlsoap.org/ws/2004/08/addressing"),
    ("wsdd", "http://schemas.xmlsoap.org/ws/2005/04/discovery"),
    ("wsdd10", "http://schemas.xmlsoap.org/ws/2005/04/discovery"),
    ("chan", "http://schemas.microsoft.com/ws/2005/02/duplex"),
    ("wsa5", "http://www.w3.org/2005/08/addressing"),
    ("c14n", "http://www.w3.org/2001/10/xml-exc-c14n#"),
    ("wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"),
    ("xenc", "http://www.w3.org/2001/04/xmlenc#"),
    ("wsc", "http://schemas.xmlsoap.org/ws/2005/02/sc"),
    ("ds", "http://www.w3.org/2000/09/xmldsig#"),
    ("wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"),
    ("xmime", "http://www.w3.org/2004/06/xmlmime"),
    ("xop", "http://www.w3.org/2004/08/xop/include"),
    ("wsrfbf", "http://docs.oasis-open.org/wsrf/bf-2"),
    ("wsrfr", "http://docs.oasis-open.org/wsrf/r-2"),
    ("wstop", "http://docs.oasis-open.org/wsn/t-1"),
    ("wsnt", "http://docs.oasis-open.org/wsn/b-2"),
    ("tt", "http://www.onvif.org/ver10/schema"),
    ("tad", "http://www.onvif.org/ver10/analyticsdevice/wsdl"),
    ("tan", "http://www.onvif.org/ver20/analytics/wsdl"),
    ("tds", "http://www.onvif.org/ver10/device/wsdl"),
    ("tev", "http://www.onvif.org/ver10/events/wsdl"),
    ("tls", "http://www.onvif.org/ver10/display/wsdl"),
    ("tmd", "http://www.onvif.org/ver10/deviceIO/wsdl"),
    ("timg", "http://www.onvif.org/ver20/imaging/wsdl"),
    ("tptz", "http://www.onvif.org/ver20/ptz/wsdl"),
    ("trc", "http://www.onvif.org/ver10/recording/wsdl"),
    ("trp", "http://www.onvif.org/ver10/replay/wsdl"),
    ("trt", "http://www.onvif.org/ver10/media/wsdl"),
    ("trv", "http://www.onvif.org/ver10/receiver/wsdl"),
    ("tse", "http://www.onvif.org/ver10/search/wsdl"),
]


def probe(cam, *args, user=USER, password=PASSWORD, ip=None, port=None, env=None, timeout=60, cwd=None,
          level=4):
    """Runs nvc_probe with the camera's address (-a/-P) and the credentials
    in its environment; returns the parsed JSON line plus "stdout",
    "stderr" and "seconds"."""
    e = dict(os.environ if env is None else env)
    e["NVC_PROBE_USER"] = user
    e["NVC_PROBE_PASSWORD"] = password
    cmd = [zurenv.program("nvc_probe"), "-a", ip or cam.host, "-P", str(port or cam.port), "-d", str(level)]
    cmd += [str(a) for a in args]
    t0 = time.monotonic()
    p = subprocess.run(cmd, env=e, capture_output=True, text=True, timeout=timeout, cwd=cwd)
    seconds = time.monotonic() - t0
    lines = [l for l in p.stdout.splitlines() if l.startswith("{")]
    if p.returncode != 0 or not lines:
        raise AssertionError("nvc_probe %s failed (%d): %s %s" % (args, p.returncode, p.stdout, p.stderr))
    out = json.loads(lines[-1])
    out.update(stdout=p.stdout, stderr=p.stderr, seconds=seconds)
    return out
