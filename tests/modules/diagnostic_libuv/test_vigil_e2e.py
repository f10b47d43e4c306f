"""sys_vigil end to end, inside the namespace runner (real paths, real
killall): vorx in router mode with a test routing table, sys_vigil, and the
example module started as the watched stream ingest module "mod_feedpull".

The stub starts silent; sys_vigil kills it with killall and starts it again
from its working directory; the new one answers. Records of both land in
/var/log/zur_mod_feedpull.log. sys_vigil runs with a 250-ms tick
(ZUR_VIGIL_TICK_MS) so the 30-tick start and the 16-tick rule take seconds.
"""

import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import time
import unittest

import zurenv
import zurwire as w

TICK_MS = 250
ALIVE = 0x4001
POWER_ON = 0x1201
CMD_LOG = 0x7E02  # the example module logs int32 level, int32 0, text
TEST_MODULE = 2   # the test's own bus client, registered as CFGMGR
LOG_FILE = "/var/log/zur_mod_feedpull.log"

ROUTES = """# The alive query reaches the stub and the test, the stub's answers come
# back to the diagnostics module and the test.
src=DIAG:0x4001
dst=FDPL:0x4001
dst=CFGMGR:0x4001

src=FDPL:0x4001
dst=DIAG:0x4001
dst=CFGMGR:0x4001

src=DIAG:0x1201
dst=CFGMGR:0x1201

src=CFGMGR:0x7E02
dst=FDPL:0x7E02
"""


wait_until = zurenv.wait_until


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def live_pids(comm):
    """Processes of this namespace with that name that have not ended."""
    out = []
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % d) as f:
                st = f.read()
        except OSError:
            continue
        name = st[st.index("(") + 1:st.rindex(")")]
        state = st[st.rindex(")") + 2]
        if name == comm and state != "Z":
            out.append(int(d))
    return out


