"""salvage2 end to end in the namespace runner's private /mnt: found files of
every kind of damage put back (or kept), FIFOs and links never opened,
read-only and full targets, failing renames, the command line and the log.
All recorded data comes from the generator (recdata_damage)."""

import os
import shutil
import stat
import subprocess
import threading
import time
import unittest

import recdata
import recdata_damage as rd
import zurenv

SALVAGE2 = zurenv.program("salvage2")
START = 1481677800  # 2016-12-14 01:10:00 UTC
MINUTE = "2016_12/14/01/10"


def tree(root):
    """Every entry below root, relative, with its bytes (None for folders and specials)."""
    out = {}
    for dirpath, dirs, files in os.walk(root):
        for d in dirs:
            out[os.path.relpath(os.path.join(dirpath, d), root)] = None
        for f in files:
            p = os.path.join(dirpath, f)
            out[os.path.relpath(p, root)] = rd.read_file(p) if stat.S_ISREG(os.lstat(p).st_mode) else None
    return out


@unittest.skipUnless(os.environ.get("ZUR_IN_NSRUN") == "1", "needs the namespace runner's private /mnt")
class Salvage2(unittest.TestCase):
    def setUp(self):
        self.disk = "/mnt/sdb"
        self.lf = os.path.join(self.disk, "lost+found")
        os.makedirs(self.lf)
        self.log = "/tmp/sdb.log"
        self.addCleanup(self.clean)

    def clean(self):
        for m in ("/mnt/ro", "/mnt/full"):
            if os.path.ismount(m):
                subprocess.run(["umount", m])
        for d in os.listdir("/mnt"):
            shutil.rmtree(os.path.join("/mnt", d), ignore_errors=True)
        if os.path.exists(self.log):
            os.unlink(self.log)

    def run_salvage(self, *args, timeout=60):
        args = args or (self.lf, self.disk, self.log)
        r = subprocess.run([SALVAGE2] + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=timeout)
        return r.returncode, r.stdout.decode(errors="replace")

    def result_line(self, out):
        return next(l for l in out.splitlines() if "recover result" in l)

    def target(self, eid, kind="data", minute=MINUTE, root=None):
        return os.path.join(root or self.disk, minute, "ch%03d.%s" % (eid, kind))

    def test_found_files_put_back_or_kept(self):
        # kind -> recovered frames (None: failed and kept in lost+found)
        cases = [
            ("healthy", "all"),
            ("time_back", 9),            # the tenth frame is earlier than the ninth
            ("cut_payload", "all but last"),
            ("cut_header", "all but last"),
            ("zeroed", "before the block"),
            ("loop", 5),                 # offset + length is the header's own position
            ("wrap", 5),                 # offset + length wraps to it in 32 bits
            ("gap", 5),                  # the payload does not start right behind its header
            ("one_empty_frame_1088", 1),
            ("info_file", None),
            ("short_1087", None),
            ("old_magic", None),
            ("junk", None),
            ("empty", None),
        ]
        found, eids = {}, {}
        for i, (kind, _) in enumerate(cases):
            eid = 5 if kind == "healthy" else 20 + i
            eids[kind] = eid
            found[kind] = rd.damaged(kind, eid, START, seed=i)
        # Files of the same name are there already and are replaced; the
        # summaries of that minute and its hour, day and month are stale.
        rd.write_file(self.target(5), rd.data_bytes(5, START, seed=99))
        rd.write_file(self.target(5, "info"), b"old info")
        for rel in (MINUTE, MINUTE[:-3], MINUTE[:-6], MINUTE[:-9]):
            rd.write_file(os.path.join(self.disk, rel, ".minimap"), b"stale")
        # Another hour's summary of the same day is kept and feeds the day's.
        rd.healthy_tree(self.disk, [3], [START + 3000], seed=5)
        stale_hour = rd.pack_records([rd.Rec(3, [1, 2, 3, 4, 5, 6], [0x100] * 60)], rd.HOUR)
        rd.write_file(os.path.join(self.disk, "2016_12/14/02/.minimap"), stale_hour)
        layout = rd.lay_out(self.lf, {rd.numbered(i): found[k] for i, (k, _) in enumerate(cases)})

        # The oracle's tree: the expected files in place, the stale summaries gone.
        oracle = "/tmp/oracle"
        shutil.copytree(self.disk, oracle, ignore=shutil.ignore_patterns("lost+found"))
        for rel in (MINUTE, MINUTE[:-3], MINUTE[:-6], MINUTE[:-9]):
            os.unlink(os.path.join(oracle, rel, ".minimap"))
        expected = {k: rd.expected_rebuild(b) for k, b in found.items()}
        for k, e in expected.items():
            if e:
                rd.write_file(self.target(eids[k], root=oracle), e[0])
                rd.write_file(self.target(eids[k], "info", root=oracle), e[1])
        want_maps = rd.expected_minimaps(oracle)

        rc, out = self.run_salvage()
        self.assertEqual(rc, 0, out)
        recovered = sum(1 for _, w in cases if w is not None)
        self.assertIn("total:%d  success:%d  fail:%d  success ratio:%.2f " %
                      (len(cases), recovered, len(cases) - recovered, recovered / len(cases)), out)
        for i, (kind, want) in enumerate(cases):
            eid, name = eids[kind], rd.numbered(i)
            with self.subTest(kind=kind):
                if want is None:
                    self.assertEqual(rd.read_file(layout[name]), found[kind], "kept in lost+found")
                    self.assertFalse(os.path.exists(self.target(eid)))
                    continue
                self.assertFalse(os.path.exists(layout[name]), "a recovered file leaves lost+found")
                data, info = rd.read_file(self.target(eid)), rd.read_file(self.target(eid, "info"))
                self.assertEqual((data, info), expected[kind][:2])
                self.assertEqual(data[32:1056], info[:1024], "the info header is carried unchanged")
                n = (len(info) - 1024) // 32
                frames = len(rd.walk(found[kind])[1])
                healthy_frames = len(rd.frame_positions(rd.damaged("healthy", eid, START, seed=i)))
                if isinstance(want, int):
                    self.assertEqual(n, want)
                elif want == "all":
                    self.assertEqual(n, healthy_frames)
                else:
                    self.assertLess(n, healthy_frames)
                self.assertEqual(n, frames)
        self.assertEqual(sorted(n for n in os.listdir(os.path.join(self.disk, MINUTE)) if n.endswith(".tmp")), [])
        got_maps = rd.minimaps_on_disk(self.disk)
        self.assertEqual({os.path.relpath(k, self.disk): v for k, v in got_maps.items()},
                         {os.path.relpath(k, oracle): v for k, v in want_maps.items()})
        self.assertEqual(rd.read_file(os.path.join(self.disk, "2016_12/14/02/.minimap")), stale_hour)
        day = rd.unpack_records(got_maps[os.path.join(self.disk, "2016_12/14")], rd.DAY)
        self.assertEqual(next(r for r in day if r.eid == 3).sizes, [1, 2, 3, 4, 5, 6])

    def test_fifo_and_links_are_never_opened_or_followed(self):
        outside = "/mnt/outside"
        rd.write_file(os.path.join(outside, "ch001.data"), rd.data_bytes(1, START))
        rd.write_file(os.path.join(outside, "folder", "ch002.data"), rd.data_bytes(2, START))
        before = {p: (rd.read_file(p), os.stat(p).st_mtime_ns) for p in
                  (os.path.join(outside, "ch001.data"), os.path.join(outside, "folder", "ch002.data"))}
        rd.lay_out(self.lf, {"#11": rd.Fifo(), "#12": rd.Link(os.path.join(outside, "ch001.data")),
                             "#13": rd.Link(os.path.join(outside, "folder")), "#14/#15": rd.Fifo()})
        opened = []
        done = threading.Event()

        def watch_fifos():
            # A writer's non-blocking open succeeds only while someone reads the FIFO.
            while not done.is_set():
                for f in ("#11", "#14/#15"):
                    try:
                        fd = os.open(os.path.join(self.lf, f), os.O_WRONLY | os.O_NONBLOCK)
                        os.close(fd)
                        opened.append(f)
                    except OSError:
                        pass
                time.sleep(0.001)

        t = threading.Thread(target=watch_fifos)
        t.start()
        try:
            rc, out = self.run_salvage(timeout=30)
        finally:
            done.set()
            t.join()
        self.assertEqual(rc, 0, out)
        self.assertIn("total:4  success:0  fail:4", out)
        self.assertEqual(opened, [])
        for p, (data, mtime) in before.items():
            self.assertEqual((rd.read_file(p), os.stat(p).st_mtime_ns), (data, mtime))
        self.assertEqual(sorted(tree(self.disk)), ["lost+found", "lost+found/#11", "lost+found/#12",
                                                   "lost+found/#13", "lost+found/#14", "lost+found/#14/#15"])

    def mount_tmpfs(self, where, *opts):
        os.makedirs(where, exist_ok=True)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", ",".join(opts), "tmpfs", where],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: %s" % r.stdout)

    def test_read_only_and_full_targets_keep_the_source(self):
        big = rd.data_bytes(7, START, video_bytes=(8000, 9000))  # about 1 MiB
        for where, opts, space in (("/mnt/ro", ("ro",), "read-only"), ("/mnt/full", ("size=256k",), "full")):
            with self.subTest(space):
                shutil.rmtree(self.lf)
                layout = rd.lay_out(self.lf, {"#21": big})
                self.mount_tmpfs(where, *opts)
                rc, out = self.run_salvage(self.lf, where, self.log)
                self.assertEqual(rc, 0, out)
                self.assertIn("total:1  success:0  fail:1", out)
                self.assertEqual(rd.read_file(layout["#21"]), big)
                left = {k: v for k, v in tree(where).items() if v is not None and not k.endswith(".minimap")}
                self.assertEqual(left, {}, "no cut or temporary file in place")

    def test_rename_onto_a_folder_leaves_the_rest_of_that_folder(self):
        # ch005.data's final name is a non-empty folder.
        blocked = self.target(5)
        rd.write_file(os.path.join(blocked, "keep"), b"x")
        files = {"#30/#%d" % (31 + i): rd.data_bytes(5 if i == 0 else 40 + i, START, seed=i) for i in range(6)}
        files["#50"] = rd.data_bytes(60, START, seed=50)  # another folder: still walked
        layout = rd.lay_out(self.lf, files)
        rc, out = self.run_salvage()
        self.assertEqual(rc, 0, out)
        self.assertIn("rename file name error", out)
        self.assertTrue(os.path.exists(layout["#30/#31"]), "the blocked file stays")
        self.assertEqual(rd.read_file(os.path.join(blocked, "keep")), b"x")
        success = 0
        for rel, data in files.items():
            eid = int.from_bytes(data[8:12], "little")
            if os.path.exists(layout[rel]):
                self.assertFalse(os.path.exists(self.target(eid, "info")), rel)
            else:
                success += 1
                self.assertEqual(rd.read_file(self.target(eid)), rd.expected_rebuild(data)[0], rel)
        self.assertFalse(os.path.exists(layout["#50"]))
        self.assertIn("total:7  success:%d  fail:%d" % (success, 7 - success), out)
        self.assertEqual([n for n in os.listdir(os.path.join(self.disk, MINUTE)) if n.endswith(".tmp")], [])

    def test_second_rename_failing_takes_the_first_file_away(self):
        rd.write_file(self.target(5), b"older data")
        rd.write_file(os.path.join(self.target(5, "info"), "keep"), b"x")  # the info name is a non-empty folder
        layout = rd.lay_out(self.lf, {"#61": rd.data_bytes(5, START)})
        rc, out = self.run_salvage()
        self.assertEqual(rc, 0, out)
        self.assertIn("rename file name error", out)
        self.assertIn("its info file could not be put in place", rd.read_file(self.log).decode())
        self.assertFalse(os.path.exists(self.target(5)), "no data file beside a foreign info")
        self.assertTrue(os.path.exists(layout["#61"]))
        self.assertIn("total:1  success:0  fail:1", out)

    def test_reconnected_folders_and_progress(self):
        files = {"#70/ch001.data": rd.data_bytes(1, START, seed=1),
                 "#70/ch001.info": rd.damaged("info_file", 1, START),
                 "#71/#72/#73/" + rd.numbered(3): rd.data_bytes(2, START + 60, seed=2),
                 "#74/#75/empty.junk": rd.damaged("junk")}
        os.makedirs(os.path.join(self.lf, "#76/#77"))  # an empty folder tree
        rd.lay_out(self.lf, files)
        rc, out = self.run_salvage()
        self.assertEqual(rc, 0, out)
        self.assertIn("total:4  success:2  fail:2", out)
        self.assertEqual(sorted(tree(self.lf)), ["#70", "#70/ch001.info", "#74", "#74/#75", "#74/#75/empty.junk"])
        log = rd.read_file(self.log).decode()
        for line in ("[salvage2]recover data begin:", "[salvage2]Process status: 1 / 4",
                     "[salvage2]Process status: 4 / 4", "[salvage2]recover data ok:",
                     "[salvage2]recover minimap begin:", "[salvage2]recover minimap ok:", "salvage2 ok:"):
            self.assertTrue(any(l.startswith("[") and l[9:].startswith("]" + line) for l in log.splitlines()),
                            line)
        result = [l for l in log.splitlines() if "recover result" in l]
        self.assertEqual(len(result), 1)
        self.assertRegex(result[0], r"^\[\d\d:\d\d:\d\d\]\[salvage2\]recover result: total:4  success:2  fail:2  "
                                    r"success ratio:0.50 $")
        self.assertTrue(os.path.exists(self.target(2, minute="2016_12/14/01/11")))

    def test_command_line(self):
        # case: (arguments, exit status, text in the output, lost+found kept whole)
        healthy = rd.data_bytes(1, START)
        cases = [
            ("debug keeps all", [self.lf, self.disk, self.log, "-debug"], 0, "total:2  success:1  fail:1", True),
            ("two arguments", [self.lf, self.disk], 255,
             "usage: salvage2 lost+found_dir target_dir log_file_name\n"
             "ex: salvage2 /mnt/sdb/lost+found  /mnt/sdb  /var/log/zur/fsck/sdb.log\n", True),
            ("log cannot be opened", [self.lf, self.disk, "/tmp/no/such/dir/log"], 254,
             "[salvage2] file: /tmp/no/such/dir/log create error!\n", True),
            ("target inside lost+found", [self.lf, os.path.join(self.lf, "sub/new"), self.log], 255, "refused",
             True),
            ("target is lost+found by another path", [self.lf, "/mnt/sdb/x/../lost+found/", self.log], 255,
             "refused", True),
        ]
        for name, args, status, text, kept in cases:
            with self.subTest(name):
                shutil.rmtree(self.lf)
                layout = rd.lay_out(self.lf, {"#80/#81": healthy, "#82": rd.damaged("junk")})
                os.makedirs(os.path.join(self.lf, "#83/#84"))
                before = tree(self.lf)
                rc, out = self.run_salvage(*args)
                self.assertEqual(rc, status, out)
                self.assertIn(text, out)
                self.assertTrue(out.startswith("salvage2 v2.2.2 (2016.09.08)\n"), out)
                if kept:
                    self.assertEqual(tree(self.lf), before)
                if name == "debug keeps all":
                    self.assertEqual(rd.read_file(self.target(1)), healthy)
                del layout

    def test_empty_lost_found(self):
        rc, out = self.run_salvage()
        self.assertEqual(rc, 0, out)
        self.assertIn("recover result: total:0  success:0  fail:0  success ratio:nan \n", out)
        self.assertTrue(os.path.isdir(self.lf))


if __name__ == "__main__":
    zurenv.main()
