"""A camera with an ONVIF audio back channel for the two-way-audio tests:
gst-rtsp-server's ONVIF server and media factory on 127.0.0.1 (port 0) at
the back-channel path of the maker's cameras, with PCMU audio towards the
client and the back channel's audio written into a file as it comes.

    cam = BackchannelCamera("/tmp/heard.ulaw")   # cam.port, cam.close()
"""
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

PATH = "/audioback/ch_00/type_g711u"
AUDIO = ("( audiotestsrc is-live=true wave=sine freq=440 samplesperbuffer=160 ! audio/x-raw,rate=8000,channels=1 "
         "! mulawenc ! rtppcmupay name=pay0 pt=0 )")
BACK = ('( capsfilter caps="application/x-rtp, media=audio, payload=0, clock-rate=8000, encoding-name=PCMU" '
        'name=depay_backchannel ! rtppcmudepay ! filesink location="%s" buffer-mode=2 async=false )')

Gst.init(None)


class BackchannelCamera:
    def __init__(self, heard_path):
        self.server = GstRtspServer.RTSPOnvifServer()
        self.server.set_address("127.0.0.1")
        self.server.set_service("0")
        f = GstRtspServer.RTSPOnvifMediaFactory()
        f.set_launch(AUDIO)
        f.set_backchannel_launch(BACK % heard_path)
        f.set_shared(False)
        f.set_media_gtype(GstRtspServer.RTSPOnvifMedia.__gtype__)
        # A live camera does not seek: without this the media would try to
        # seek to the PLAY's "Range: npt=0.000-" and answer 503 once it has a
        # back channel.
        f.set_publish_clock_mode(GstRtspServer.RTSPPublishClockMode.CLOCK_AND_OFFSET)
        self.server.get_mount_points().add_factory(PATH, f)
        self.source = self.server.attach(None)
        self.port = self.server.get_bound_port()
        self.loop = GLib.MainLoop()
        self.thread = threading.Thread(target=self.loop.run, daemon=True)
        self.thread.start()

    def close(self):
        self.loop.quit()
        self.thread.join(5)
        GLib.source_remove(self.source)
