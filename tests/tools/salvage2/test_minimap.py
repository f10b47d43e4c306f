"""The summary builder on generated trees, against the generator's oracle:
minute records, merges into hours, days and months (slots, sums, the 2^47
rule, bounds), invalidation, and the files it removes, keeps and refuses.
Runs in the namespace runner's private /mnt; all data from recdata_damage."""

import os
import shutil
import subprocess
import unittest

import recdata
import recdata_damage as rd
import zurenv

PROBE = os.path.join(os.path.dirname(zurenv.bin_dir()), "tests", "salvage2_probe")
SALVAGE2 = zurenv.program("salvage2")
HOUR_START = 1481677200  # 2016-12-14 01:00:00 UTC
ROOT = "/mnt/sda"


def folder(t):
    return os.path.join(ROOT, recdata.minute_dir(t))


@unittest.skipUnless(os.environ.get("ZUR_IN_NSRUN") == "1", "needs the namespace runner's private /mnt")
class Minimap(unittest.TestCase):
    def setUp(self):
        os.makedirs(ROOT)
        self.addCleanup(shutil.rmtree, ROOT, True)

    def probe(self, what, path):
        r = subprocess.run([PROBE, what, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        out = r.stdout.decode(errors="replace")
        self.assertEqual(r.returncode, 0, out)
        return int(out.rsplit("result ", 1)[1].split()[0]), out

    def build_all(self):
        """salvage2 over an empty lost+found builds every missing summary."""
        lf = os.path.join(ROOT, "lost+found")
        os.makedirs(lf, exist_ok=True)
        r = subprocess.run([SALVAGE2, lf, ROOT, "/tmp/minimap.log"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout)
        return r.stdout.decode(errors="replace")

    def check_against_oracle(self, build):
        want = rd.expected_minimaps(ROOT)
        out = build()
        got = rd.minimaps_on_disk(ROOT)
        self.assertEqual(sorted(got), sorted(want))
        for k in want:
            self.assertEqual(got[k], want[k], k)
        return got, out

    def test_hour_slots_and_sums(self):
        # Two channels in minute 07; channel 3 in minutes 00 and 30.
        rd.healthy_tree(ROOT, [1, 2], [HOUR_START + 7 * 60])
        rd.healthy_tree(ROOT, [3], [HOUR_START, HOUR_START + 30 * 60], seconds=40)
        got, _ = self.check_against_oracle(self.build_all)
        hour = {r.eid: r for r in rd.unpack_records(got[os.path.dirname(folder(HOUR_START))], rd.HOUR)}
        self.assertEqual(sorted(hour), [1, 2, 3])
        for eid in (1, 2):
            self.assertEqual([i for i, s in enumerate(hour[eid].slots) if s], [7])
        minutes = [rd.unpack_records(got[folder(HOUR_START + m * 60)], rd.MINUTE)[0] for m in (0, 30)]
        self.assertEqual(hour[3].sizes, [a + b for a, b in zip(minutes[0].sizes, minutes[1].sizes)])
        self.assertEqual([i for i, s in enumerate(hour[3].slots) if s], [0, 30])
        self.assertEqual(hour[3].slots[0], rd.SLOT_MASK & (recdata.FLAG_V_REC | recdata.FLAG_A_REC | recdata.FLAG_M_REC))
        # Minute slots: the seconds 0..39 that hold frames, never the flags beyond the recorded bits.
        self.assertEqual([i for i, s in enumerate(minutes[0].slots) if s], list(range(40)))
        self.assertEqual(minutes[0].sizes[4], os.path.getsize(os.path.join(folder(HOUR_START), "ch003.data")) +
                         os.path.getsize(os.path.join(folder(HOUR_START), "ch003.info")) + 184)
        day = rd.unpack_records(got[os.path.join(ROOT, "2016_12/14")], rd.DAY)
        self.assertEqual([[i for i, s in enumerate(r.slots) if s] for r in day], [[1], [1], [1]])
        month = rd.unpack_records(got[os.path.join(ROOT, "2016_12")], rd.MONTH)
        self.assertEqual([[i for i, s in enumerate(r.slots) if s] for r in month], [[13]] * 3, "day 14 in slot 13")
        self.assertEqual(len(got[os.path.join(ROOT, "2016_12")]), 3 * 128)

    def test_minute_folders(self):
        t = HOUR_START + 5 * 60
        info_only = folder(t)
        rd.write_file(os.path.join(info_only, "ch001.info"), rd.damaged("info_file", 1, t))
        empty = folder(t + 60)
        os.makedirs(empty)
        # Beside a healthy channel: a 0-byte data file (removed), names that
        # only contain ".data", a link to a data file outside, a short file,
        # old-format data and an unknown frame type that counts nowhere.
        mixed = folder(t + 120)
        frames = rd.sample_frames(t + 120)
        frames.insert(3, recdata.Frame(7, 0, t + 120, 1, b"odd type payload"))
        recdata.write_minute(ROOT, 2, frames, start=t + 120)
        rd.write_file(os.path.join(mixed, "ch003.data"), b"")
        rd.write_file(os.path.join(mixed, "ch003.info"), rd.damaged("info_file", 3, t + 120))
        rd.write_file(os.path.join(mixed, "ch004.data.tmp"), rd.data_bytes(4, t + 120))
        rd.write_file(os.path.join(mixed, "ch005.databak"), rd.data_bytes(5, t + 120))
        rd.write_file("/mnt/outside/ch006.data", rd.data_bytes(6, t + 120))
        os.symlink("/mnt/outside/ch006.data", os.path.join(mixed, "ch006.data"))
        rd.write_file(os.path.join(mixed, "ch007.data"), rd.damaged("short_1087", 7, t + 120))
        rd.write_file(os.path.join(mixed, "ch008.data"), rd.damaged("old_magic", 8, t + 120))
        rd.write_file(os.path.join(mixed, "ch009.data"), rd.damaged("time_back", 9, t + 120))
        want = {f: rd.minute_minimap(f) for f in (info_only, mixed)}
        for f in (info_only, mixed):
            self.assertEqual(self.probe("minute", f)[0], 0)
        got = rd.minimaps_on_disk(ROOT)
        self.assertEqual(got, want)
        self.assertEqual(got[info_only], b"")
        self.assertEqual(self.probe("minute", empty)[0], -1)
        self.assertFalse(os.path.exists(os.path.join(empty, ".minimap")))
        recs = rd.unpack_records(got[mixed], rd.MINUTE)
        self.assertEqual([r.eid for r in recs], [2, 9])
        self.assertFalse(os.path.exists(os.path.join(mixed, "ch003.data")), "a 0-byte data file goes")
        self.assertTrue(os.path.exists(os.path.join(mixed, "ch003.info")))
        self.assertEqual(rd.read_file("/mnt/outside/ch006.data"), rd.data_bytes(6, t + 120))
        want_main = sum(len(f.data) for f in frames if f.type == recdata.TYPE_MAIN)
        self.assertEqual(recs[0].sizes[0], want_main)

        # The record of one file, and its codes.
        r, out = self.probe("record", os.path.join(mixed, "ch002.data"))
        self.assertEqual(r, 0)
        self.assertEqual(bytes.fromhex(out.split("record ")[1].split()[0]), recs[0].pack(rd.MINUTE))
        for name, code in (("ch004.data.tmp", -1), ("ch006.data", -2), ("ch007.data", -3), ("ch008.data", -5)):
            self.assertEqual(self.probe("record", os.path.join(mixed, name))[0], code, name)
        self.assertIn("is old data !", self.probe("record", os.path.join(mixed, "ch008.data"))[1])

    def test_month_rebuild_rewrites_every_day(self):
        days = [HOUR_START, HOUR_START + 86400 * 3]
        rd.healthy_tree(ROOT, [1], days, seconds=5)
        self.build_all()
        for t in days:
            rd.write_file(os.path.join(ROOT, recdata.minute_dir(t)[:-6], ".minimap"), b"stale day")
        os.unlink(os.path.join(ROOT, "2016_12/.minimap"))
        got, _ = self.check_against_oracle(lambda: self.probe("month", os.path.join(ROOT, "2016_12")))
        for t in days:
            self.assertEqual(len(got[os.path.join(ROOT, recdata.minute_dir(t)[:-6])]), 112)
        month = rd.unpack_records(got[os.path.join(ROOT, "2016_12")], rd.MONTH)
        self.assertEqual([i for i, s in enumerate(month[0].slots) if s], [13, 16])

    def test_large_counters_and_bounds(self):
        # Minute summaries as files: counters of 2^47 and more on both sides are kept, not added.
        big = rd.BIG
        m0 = [rd.Rec(1, [big, 5, big, 1, 10, 0], [0x100] + [0] * 59), rd.Rec(2, [1, 1, 1, 1, 1, 1])]
        m1 = [rd.Rec(1, [big + 7, 6, 3, (1 << 64) - 1, 10, 0], [0x200] * 60)]
        hour = os.path.dirname(folder(HOUR_START))
        rd.write_file(os.path.join(folder(HOUR_START), ".minimap"), rd.pack_records(m0, rd.MINUTE))
        rd.write_file(os.path.join(folder(HOUR_START + 60), ".minimap"), rd.pack_records(m1, rd.MINUTE))
        got, _ = self.check_against_oracle(self.build_all)
        recs = rd.unpack_records(got[hour], rd.HOUR)
        self.assertEqual(recs[0].sizes, [big, 11, big + 3, (1 << 64) - 1, 20, 0])
        self.assertEqual(recs[0].slots[:2], [0x100, 0x200])

        # 1000 channels in one minute: the minute summary holds them all, the
        # hour's stops at its array (712 records of 184 bytes in 128 KiB).
        shutil.rmtree(ROOT)
        t = HOUR_START + 120
        for eid in range(1, 1001):
            recdata.write_minute(ROOT, eid, rd.sample_frames(t, seconds=1, video_fps=1, sub_fps=0, audio_per_sec=0,
                                                             video_bytes=(10, 20)), start=t)
        got, out = self.check_against_oracle(self.build_all)
        self.assertEqual(len(got[folder(t)]), 1000 * 184)
        self.assertEqual(len(rd.unpack_records(got[os.path.dirname(folder(t))], rd.HOUR)), 712)
        self.assertIn("Read minimap data over... size = 184000(131072) mb->131008", out)

    def test_unwritable_summary_keeps_the_old_one(self):
        rd.healthy_tree(ROOT, [1], [HOUR_START], seconds=3)
        f = folder(HOUR_START)
        rd.write_file(os.path.join(f, ".minimap"), b"old")
        os.makedirs(os.path.join(f, ".minimap.tmp", "x"))
        r, out = self.probe("minute", f)
        self.assertEqual(r, -2, out)
        self.assertEqual(rd.read_file(os.path.join(f, ".minimap")), b"old")

    def test_invalidation(self):
        rd.healthy_tree(ROOT, [1], [HOUR_START, HOUR_START + 60, HOUR_START + 86400], seconds=3)
        self.build_all()
        before = rd.minimaps_on_disk(ROOT)
        self.probe("invalidate", folder(HOUR_START))
        after = rd.minimaps_on_disk(ROOT)
        gone = {os.path.relpath(k, ROOT) for k in set(before) - set(after)}
        self.assertEqual(gone, {"2016_12/14/01/00", "2016_12/14/01", "2016_12/14", "2016_12"})
        # The walk builds back exactly what was removed, from the kept minute 01 and day 15.
        self.check_against_oracle(self.build_all)
        self.assertEqual(rd.minimaps_on_disk(ROOT), before)

    def test_only_month_folder_names_are_walked(self):
        for name in ("2016_13", "2016_1", "16_12", "2016_12x"):
            recdata.write_minute(ROOT, 1, rd.sample_frames(HOUR_START, seconds=2), start=HOUR_START)
            os.rename(os.path.join(ROOT, "2016_12"), os.path.join(ROOT, name))
        self.build_all()
        self.assertEqual(sorted(os.path.relpath(k, ROOT) for k in rd.minimaps_on_disk(ROOT)),
                         ["2016_13", "2016_13/14", "2016_13/14/01", "2016_13/14/01/00"])


if __name__ == "__main__":
    zurenv.main()
