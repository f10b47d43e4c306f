"""tests/support/zurwire.py against the C++ record definitions (zurwire_peer)."""

import os
import subprocess
import sys
import unittest

import zurenv
import zurwire

PEER = sys.argv.pop(1) if len(sys.argv) > 1 else None


def peer(mode, data=b""):
    return subprocess.run([PEER, mode], input=data, stdout=subprocess.PIPE, check=True, timeout=30).stdout


class WireAgainstCpp(unittest.TestCase):
    def test_layout(self):
        lay = dict(l.split("=") for l in peer("layout").decode().split())
        self.assertEqual(int(lay["bus_header"]), zurwire.HEADER_LEN)
        self.assertEqual(int(lay["bus_dataLen"]), 12)
        self.assertEqual(int(lay["bus_chksum"]), 16)
        self.assertEqual(int(lay["logs_header"]), zurwire.LOGS_HEADER_LEN)
        self.assertEqual(int(lay["logs_max"]), zurwire.LOGS_MAX_DATA_LEN)
        self.assertEqual(int(lay["logs_magic"]), zurwire.LOGS_MAGIC)
        # Offsets of the Python struct: magic, 40, 40, then six int32.
        self.assertEqual([int(lay[k]) for k in ("logs_lineNo", "logs_moduleID", "logs_msgLevel",
                                                "logs_msgLen", "logs_logTime")], [84, 88, 92, 96, 100])
        self.assertEqual(int(lay["restart_info"]), 36)

    def test_cpp_packs_python_parses(self):
        out = peer("emit")
        msgs, _ = zurwire.split_messages(out[:zurwire.HEADER_LEN + 41])
        rest = out[zurwire.HEADER_LEN + 41:]
        self.assertEqual(len(msgs), 1)
        m = msgs[0]
        self.assertEqual((m.src, m.dst, m.msg_id, m.data_len), (32, 1, 2, 41))
        self.assertEqual(m.chksum, 0x13004C)
        self.assertTrue(m.checksum_ok())
        self.assertEqual(m.payload, bytes((i * 7) & 0xFF for i in range(41)))
        recs, plain, left = zurwire.parse_logs(rest)
        self.assertEqual((plain, left), (b"", b""))
        self.assertEqual(len(recs), 1)
        r = recs[0]
        self.assertEqual((r.filename, r.function, r.line, r.module, r.level),
                         ("src/modules/x/mod_feedpull.cpp", "feedpull_routineTask", 123, 32, 3))
        self.assertEqual((r.sec, r.usec), (1700000000, 654321))
        self.assertEqual(r.text, b"stream 1 connected\n")

    def test_python_packs_cpp_parses(self):
        data = zurwire.pack_message(20, 1, 0x1234, b"alive") + zurwire.pack_log(
            "sys_vigil.cpp", "diag_aliveCheck", 77, 20, 1, "no answer\n", sec=5, usec=42)
        out = peer("check", data).decode()
        self.assertIn("src=20 dst=1 msg=4660 len=5 chksum_ok=1 payload=alive\n", out)
        self.assertIn("magic_ok=1 file=sys_vigil.cpp func=diag_aliveCheck line=77 module=20 level=1 "
                      "time=5.000042 text=no answer\n", out)
        bad = zurwire.pack_message(20, 1, 0x1234, b"alive", chksum=1) + zurwire.pack_log("f", "g", 1, 1, 1, "")
        self.assertIn("chksum_ok=0", peer("check", bad).decode())


class WireLibrary(unittest.TestCase):
    def test_split_keeps_partial_frames(self):
        a = zurwire.pack_message(1, 32, 7, b"x" * 10)
        b = zurwire.pack_message(1, 32, 8, b"")
        msgs, rest = zurwire.split_messages(a + b + a[:15])
        self.assertEqual([m.msg_id for m in msgs], [7, 8])
        self.assertEqual(rest, a[:15])
        with self.assertRaises(ValueError):
            zurwire.split_messages(zurwire.pack_header(1, 2, 3, 4097))

    def test_plain_text_around_records(self):
        rec = zurwire.pack_log("f.c", "fn", 1, 8, 2, "t")
        recs, plain, rest = zurwire.parse_logs(b"Module x Receiving signal 11...\n" + rec + b"bt line\n")
        self.assertEqual(len(recs), 1)
        self.assertEqual(plain, b"Module x Receiving signal 11...\nbt line\n")
        self.assertEqual(rest, b"")
        # A possible start of the next record's magic is held back.
        recs, plain, rest = zurwire.parse_logs(b"abc" + rec[:2])
        self.assertEqual((plain, rest), (b"abc", rec[:2]))
        recs, plain, rest = zurwire.parse_logs(rec[:50])
        self.assertEqual((recs, plain, rest), ([], b"", rec[:50]))


class PrivateSystemHelper(unittest.TestCase):
    def test_spawn_output_and_cleanup(self):
        with zurenv.PrivateSystem() as env:
            root = env.root
            self.assertTrue(os.path.isdir(env.path("/var/log")))
            self.assertEqual(env.environ["ZUR_ROOT"], root)
            self.assertGreaterEqual(env.key_offset, 0x40000000)
            self.assertLess(env.key_offset + 5002, 2 ** 31)
            p = env.spawn(PEER, "layout")
            self.assertTrue(env.wait_for_output(p, "bus_header=20"))
            self.assertEqual(p.wait(timeout=10), 0)
            self.assertIn("logs_header=108", env.output(p))
        self.assertFalse(os.path.exists(root))


if __name__ == "__main__":
    if not PEER:
        print("usage: test_zurwire.py path/to/zurwire_peer", file=sys.stderr)
        sys.exit(2)
    zurenv.main()
