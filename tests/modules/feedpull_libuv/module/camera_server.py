"""A gst-rtsp-server camera for the stream ingest module's tests and
benchmark: the RTSP client tests' live H.264 + PCMU source, served under
/cam, /cam2 and /h264 (the RTSP bridge's path) on 127.0.0.1, on a port of
the caller's choice (0: any free one) so that a killed camera can come back
on the same port; optionally with one Digest account.

    camera_server.py [--port N] [--size WxH] [--fps N] [--kbps N] [--no-audio]
                     [--user U --password P]

prints "PORT n" once it listens and serves until killed.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "component", "rtspComponent", "engine"))

import gst_camera  # noqa: E402
from gst_camera import GLib, GstRtspServer  # noqa: E402


def arg(argv, name, default):
    return argv[argv.index(name) + 1] if name in argv else default


def main(argv):
    port = int(arg(argv, "--port", "0"))
    size = arg(argv, "--size", "320x240")
    fps = int(arg(argv, "--fps", "10"))
    kbps = int(arg(argv, "--kbps", "300"))
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(port))
    factories = []
    for mount in ("/cam", "/cam2", "/h264"):
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(gst_camera.launch("h264", size, fps, "--no-audio" not in argv, kbps))
        # A pipeline per client: with a shared media, a second client (the
        # module's sub stream) playing while the first one's media is still
        # being prepared aborts gst-rtsp-server 1.22 on a busy machine
        # ("gst_rtsp_media_get_rates: assertion failed").
        factory.set_shared(False)
        server.get_mount_points().add_factory(mount, factory)
        factories.append(factory)
    if "--user" in argv:
        gst_camera.protect(server, factories, "digest", arg(argv, "--user", ""), arg(argv, "--password", ""))
    server.attach(None)
    print("PORT %d" % server.get_bound_port(), flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main(sys.argv)
