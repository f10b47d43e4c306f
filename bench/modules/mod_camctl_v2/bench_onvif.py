#!/usr/bin/python3
"""Calls per second and client CPU per call of the ONVIF foundation: the
service lookup (GetCapabilities) and the profile table (GetProfiles of 16
profiles), over http and https, made by nvc_probe as module 11 makes them (a
call context, a fresh UsernameToken and a TCP connection per call), beside
the npm onvif client making the same calls on the same camera fixture; and
the stream addresses of a three-profile camera (nvc_api_media_get_streamuri:
six exchanges) beside the npm client's GetCapabilities, GetProfiles and
three GetStreamUri; and a PTZ continuous move with its stop
(nvc_api_ptz_moveright and nvc_api_ptz_movestop on a camera prepared once)
beside the npm client's continuousMove and stop.

    bench_onvif.py --bin build/bin [--calls 300]

Both clients run one call after the other; the fixture (Python) serves
them, so calls per second are bounded by it alike; CPU per call is the
client process's own user and system time.
"""

import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))

from onvif_camera import OnvifCamera, make_profiles  # noqa: E402

NPM = os.path.join(SOURCE, "tests", "support", "onvif_npm", "drive.js")


def ours(bindir, cam, call, calls, https):
    env = dict(os.environ, NVC_PROBE_USER="admin", NVC_PROBE_PASSWORD="secret", ZUR_ONVIF_CA_FILE=cam.ca_file)
    args = [os.path.join(bindir, "nvc_probe"), "-a", "127.0.0.1", "-P", str(cam.port), "-n", str(calls)]
    if call == "profiles":
        args += ["-e", cam.url("/onvif/media_service", https=https), "profiles"]
    elif call == "streamuri":
        args += ["streamuri"]
    elif call == "move":
        # The camera prepared once (nvc_api_onvif_init), then N moves each
        # followed by a stop, as module 11's PTZ routing sends them.
        args += ["ptz", "init", "moveright@pt=0.5:0", "movestop"]
    else:
        args += ["capabilities"]
    p = subprocess.run(args, env=env, capture_output=True, text=True, check=True)
    out = json.loads(p.stdout.strip().splitlines()[-1])
    if out["ret"] != 0:
        raise SystemExit("nvc_probe %s failed: %s" % (call, p.stderr[-500:]))
    return out["calls"], out["seconds"], out["cpu_seconds"]


def npm(cam, call, calls, https):
    args = ["node", NPM, "--host", "127.0.0.1", "--user", "admin", "--password", "secret",
            "--repeat", call, "--count", str(calls)]
    args += ["--port", str(cam.https_port), "--secure", "--ca", cam.ca_file] if https else ["--port", str(cam.port)]
    p = subprocess.run(args, capture_output=True, text=True, check=True)
    out = json.loads(p.stdout.strip().splitlines()[-1])
    if out.get("failures"):
        raise SystemExit("npm client %s: %d failures" % (call, out["failures"]))
    return out["calls"], out["seconds"], out["cpu_seconds"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--bin", default=os.path.join(SOURCE, "build", "bin"))
    ap.add_argument("--calls", type=int, default=300)
    args = ap.parse_args()
    if not os.path.isdir(os.path.join(SOURCE, "tests", "support", "onvif_npm", "node_modules", "onvif")):
        raise SystemExit("the npm onvif client is missing: run scripts/setup")
    rows = []
    with OnvifCamera(https=True, cert_names=["127.0.0.1"]) as cam:
        cam.configure(profiles=make_profiles(16))
        for call, label in (("capabilities", "GetCapabilities"), ("profiles", "GetProfiles (16)")):
            for https in (False, True):
                transport = "https" if https else "http"
                if call == "capabilities" and https:
                    o = None  # the lookup always asks the device service over http
                else:
                    o = ours(args.bin, cam, call, args.calls, https)
                n = npm(cam, call, args.calls, https)
                rows.append((label, transport, o, n))
                cam.clear()
        cam.configure(profiles=make_profiles(3))
        rows.append(("stream addresses", "http", ours(args.bin, cam, "streamuri", args.calls, False),
                     npm(cam, "streamuri", args.calls, False)))
        rows.append(("ContinuousMove+Stop", "http", ours(args.bin, cam, "move", args.calls, False),
                     npm(cam, "move", args.calls, False)))
    print("%-20s %-6s %18s %18s %10s" % ("call", "over", "nvc_probe", "npm onvif", "CPU ratio"))
    print("%-20s %-6s %18s %18s %10s" % ("", "", "calls/s  CPU ms", "calls/s  CPU ms", "ours/npm"))
    for label, transport, o, n in rows:
        def cell(r):
            return "%8.0f %8.2f" % (r[0] / r[1], 1000 * r[2] / r[0]) if r else "%8s %8s" % ("-", "-")
        ratio = "%10.2f" % ((o[2] / o[0]) / (n[2] / n[0])) if o and n[2] else "%10s" % "-"
        print("%-20s %-6s %18s %18s %s" % (label, transport, cell(o), cell(n), ratio))
    print("(%d calls each, a ContinuousMove+Stop pair counting as one; the npm client connects once "
          "before its calls, nvc_probe prepares the PTZ camera once; nvc_probe makes a call context, "
          "a UsernameToken and a connection per request)" % args.calls)


if __name__ == "__main__":
    main()
