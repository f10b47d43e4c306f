#!/usr/bin/python3
"""GStreamer's RTSP client as a viewer: rtspsrc, each stream it offers
decoded into a fakesink, for a given time, then an end of stream.

    gst_viewer.py URL PROTOCOLS SECONDS [USER PASSWORD]

Prints one line per decoded buffer, "buffer SINK SIZE PTS_NS" (PTS_NS -1:
none), an "error TEXT" line per error message before the end, and "eos" once
the pipeline has drained. Exit status 0; 1 after an error; 2 when the end
of stream did not come within 10 s.

The buffers are taken from fakesink's handoff signal, which runs with each
buffer: gst-launch-1.0 -v prints the sinks' last-message through property
notifications, which under load repeat one buffer's line and lose another's.
"""
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst  # noqa: E402


def main():
    url, protocols, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    Gst.init(None)
    # Times from the RTP timestamps alone (buffer-mode 0): slaving them to
    # the arrival clock makes them wander when the machine is busy.
    desc = ("rtspsrc name=s latency=200 buffer-mode=0 "
            "s. ! queue ! decodebin ! fakesink name=sink0 sync=false signal-handoffs=true "
            "s. ! queue ! decodebin ! fakesink name=sink1 sync=false signal-handoffs=true")
    pipe = Gst.parse_launch(desc)
    src = pipe.get_by_name("s")
    src.set_property("location", url)
    src.set_property("protocols", protocols)
    if len(sys.argv) > 5:
        src.set_property("user-id", sys.argv[4])
        src.set_property("user-pw", sys.argv[5])
    lock = threading.Lock()
    out = sys.stdout

    def handoff(sink, buf, pad):
        pts = buf.pts if buf.pts != Gst.CLOCK_TIME_NONE else -1
        with lock:
            out.write("buffer %s %d %d\n" % (sink.get_name(), buf.get_size(), pts))

    for name in ("sink0", "sink1"):
        pipe.get_by_name(name).connect("handoff", handoff)

    loop = GLib.MainLoop()
    state = {"ending": False, "eos": False, "error": False}

    def on_message(bus, msg):
        if msg.type == Gst.MessageType.ERROR:
            if not state["ending"]:
                err, _ = msg.parse_error()
                with lock:
                    out.write("error %s: %s\n" % (msg.src.get_name(), err.message))
                state["error"] = True
                loop.quit()
        elif msg.type == Gst.MessageType.EOS:
            state["eos"] = True
            loop.quit()
        return True

    def end():
        # What goes wrong while the pipeline drains is not the stream's.
        state["ending"] = True
        pipe.send_event(Gst.Event.new_eos())
        GLib.timeout_add(10000, loop.quit)
        return False

    bus = pipe.get_bus()
    bus.add_signal_watch()
    bus.connect("message", on_message)
    pipe.set_state(Gst.State.PLAYING)
    GLib.timeout_add(int(seconds * 1000), end)
    loop.run()
    pipe.set_state(Gst.State.NULL)
    with lock:
        if state["eos"]:
            out.write("eos\n")
        out.flush()
    if state["error"]:
        return 1
    return 0 if state["eos"] else 2


if __name__ == "__main__":
    sys.exit(main())
