"""The namespace runner hides /tmp and friends but keeps a checkout that lives
there visible, and never writes to what it keeps (a CI checkout under /tmp)."""

import os
import shutil
import subprocess
import tempfile
import unittest

import zurenv

NSRUN = os.path.join(zurenv.source_dir(), "tests", "support", "nsrun")


class KeepCheckout(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="nsrun-keep.", dir="/tmp")
        os.makedirs(os.path.join(self.top, "tests", "sub"))
        self.script = os.path.join(self.top, "tests", "sub", "script.py")
        with open(self.script, "w") as f:
            f.write("print('from the checkout')\n")
        with open(os.path.join(self.top, "outside-only"), "w") as f:
            f.write("x")

    def tearDown(self):
        shutil.rmtree(self.top, ignore_errors=True)

    def run_inside(self, *cmd):
        env = dict(os.environ, ZUR_SOURCE_DIR=self.top)
        # The build stays kept when it lives under /tmp (a CI checkout there).
        env.pop("ZUR_IN_NSRUN", None)
        return subprocess.run([NSRUN] + list(cmd), env=env, cwd=self.top,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)

    def test_script_under_the_kept_checkout_runs_and_stays_whole(self):
        r = self.run_inside("/usr/bin/python3", self.script)
        if r.returncode == 77:
            self.skipTest(r.stdout.decode())
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn(b"from the checkout", r.stdout)
        with open(self.script) as f:
            self.assertEqual(f.read(), "print('from the checkout')\n")

    def test_rest_of_tmp_is_private(self):
        r = self.run_inside("/bin/sh", "-c", "ls /tmp; touch /tmp/made-inside")
        if r.returncode == 77:
            self.skipTest(r.stdout.decode())
        self.assertEqual(r.returncode, 0, r.stdout)
        env_kept = zurenv.kept_entries("/tmp")
        self.assertEqual(set(r.stdout.decode().split()) - env_kept, {os.path.basename(self.top)})
        self.assertFalse(os.path.exists("/tmp/made-inside"))


if __name__ == "__main__":
    zurenv.main()
