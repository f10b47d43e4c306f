"""The web server's side of a hand-over, for the tests of the hand-over
sources: a TCP connection on 127.0.0.1 and one end of it passed, with a
JSON text, over one of mod_feedpull's Unix sockets in one sendmsg with one
SCM_RIGHTS descriptor, as the sockferry addon sends it.

    mine, peer = tcp_pair()                 # or: mine = connect(camera_port)
    hand_over(env.path("/tmp/travik.pipe"), text("net-A", 1, [(0, 501, True)]), mine)
"""
import json
import socket

RTSP_BRIDGE_PIPE = "/tmp/rtsp_bridge.pipe"
TRAVIK_PIPE = "/tmp/travik.pipe"
TRAVIK_PLAYBACK_PIPE = "/tmp/travik_playback.pipe"


def tcp_pair():
    """A connected pair on 127.0.0.1: (the end to pass, the peer's end)."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    peer = socket.create_connection(listener.getsockname(), 10)
    mine, _ = listener.accept()
    listener.close()
    return mine, peer


def connect(port):
    return socket.create_connection(("127.0.0.1", port), 10)


def text(network_id, channel_num=None, channels=(), session_id=None):
    """A hand-over text; channels are (channel, eid, enabled)."""
    t = {"NetworkID": network_id}
    if channel_num is not None:
        t["ChannelNum"] = channel_num
    t["ChannelEID"] = [{"Channel": c, "EID": e, "Enabled": bool(en)} for c, e, en in channels]
    if session_id is not None:
        t["SessionID"] = session_id
    return json.dumps(t)


def hand_over(path, data, sock=None, timeout=10.0):
    """Sends data (text or bytes) with sock's descriptor (None: without one)
    to the Unix socket at path, waits until the module has closed that pipe
    connection (it takes one hand-over per connection) and closes the local
    copy of sock: the web server keeps none."""
    u = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    u.settimeout(timeout)
    try:
        u.connect(path)
        raw = data.encode() if isinstance(data, str) else data
        if sock is None:
            u.sendall(raw)
        else:
            socket.send_fds(u, [raw], [sock.fileno()])
        try:
            u.recv(1)
        except OSError:
            pass
    finally:
        u.close()
        if sock is not None:
            sock.close()
