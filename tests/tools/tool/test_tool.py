"""tool on /mnt/sda and /mnt/sdb laid out in the namespace runner's private
/mnt: presence bars and counters per channel from the summaries of a month,
day, hour or minute (the first disk's record kept), info file dumps, the
command line and its bounds. All data from the generator (recdata_damage);
summaries are built by salvage2 or packed by the generator."""

import os
import shutil
import subprocess
import unittest

import recdata
import recdata_damage as rd
import zurenv

TOOL = zurenv.program("tool")
SALVAGE2 = zurenv.program("salvage2")
DAY_START = 1481673600  # 2016-12-14 00:00:00 UTC
V, A, M = recdata.FLAG_V_REC, recdata.FLAG_A_REC, recdata.FLAG_M_REC
USAGE = ("Usage tool [-options] 20yymmddhhmm\nOptios\n\t-v\n\t  Show video data\n\t-a\n\t  Show audio data\n"
         "\t-m\n\t  Show mata data\n\t-s\n\t  Sum data\n\t-i info_file_name\n\t  Show information of info file\n")
CLEAR = "\033[H\033[2J\033[3J"


def size_line(label, v):
    return "%s%3d G, %4d M, %4d K (%d)" % (label, v >> 30, (v >> 20) & 1023, (v >> 10) & 1023, v)


def bar(rec, nslots, bit):
    """The presence line of one record, or None when it shows nothing."""
    shown = any(s & bit for s in rec.slots[:nslots])
    size = {V: rec.sizes[0] + rec.sizes[1], A: rec.sizes[2], M: rec.sizes[3]}[bit]
    if not shown and not size:
        return None
    line = ""
    if shown:
        line = "eid[%3u] = " % rec.eid
        for i in range(nslots):
            line += "    " if i and i % 10 == 0 else " " if i and i % 5 == 0 else ""
            line += "1" if rec.slots[i] & bit else "-"
    if size:
        line += (" (%3dG ," % (size >> 30)) if size >= 1 << 30 else " (      "
        line += " %4dM, %4dK)" % ((size >> 20) & 1023, (size >> 10) & 1023)
        total = sum(rec.sizes[:4])
        if rec.sizes[4] < total:
            line += " sz err %d / %d" % (rec.sizes[4], total)
    return line


