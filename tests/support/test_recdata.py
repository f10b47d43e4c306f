"""The recorded-data writer against the byte layout of the recorder's files:
fields read at their fixed offsets, the info file repeating the data file's
frame headers, minute folders cut at minute boundaries, and a tree read back."""

import os
import shutil
import struct
import tempfile
import unittest

import recdata


class RecData(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="recdata.")
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_minute_folders_and_byte_layout(self):
        start = 1700000030  # 2023-11-14 22:13:50 UTC: the clip runs into the next two minutes
        frames = recdata.clip(recdata.read_fixture("h264_320x240"), recdata.read_fixture("pcmu_8000"),
                              start=start, seconds=75)
        folders = recdata.write_channel(self.root, 7, frames)
        self.assertEqual([os.path.relpath(f, self.root) for f in folders],
                         ["2023_11/14/22/13", "2023_11/14/22/14", "2023_11/14/22/15"])
        self.assertEqual(recdata.minute_time("2023_11/14/22/14"), 1700000040)
        self.assertIsNone(recdata.minute_time("23_11/14/22/14"))

        data = open(os.path.join(folders[0], "ch007.data"), "rb").read()
        info = open(os.path.join(folders[0], "ch007.info"), "rb").read()
        self.assertEqual(data[:8], b"NewData\0")
        self.assertEqual(struct.unpack_from("<II", data, 8), (7, start))
        self.assertEqual(info[:4], b"dVzQ")
        self.assertEqual(data[32:1056], info[:1024], "the data file repeats the info header")
        in_minute = [f for f in frames if f.sec // 60 == start // 60]
        v1, v2, a, m = struct.unpack_from("<HHHH", info, 62)
        self.assertEqual((v1, v2, a, m), (sum(f.type == 1 for f in in_minute), 0,
                                          sum(f.type == 3 for f in in_minute), 0))
        self.assertEqual(len(info), 1024 + 32 * len(in_minute))

        # The first frame's header, field by field.
        first = in_minute[0]
        t, t2, flag, sec = struct.unpack_from("<BBHI", data, 1056)
        msec, w, h, length, offset, seq, src_ms = struct.unpack_from("<HHHIIIH", data, 1056 + 8)
        self.assertEqual((t, t2, flag, sec, msec), (1, 6, 0x0100, start, 0))
        self.assertEqual((w, h, length, offset, seq, src_ms), (320, 240, len(first.data), 1088, start, 0))
        self.assertEqual(data[1088:1088 + length], first.data)
        self.assertEqual(data[1056 + 28:1056 + 32], b"\0" * 4)

        # Every info record is the header in front of its payload in the data file.
        for k in range(len(in_minute)):
            rec = info[1024 + 32 * k:1024 + 32 * (k + 1)]
            off = struct.unpack_from("<I", rec, 18)[0]
            self.assertEqual(data[off - 32:off], rec)
        audio = next(r for r in recdata.read_info(os.path.join(folders[0], "ch007.info"))[1] if r.type == 3)
        self.assertEqual((audio.type2, audio.flag), (16, 0x0200))

    def test_tree_reads_back(self):
        frames = recdata.clip(recdata.read_fixture("h265_320x240"), None, start=1700000000, seconds=70, stream=1)
        recdata.write_channel(self.root, 2, frames)
        recdata.write_channel(self.root, 3, frames[:10])
        back = recdata.read_channel(self.root, 2)
        self.assertEqual([p for _, p in back], [f.data for f in frames])
        self.assertEqual([(i.type, i.type2, i.sec, i.msec) for i, _ in back],
                         [(2, f.type2, f.sec, f.msec) for f in frames])
        self.assertEqual(len(recdata.read_channel(self.root, 2, since=1700000065)),
                         sum(f.sec >= 1700000065 // 60 * 60 for f in frames), "from the minute of `since` on")
        self.assertEqual(len(recdata.read_channel(self.root, 3)), 10)
        self.assertEqual(recdata.read_channel_by_info(self.root, 2), back, "the info files index the same frames")

    def test_reading_stops_at_an_inconsistent_frame(self):
        frames = recdata.clip(recdata.read_fixture("h264_320x240"), None, start=1700000000, seconds=2)
        data, _, infos = recdata.data_file_bytes(1, frames)
        bad = bytearray(data)
        # The fourth frame's time goes back: it and the rest are not used.
        struct.pack_into("<I", bad, infos[3].offset - 32 + 4, infos[0].sec - 1)
        path = os.path.join(self.root, "ch001.data")
        with open(path, "wb") as f:
            f.write(bad[:len(bad) - 1])
        self.assertEqual(len(recdata.read_data(path).frames), 3)
        with open(path, "wb") as f:
            f.write(data[:len(data) - 1])  # the last payload cut short
        self.assertEqual(len(recdata.read_data(path).frames), len(frames) - 1)


if __name__ == "__main__":
    unittest.main()
