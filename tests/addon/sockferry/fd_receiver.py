"""A module's hand-over socket as the addon's tests see it.

Listens on the Unix stream socket given as the only argument and reports each
event as one JSON line on standard output:
  {"event": "ready"}                                   listening
  {"event": "message", "text": hex, "fds": n, "family": name or null, "ctrunc": bool}
                                                       one read with its descriptors
  {"event": "tcp", "data": hex}                        bytes read from the passed socket
  {"event": "closed"}                                  a hand-over connection ended
A passed TCP socket is adopted the way a module does it: the receiver reads
from it once and answers b"pong:" plus what it read, then closes its copy.
Exits when its standard input closes, so it never outlives the test.
"""
import array
import json
import os
import selectors
import socket
import sys

MAX_FDS = 4
TCP_WAIT_S = 20.0


def report(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def on_message(conn, sel):
    fds = array.array("i")
    data, ancdata, flags, _ = conn.recvmsg(65536, socket.CMSG_SPACE(MAX_FDS * fds.itemsize))
    if not data and not ancdata:
        sel.unregister(conn)
        conn.close()
        report(event="closed")
        return
    for level, kind, cdata in ancdata:
        if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
            fds.frombytes(cdata[: len(cdata) - (len(cdata) % fds.itemsize)])
    if len(fds) != 1:
        report(event="message", text=data.hex(), fds=len(fds), family=None,
               ctrunc=bool(flags & socket.MSG_CTRUNC))
        for fd in fds:
            os.close(fd)
        return
    # The one descriptor of a hand-off: adopt it as a socket, as a module does.
    with socket.socket(fileno=fds[0]) as peer:
        report(event="message", text=data.hex(), fds=1, family=peer.family.name,
               ctrunc=bool(flags & socket.MSG_CTRUNC))
        if peer.family in (socket.AF_INET, socket.AF_INET6) and peer.type == socket.SOCK_STREAM:
            peer.settimeout(TCP_WAIT_S)
            got = peer.recv(4096)
            peer.sendall(b"pong:" + got)
            report(event="tcp", data=got.hex())


def main():
    path = sys.argv[1]
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(8)
    sel = selectors.DefaultSelector()
    sel.register(listener, selectors.EVENT_READ, "listener")
    sel.register(sys.stdin, selectors.EVENT_READ, "stdin")
    report(event="ready")
    while True:
        for key, _ in sel.select():
            if key.data == "listener":
                conn, _ = listener.accept()
                sel.register(conn, selectors.EVENT_READ, "conn")
            elif key.data == "stdin":
                if not sys.stdin.buffer.read1(4096):
                    return
            else:
                on_message(key.fileobj, sel)


if __name__ == "__main__":
    main()