@unittest.skipUnless(os.environ.get("ZUR_IN_NSRUN") == "1", "needs the namespace runner")
class VigilEndToEnd(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vigil.", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.procs = []
        self.addCleanup(self.stop_all)
        env = dict(os.environ)
        for k in ("ZUR_ROOT", "ZUR_SHM_KEY_OFFSET", "ZUR_CLOCK_OFFSET_FILE"):
            env.pop(k, None)
        # The stub's identity, also for the copies sys_vigil starts.
        env.update(ZUR_EXAMPLE_MODULE_ID="32", ZUR_EXAMPLE_MODULE_NAME="FDPL",
                   ZUR_EXAMPLE_PROCESS_NAME="mod_feedpull")
        self.env = env
        shutil.copy(os.path.join(zurenv.source_dir(), "etc", "DeviceInfo.xml"), "/zur/DeviceInfo.xml")
        # The program folder sys_vigil starts modules from.
        self.progdir = os.path.join(self.work, "bin")
        os.makedirs(self.progdir)
        os.symlink(zurenv.program("mod_example"), os.path.join(self.progdir, "mod_feedpull"))
        self.vorxdir = os.path.join(self.work, "vorx")
        os.makedirs(self.vorxdir)
        with open(os.path.join(self.vorxdir, "msg_router.tbl"), "w") as f:
            f.write(ROUTES)

    def spawn(self, name, argv, cwd, extra=None):
        env = dict(self.env)
        env.update(extra or {})
        out = open(os.path.join(self.work, name + ".out"), "wb")
        p = subprocess.Popen(argv, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT)
        out.close()
        self.procs.append(p)
        return p

    def output(self, name):
        return read(os.path.join(self.work, name + ".out")).decode(errors="replace")

    def stop_all(self):
        for pid in live_pids("mod_feedpull"):
            os.kill(pid, signal.SIGKILL)
        for p in self.procs:
            if p.poll() is None:
                p.kill()
            p.wait(timeout=10)

    def diagnostics(self):
        return "\n".join("---- %s\n%s" % (n, self.output(n)[-3000:]) for n in ("vorx", "sys_vigil", "stub")) + \
            "\n---- log file\n" + read(LOG_FILE).decode(errors="replace")[-3000:]

    def log_marker(self, client, text):
        client.send(TEST_MODULE, 1, CMD_LOG, struct.pack("<ii", 1, 0) + text.encode())

    def test_silent_stub_is_restarted_and_its_logs_land_in_its_file(self):
        self.spawn("vorx", [zurenv.program("vorx"), "-r"], self.vorxdir)
        self.assertTrue(wait_until(lambda: zurenv.unix_listening("/tmp/simple_bus.sock"), 10), self.diagnostics())
        client = w.connect_bus("/tmp/simple_bus.sock")
        self.addCleanup(client.close)
        client.register(TEST_MODULE, "CFGMGR")

        vigil = self.spawn("sys_vigil", [zurenv.program("sys_vigil"), "-d", "4"], self.progdir,
                           {"ZUR_VIGIL_TICK_MS": str(TICK_MS)})
        self.assertTrue(wait_until(lambda: os.path.exists("/tmp/diagfifo.sock"), 10), self.diagnostics())
        self.assertEqual(stat.S_IMODE(os.stat("/tmp/diagfifo.sock").st_mode), 0o660)

        stub = self.spawn("stub", ["./mod_feedpull", "-d", "4"], self.progdir, {"ZUR_EXAMPLE_SILENT": "1"})
        self.assertTrue(wait_until(lambda: "module 32 (FDPL) registered." in self.output("vorx"), 20),
                        self.diagnostics())
        self.log_marker(client, "marker before the restart\n")

        # The power-on notice after 30 ticks, then the alive queries.
        m = client.recv_until(lambda m: m.msg_id == POWER_ON, timeout=60)
        self.assertIsNotNone(m, self.diagnostics())
        self.assertEqual((m.src, m.data_len), (20, 0))
        self.assertIsNotNone(client.recv_until(lambda m: m.msg_id == ALIVE and m.src == 20, timeout=10))

        # Silent: killed (SIGUSR1, then SIGKILL) 17 ticks after watching began.
        try:
            stub.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("the silent stub was not killed\n" + self.diagnostics())
        self.assertIn("[DIAG] Detect module mod_feedpull no response ...", self.output("sys_vigil"))
        # The stub ends while killall runs; sys_vigil prints the start command
        # only after killall has returned, so wait for that line. A stub that
        # its SIGUSR1 ended first leaves killall nothing to kill, and its
        # complaint comes between the two commands.
        restart = re.compile(r"killall -9 mod_feedpull\n(mod_feedpull: no process found\n)?\./mod_feedpull &\n")
        self.assertTrue(wait_until(lambda: restart.search(self.output("sys_vigil")), 10), self.diagnostics())

        # ... and started again from sys_vigil's folder; this one answers.
        pids = wait_until(lambda: live_pids("mod_feedpull"), 30)
        self.assertEqual(len(pids), 1, self.diagnostics())
        answer = client.recv_until(lambda m: m.msg_id == ALIVE and m.src == 32, timeout=30)
        self.assertIsNotNone(answer, self.diagnostics())
        self.assertEqual(answer.payload, struct.pack("<i", 32))
        # The restarted stub holds none of sys_vigil's files or sockets: only
        # its own bus and collector connections.
        links = []
        for fd in os.listdir("/proc/%d/fd" % pids[0]):
            try:
                links.append(os.readlink("/proc/%d/fd/%s" % (pids[0], fd)))
            except OSError:
                pass
        self.assertEqual([l for l in links if l.startswith("/var/log/") or l.endswith(".start.log")], [])
        self.assertEqual(sum(1 for l in links if l.startswith("socket:")), 2, links)
        self.log_marker(client, "marker after the restart\n")
        self.assertTrue(wait_until(lambda: b"marker after the restart" in read(LOG_FILE), 15), self.diagnostics())

        # An answering module is left alone: 24 more ticks, the same process.
        time.sleep(24 * TICK_MS / 1000.0)
        self.assertEqual(live_pids("mod_feedpull"), pids, self.diagnostics())
        self.assertEqual(self.output("sys_vigil").count("Detect module mod_feedpull"), 1, self.diagnostics())
        self.assertIsNone(vigil.poll())

        log = read(LOG_FILE).decode(errors="replace")
        self.assertRegex(log, r"\[L1\]\[\d{4}/\d\d/\d\d-\d\d:\d\d:\d\d\.\d{3}\]\[mod_example\.cpp:\d+\]"
                              r"\[exampleMessage\]:marker before the restart\n")
        self.assertIn("]:marker after the restart\n", log)
        self.assertIn("[exampleMessage]:ALive Query\n", log)  # the first stub's debug lines
        # The kill command's status went to the start log beside the programs.
        self.assertRegex(read(os.path.join(self.progdir, ".start.log")).decode(), r"^(\d+ )+$")


if __name__ == "__main__":
    zurenv.main()
