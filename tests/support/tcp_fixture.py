"""A threaded TCP server on 127.0.0.1 (or host; port 0) for camera fixtures: each
accepted connection is served by serve(conn) on a thread of its own and
closed after it; connections counts them; close() ends the listener and
shuts every connection down.

    class Camera(TcpFixture):
        def __init__(self):
            ...                  # what serve() reads, set first
            super().__init__()   # listens from here on
        def serve(self, conn): ...
"""
import socket
import threading


class TcpFixture:
    def __init__(self, host="127.0.0.1"):
        self.lock = threading.Lock()
        self.connections = 0
        self.running = True
        self.conns = []
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((host, 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def serve(self, conn):
        raise NotImplementedError

    @staticmethod
    def read_head(conn):
        """(head up to its blank line, bytes after it), or None when the peer closed first."""
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(65536)
            if not chunk:
                return None
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        return head + b"\r\n\r\n", rest

    def _accept(self):
        while self.running:
            try:
                c, _ = self.sock.accept()
            except OSError:
                return
            with self.lock:
                self.connections += 1
                self.conns.append(c)
            threading.Thread(target=self._serve, args=(c,), daemon=True).start()

    def _serve(self, c):
        try:
            self.serve(c)
        except OSError:
            pass
        finally:
            c.close()

    def close(self):
        self.running = False
        try:
            self.sock.close()
        except OSError:
            pass
        with self.lock:
            for c in self.conns:
                try:
                    c.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