@unittest.skipUnless(os.environ.get("ZUR_IN_NSRUN") == "1", "needs the namespace runner's private /mnt")
class Tool(unittest.TestCase):
    def setUp(self):
        self.addCleanup(self.clean)

    def clean(self):
        for d in os.listdir("/mnt"):
            shutil.rmtree(os.path.join("/mnt", d), ignore_errors=True)

    def tool(self, *args):
        r = subprocess.run([TOOL] + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout)
        return r.stdout.decode(errors="replace")

    def summaries(self, disk):
        """Builds every summary of a disk with salvage2 (an empty lost+found)."""
        lf = os.path.join(disk, "lost+found")
        os.makedirs(lf, exist_ok=True)
        r = subprocess.run([SALVAGE2, lf, disk, "/tmp/tool.log"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout)
        return rd.minimaps_on_disk(disk)

    def section(self, out, title):
        """The lines of one section of the output, up to the next section or the end."""
        lines = out.split("\n")
        i = lines.index(title)
        rest = []
        for l in lines[i + 1:]:
            if l.startswith("====="):
                break
            rest.append(l)
        while rest and rest[-1] == "":
            rest.pop()
        return rest

    def test_month_of_two_disks_keeps_the_first_disks_record(self):
        rd.healthy_tree("/mnt/sda", [1, 2], [DAY_START + 3600], seconds=10, seed=1)
        rd.healthy_tree("/mnt/sdb", [2, 3], [DAY_START + 86400 * 2], seconds=10, seed=2)
        sda, sdb = self.summaries("/mnt/sda"), self.summaries("/mnt/sdb")
        month_a = rd.unpack_records(sda["/mnt/sda/2016_12"], rd.MONTH)
        month_b = rd.unpack_records(sdb["/mnt/sdb/2016_12"], rd.MONTH)
        first = {r.eid: r for r in month_b}
        first.update({r.eid: r for r in month_a})
        self.assertNotEqual(bar(first[2], 31, V), bar(next(r for r in month_b if r.eid == 2), 31, V))
        out = self.tool("-v", "-a", "-m", "1612")
        for title, bit in (("================ vedio ========================", V),
                           ("================ audio ========================", A),
                           ("================  meta ========================", M)):
            self.assertEqual(self.section(out, title), [bar(first[e], 31, bit) for e in (1, 2, 3)], title)
        # eid 2 shows sda's day 14 (slot 13), not sdb's day 16.
        self.assertTrue(self.section(out, "================ vedio ========================")[1].startswith(
            "eid[  2] = ----- -----    ---1- -----    -"))
        self.assertTrue(out.endswith("\n\n"))

        # Counters and totals of the combined records, in array order (sda's first).
        out = self.tool("-s", "1612")
        order = [r.eid for r in month_a] + [r.eid for r in month_b if r.eid not in {x.eid for x in month_a}]
        want = ["==============================================="]
        labels = ["  main_size     = ", "          sub_size      = ", "          audio_size    = ",
                  "          meta_size     = ", "          all_size      = ", "          lock_size     = "]
        for e in order:
            r = first[e]
            want += [size_line(("eid[%3d]" % e if i == 0 else "") + labels[i], r.sizes[i]) for i in range(6)]
        want.append("================ total ========================")
        recs = [first[e] for e in order]
        totals = [sum(r.sizes[4] for r in recs), sum(r.sizes[0] + r.sizes[1] for r in recs),
                  sum(r.sizes[2] for r in recs), sum(r.sizes[3] for r in recs), sum(r.sizes[5] for r in recs)]
        for label, v in zip(("total_all_size     = ", "total_vedio_size   = ", "total_audio_size   = ",
                             "total_meta_size    = ", "total_lock_size    = "), totals):
            want.append(size_line(label, v))
        self.assertEqual(out.split("\n")[:len(want)], want)

    def test_bars_of_every_level(self):
        # Packed summaries: slots grouped by 5 and 10 at every level's width.
        day = [rd.Rec(1, [3 << 20, 0, 5 << 10, 0, 4 << 20, 0], [V if h in (0, 5, 10, 23) else 0 for h in range(24)],
                      nslots=24)]
        rd.write_file("/mnt/sda/2016_12/14/.minimap", rd.pack_records(day, rd.DAY))
        video = self.section(self.tool("-v", "161214"), "================ vedio ========================")
        self.assertEqual(video, [bar(day[0], 24, V)])
        self.assertTrue(video[0].startswith("eid[  1] = 1---- 1----    1---- -----    ---1 ("), video[0])
        minute = [rd.Rec(7, [0, 0, 0, 0, 0, 0], [V if s % 11 == 0 else 0 for s in range(60)]),
                  rd.Rec(8, [5 << 30, 1 << 20, 0, 0, 6 << 30, 0], [0] * 60),     # a size, no slot bit
                  rd.Rec(9, [100, 0, 0, 50, 120, 0], [V | M] * 60),             # all_size below the sum
                  rd.Rec(3, [1, 0, 0, 0, 1, 0], [0] * 60)]
        rd.write_file("/mnt/sda/2016_12/14/01/10/.minimap", rd.pack_records(minute, rd.MINUTE))
        out = self.tool("-v", "-m", "1612140110")
        video = self.section(out, "================ vedio ========================")
        self.assertEqual(video, [bar(r, 60, V) for r in sorted(minute, key=lambda r: r.eid)])
        self.assertEqual(video[1], "eid[  7] = 1---- -----    -1--- -----    --1-- -----    ---1- -----    ----1 "
                                   "-----    ----- 1----")
        self.assertEqual(video[2], " (  5G ,    1M,    0K)")
        self.assertTrue(video[3].endswith("K) sz err 120 / 150"), video[3])
        self.assertEqual(len(video[1]) - len("eid[  7] = "), 60 + 6 * 1 + 5 * 4)
        hour = [rd.Rec(2, [1 << 10, 0, 0, 0, 1 << 10, 0], [A if m == 59 else 0 for m in range(60)])]
        rd.write_file("/mnt/sdb/2016_12/14/01/.minimap", rd.pack_records(hour, rd.HOUR))
        audio = self.section(self.tool("-a", "16121401"), "================ audio ========================")
        self.assertEqual(audio, [bar(hour[0], 60, A)])
        self.assertTrue(audio[0].endswith("    ----- ----1"), audio[0])

    def test_bounds_of_listing_and_combining(self):
        many = [rd.Rec(e, [1 << 20, 0, 0, 0, 2 << 20, 0], [V] * 31, nslots=31) for e in range(1, 8193)]
        rd.write_file("/mnt/sda/2016_12/.minimap", rd.pack_records(many, rd.MONTH))  # 1 MiB: 8192 records
        rd.write_file("/mnt/sdb/2016_12/.minimap", rd.pack_records([rd.Rec(9000, nslots=31)], rd.MONTH))
        out = self.tool("-v", "1612")
        video = self.section(out, "================ vedio ========================")
        self.assertEqual(len(video), 512 + 1)
        self.assertEqual(video[-1], "7680 more channels not shown (at most 512)")
        self.assertIn("combined records full (8192): eid 9000 and later channels left out", out)

    def test_info_dump(self):
        frames = rd.sample_frames(DAY_START, seconds=1)[:3]
        frames[1].flag = V | recdata.FLAG_ALARM | recdata.FLAG_LOCK
        frames[2].src_msec = 7
        infos = recdata.frame_infos(frames)
        full = recdata.info_file_bytes(infos)
        rd.write_file("/tmp/three.info", full)
        rd.write_file("/tmp/hundred.info", full[:100])
        rd.write_file("/tmp/empty.info", b"")
        head = ["mark = 517a5664", "version = 1", "ih.v_count1 = %d" % sum(f.type == 1 for f in frames),
                "ih.v_count2 = %d" % sum(f.type == 2 for f in frames),
                "ih.a_count = %d" % sum(f.type == 3 for f in frames), "ih.m_count = %d" % sum(f.type == 4 for f in frames),
                "ih size 1024", "fi size 32"]
        records = ["i = %-5u, type = %d, sec = %u.%3d, src sec = %u.%3d, (W%4d, H%4d)vrec=%d, arec=%d, mrec=%d "
                   "flag[%s%s%s]" % (i, fi.type, fi.sec, fi.msec, fi.seq, fi.src_msec, fi.width, fi.height,
                                     fi.flag >> 8 & 1, fi.flag >> 9 & 1, fi.flag >> 10 & 1,
                                     "A" if fi.flag & 1 else "-", "M" if fi.flag & 4 else "-",
                                     "L" if fi.flag & 16 else "-") for i, fi in enumerate(infos)]
        self.assertIn("flag[A-L]", records[1])
        cases = [
            (["-i", "/tmp/three.info"], ["open [/tmp/three.info]"] + head + records),
            (["-i", "/tmp/hundred.info"], ["open [/tmp/hundred.info]"] + head[:6] + head[6:]),
            (["-i", "/tmp/empty.info"], ["open [/tmp/empty.info]", "size = 0"]),
            (["-i", "/tmp/missing.info"], ["open [/tmp/missing.info]"]),
        ]
        for args, want in cases:
            with self.subTest(args[1]):
                out = self.tool(*args)
                self.assertTrue(out.startswith(CLEAR + CLEAR), repr(out[:20]))
                self.assertEqual(out[2 * len(CLEAR):].split("\n")[:-1], want)
                self.assertNotIn("Usage", out)
        # With a time argument the dump comes first, then the scan.
        out = self.tool("-i", "/tmp/three.info", "-v", "1612")
        self.assertLess(out.index("fi size 32"), out.index("================ vedio"))

    def test_command_line(self):
        cases = [
            ([], USAGE),
            (["-v"], USAGE),
            (["-v", "../.."], USAGE),
            (["-v", "16121"], USAGE),
            (["-v", "16a2"], USAGE),
            (["-v", "161214011059"], USAGE),
            (["-x", "1612"], "input paramiter error!"),
            (["-i"], "input paramiter error!"),
            (["-v", "1612"], "================ vedio ========================\n\n"),
            (["1612"], "\n"),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                self.assertEqual(self.tool(*args), want)


if __name__ == "__main__":
    zurenv.main()
