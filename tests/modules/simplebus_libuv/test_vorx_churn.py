"""vorx under connection churn from hostile peers: eight clients connect,
register, write 64 frames that are mostly refused (a source other than their
own, a destination nobody holds, a registration under an ID another client
holds), close and connect again, as fast as they can. The daemon's memory
stays bounded during and after it, and two registered modules that stay
connected keep talking, every message delivered in order."""

import multiprocessing
import socket
import struct
import threading
import time
import unittest

import zurenv
import zurwire as w
from vorxproc import VorxProcess, SOCKPATH

CLIENTS = 8
FRAMES_PER_CLIENT = 50000
PEAK_LIMIT_KB = 16 * 1024
AFTER_LIMIT_KB = 2 * 1024
PAIR = (50, 51)
PAIR_MSG = 0x5151


def churn_batch(wid):
    me = 110 + wid
    batch = w.pack_message(me, 0, w.VORX_REGISTER, b"churn%d" % wid)
    for i in range(63):
        k = i % 8
        if k < 5:
            batch += w.pack_message(me + 20, 1, 0x1234, b"x" * 20)  # not its own source
        elif k < 7:
            batch += w.pack_message(me, 200, 0x1234, b"y" * 20)  # nobody holds 200
        else:
            batch += w.pack_message(110 + (wid + 1) % CLIENTS, 0, w.VORX_REGISTER, b"taken")
    return batch


def churner(path, wid, frames, done):
    batch = churn_batch(wid)
    sent = conns = 0
    while sent < frames:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(10)
        try:
            s.connect(path)
            s.sendall(batch)
        except OSError:
            pass  # refused or kicked: connect again
        s.close()
        sent += 64
        conns += 1
    done.put(conns)


class Churn(unittest.TestCase):
    def setUp(self):
        self.env = zurenv.PrivateSystem()
        self.addCleanup(self.env.close)
        self.vorx = VorxProcess(self.env, "-d", "1")
        self.bounded = zurenv.sanitizer("vorx") is None

    def test_memory_stays_bounded_and_a_registered_pair_keeps_talking(self):
        tx = self.vorx.register(PAIR[0], "pairtx")
        rx = self.vorx.register(PAIR[1], "pairrx")
        self.vorx.sync(tx, PAIR[0], rx, PAIR[1])
        pid = self.vorx.proc.pid
        start_kb = zurenv.rss_kb(pid)

        got, sent = [], [0]
        running = threading.Event()
        running.set()

        def talk():
            n = 0
            while running.is_set():
                tx.send(PAIR[0], PAIR[1], PAIR_MSG, struct.pack("<I", n))
                n += 1
                sent[0] = n
                time.sleep(0.0005)

        def listen():
            while True:
                m = rx.recv(timeout=15.0)
                if m is None:
                    return
                if m.msg_id == PAIR_MSG:
                    got.append(struct.unpack("<I", m.payload)[0])
                elif m.msg_id == 0x7E7E:
                    return

        talker = threading.Thread(target=talk, daemon=True)
        listener = threading.Thread(target=listen, daemon=True)
        talker.start()
        listener.start()

        done = multiprocessing.Queue()
        path = self.env.path(SOCKPATH)
        procs = [multiprocessing.Process(target=churner, args=(path, i, FRAMES_PER_CLIENT, done))
                 for i in range(CLIENTS)]
        mark = self.vorx.mark()
        t0 = time.monotonic()
        for p in procs:
            p.start()
        peak_kb = start_kb
        deadline = time.monotonic() + 120
        while any(p.is_alive() for p in procs) and time.monotonic() < deadline:
            peak_kb = max(peak_kb, zurenv.rss_kb(pid) or 0)
            time.sleep(0.005)
        for p in procs:
            p.join(10)
        seconds = time.monotonic() - t0
        conns = sum(done.get(timeout=10) for _ in procs)

        running.clear()
        talker.join(5)
        tx.send(PAIR[0], PAIR[1], 0x7E7E, b"end")
        listener.join(20)
        self.assertTrue(self.vorx.alive(), self.vorx.output())
        self.assertEqual(got, list(range(sent[0])), "the pair's messages, all and in order")

        # Back near the start once the churn is over.
        after_kb = zurenv.rss_kb(pid)
        settle = time.monotonic() + 5
        while self.bounded and after_kb - start_kb > AFTER_LIMIT_KB and time.monotonic() < settle:
            time.sleep(0.1)
            after_kb = zurenv.rss_kb(pid)
        print("churn: %d connections in %.2f s; vorx RSS %d kB at the start, %d kB at the peak, %d kB after"
              % (conns, seconds, start_kb, peak_kb, after_kb), flush=True)
        refusals = self.vorx.count("connection(s) refused", mark)
        self.assertLessEqual(refusals, int(seconds) + 2, "refusals are reported once per second")
        if not self.bounded:
            self.skipTest("memory bounds do not hold under a sanitizer")
        self.assertLess(peak_kb, PEAK_LIMIT_KB)
        self.assertLessEqual(after_kb - start_kb, AFTER_LIMIT_KB)

    def test_unregistered_connections_beyond_the_limit_are_refused(self):
        held = [self.vorx.client() for _ in range(64)]
        self.addCleanup(lambda: [c.close() for c in held])
        mark = self.vorx.mark()
        extra = [self.vorx.client() for _ in range(3)]
        for c in extra:
            self.assertTrue(c.closed_by_peer(10.0), self.vorx.output())
        self.assertIsNotNone(self.vorx.wait_line("1 connection(s) refused: 64 connections have not registered "
                                                 "(limit 64).", start=mark), self.vorx.output())
        self.assertEqual(self.vorx.count("connection(s) refused", mark), 1, "one line per second")
        # Registering frees a place: the next connection is served.
        held[0].register(40, "node")
        self.assertIsNotNone(self.vorx.wait_line("module 40 (node) registered.", start=mark))
        c = self.vorx.register(41, "late")
        c.close()
        self.assertFalse(held[1].closed_by_peer(0.2), "held connections stay")


if __name__ == "__main__":
    zurenv.main()
