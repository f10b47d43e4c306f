"""gst-rtsp-server cameras for the RTSP client tests: live test sources of
each codec with PCMU audio, without authentication, with Basic or with
Digest, optionally multicast. Every server binds a free port on 127.0.0.1.

    cam = GstCamera("h264", auth="digest")   # cam.url, cam.stop()

As a program (for benchmarks and by hand): gst_camera.py CODEC [AUTH]
[--size WxH] [--fps N] [--kbps N] [--no-audio] [--shared] [--port N] prints
"PORT n" and serves until killed (--port: a camera that comes back where it was).
"""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

USER = "camuser"
PASSWORD = "s3cr:t pw"

VIDEO = {
    "h264": "x264enc tune=zerolatency speed-preset=ultrafast key-int-max={gop} bitrate={kbps} "
            "! rtph264pay name=pay0 pt=96",
    "h265": "x265enc tune=zerolatency speed-preset=ultrafast key-int-max={gop} bitrate={kbps} "
            "! rtph265pay name=pay0 pt=96",
    "jpeg": "jpegenc quality=60 ! rtpjpegpay name=pay0 pt=26",
}
AUDIO = ("audiotestsrc is-live=true wave=sine freq=440 samplesperbuffer=160 "
         "! audio/x-raw,rate=8000,channels=1 ! mulawenc ! rtppcmupay name=pay1 pt=0")
# libav's MPEG-4 encoder refuses the time stamps a live source restarts
# with inside gst-rtsp-server, so MPEG-4 (with its PCMU) comes from a clip
# that ffmpeg encodes once per process.
MPEG4_CLIP = ("( filesrc location={clip} ! qtdemux name=d d.video_0 ! queue ! mpeg4videoparse "
              "! rtpmp4vpay name=pay0 pt=96 config-interval=1 d.audio_0 ! queue ! rtppcmupay name=pay1 pt=0 )")
_clips = {}


def mpeg4_clip(size="320x240", fps=10, seconds=60):
    key = (size, fps, seconds)
    if key not in _clips:
        folder = tempfile.mkdtemp(prefix="gstcam.")
        atexit.register(shutil.rmtree, folder, True)
        path = os.path.join(folder, "clip.mov")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=%s:rate=%d" % (size, fps),
                        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", str(seconds),
                        "-c:v", "mpeg4", "-g", str(fps), "-b:v", "300k", "-c:a", "pcm_mulaw", "-ar", "8000",
                        "-ac", "1", path], check=True, timeout=120)
        _clips[key] = path
    return _clips[key]

Gst.init(None)


def launch(codec, size="320x240", fps=10, audio=True, kbps=300):
    if codec == "mpeg4":
        return MPEG4_CLIP.format(clip=mpeg4_clip(size, fps))
    w, h = size.split("x")
    video = VIDEO[codec].format(gop=fps, kbps=kbps)
    src = ("videotestsrc is-live=true pattern=ball ! video/x-raw,width=%s,height=%s,framerate=%d/1,format=I420 "
           "! %s" % (w, h, fps, video))
    return "( %s %s )" % (src, AUDIO if audio else "")


def protect(server, factories, auth, user=USER, password=PASSWORD):
    """One account on the server ("basic" or "digest"), needed by each factory."""
    a = GstRtspServer.RTSPAuth()
    token = GstRtspServer.RTSPToken.new()
    token.set_string("media.factory.role", "user")
    if auth == "basic":
        a.add_basic(GstRtspServer.RTSPAuth.make_basic(user, password), token)
        a.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
    else:
        a.add_digest(user, password, token)
        a.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
    server.set_auth(a)
    for factory in factories:
        perms = GstRtspServer.RTSPPermissions()
        perms.add_permission_for_role("user", "media.factory.access", True)
        perms.add_permission_for_role("user", "media.factory.construct", True)
        factory.set_permissions(perms)


class GstCamera:
    def __init__(self, codec, auth="none", multicast=False, size="320x240", fps=10, audio=True,
                 address="127.0.0.1", kbps=300, shared=False, port=0):
        self.server = GstRtspServer.RTSPServer()
        self.server.set_address(address)
        self.server.set_service(str(port))
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(launch(codec, size, fps, audio, kbps))
        # Shared media start a later client in mid-GOP; the tests want each
        # client to see its stream from the first intra frame.
        factory.set_shared(shared)
        if multicast:
            pool = GstRtspServer.RTSPAddressPool()
            pool.add_range("239.255.42.1", "239.255.42.10", 5100, 5199, 1)
            factory.set_address_pool(pool)
            factory.set_protocols(GstRtsp.RTSPLowerTrans.UDP_MCAST)
        if auth != "none":
            protect(self.server, [factory], auth)
        self.server.get_mount_points().add_factory("/cam", factory)
        self.context = GLib.MainContext()
        self.source = self.server.attach(self.context)
        self.loop = GLib.MainLoop(self.context)
        self.thread = threading.Thread(target=self.loop.run, daemon=True)
        self.thread.start()
        self.port = self.server.get_bound_port()
        host = "[%s]" % address if ":" in address else address
        self.url = "rtsp://%s:%d/cam" % (host, self.port)

    def stop(self):
        self.loop.quit()
        self.thread.join(5)


def main(argv):
    codec = argv[1]
    auth = argv[2] if len(argv) > 2 and not argv[2].startswith("--") else "none"
    size, fps, kbps = "320x240", 10, 300
    if "--size" in argv:
        size = argv[argv.index("--size") + 1]
    if "--fps" in argv:
        fps = int(argv[argv.index("--fps") + 1])
    if "--kbps" in argv:
        kbps = int(argv[argv.index("--kbps") + 1])
    port = int(argv[argv.index("--port") + 1]) if "--port" in argv else 0
    cam = GstCamera(codec, auth, size=size, fps=fps, kbps=kbps, audio="--no-audio" not in argv,
                    shared="--shared" in argv, port=port)
    print("PORT %d" % cam.port, flush=True)
    try:
        cam.thread.join()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main(sys.argv)
