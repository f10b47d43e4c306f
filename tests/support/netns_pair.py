"""Two network namespaces joined by veth pairs, for tests whose code
broadcasts, multicasts, sends raw frames or needs real interfaces.

Namespace A is the test's own: the one tests/support/nsrun made (the
helper refuses to run outside it). Namespace B is a child process started
with `unshare --net` (never `ip netns add`, which writes under the
machine's /run). Each veth pair has one end in A and one in B; the test
chooses names, addresses and labels. Everything goes when the helper is
closed: the pairs are deleted and B's process ends.

    from netns_pair import NamespacePair
    with NamespacePair() as net:
        net.veth("eth0", "b0", a=["10.200.0.1/24", ("10.200.0.5/24", "eth0:service")],
                 b=["10.200.0.2/24", "10.200.0.3/24"])
        net.veth("eth1", "b1", a=["10.201.0.1/24"], b=["10.201.0.2/24"], up=False)
        net.run_a("ip", "route", "add", "default", "via", "10.200.0.2")
        net.run_b("ip", "neigh")                 # a command in B (CompletedProcess)
        net.mac_a("eth0"), net.mac_b("b0")       # "aa:bb:..."
        with net.in_b():                         # sockets and threads made here live in B
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        peer = net.fixture(SomeServer, "10.200.0.2")   # made in B, closed with the pair
        net.popen_b(["/usr/bin/python3", "server.py"])  # a process in B, killed at close

veth(): addresses are "ADDR/PREFIX" texts or (address, label) pairs
(IPv4 labels such as "eth0:service"); both ends come up unless up=False
(then only addresses are set and the A end stays down). IPv4 addresses
get their subnet's broadcast address. Duplicate address detection is off
on the pair, so IPv6 addresses (fe80:: link-local ones included) are
usable at once; wait_link_local(name) waits for A's fe80:: address.

in_b() switches only the calling thread into B (setns); a socket keeps
the namespace it was made in, and a thread or process started inside the
block is in B for its whole life. fixture(factory, ...) calls factory
inside B and, at close, the object's close(), stop() or __exit__.

As a program (C++ tests start their binary through it):

    netns_pair.py --veth eth0:b0 --a 10.200.0.1/24 --b 10.200.0.2/24
                  [--a ADDR=LABEL] [--down] [--veth ...] [--route-a ROUTE]...
                  -- COMMAND [ARG...]

sets the pairs up (each --a, --b and --down belongs to the --veth before
it; --route-a adds a route in A, words split at spaces), runs COMMAND in A
with NETNS_PAIR=1 in its environment, cleans up and exits with COMMAND's
status (77, skipped, outside the namespace runner).
"""

import contextlib
import ctypes
import os
import re
import subprocess
import sys
import time

CLONE_NEWNET = 0x40000000
SKIP = 77

_libc = ctypes.CDLL("libc.so.6", use_errno=True)


def _setns(fd):
    if _libc.setns(fd, CLONE_NEWNET) != 0:
        err = ctypes.get_errno()
        raise OSError(err, "setns: %s" % os.strerror(err))


def _run(args, check=True):
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if check and p.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(args), p.returncode, p.stderr.strip()))
    return p


class NamespacePair:
    def __init__(self):
        if os.environ.get("ZUR_IN_NSRUN") != "1":
            raise RuntimeError("netns_pair: run the test under tests/support/nsrun")
        # B's process holds the namespace; it ends when its stdin closes.
        self._holder = subprocess.Popen(
            ["unshare", "--net", "--", "/bin/sh", "-c", "ip link set lo up && echo ready && exec cat"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self._holder.stdout.readline().strip() != "ready":
            self._holder.kill()
            raise RuntimeError("netns_pair: namespace B did not start")
        self.pid = self._holder.pid
        self._ns_b = "/proc/%d/ns/net" % self.pid
        self._veths = []
        self._closers = []
        self._procs = []

    # ---- set-up ----

    def veth(self, a_name, b_name, a=(), b=(), up=True):
        _run(["ip", "link", "add", a_name, "type", "veth", "peer", "name", b_name, "netns", str(self.pid)])
        self._veths.append(a_name)
        for side, name in (("a", a_name), ("b", b_name)):
            self._sysctl(side, "net/ipv6/conf/%s/accept_dad" % name, "0")
        for addr in a:
            self._add_address(self.run_a, a_name, addr)
        for addr in b:
            self._add_address(self.run_b, b_name, addr)
        self.run_b("ip", "link", "set", b_name, "up")
        if up:
            self.run_a("ip", "link", "set", a_name, "up")
            self._wait(lambda: "state UP" in self.run_a("ip", "link", "show", a_name).stdout, a_name + " up")

    def _add_address(self, run, dev, addr):
        label = None
        if isinstance(addr, (tuple, list)):
            addr, label = addr
        args = ["ip", "addr", "add", addr]
        if ":" not in addr:
            args += ["brd", "+"]
        args += ["dev", dev]
        if label:
            args += ["label", label]
        if ":" in addr:
            args += ["nodad"]
        run(*args)

    def _sysctl(self, side, key, value):
        # Per-namespace settings: written from a thread inside that namespace.
        ctx = self.in_b() if side == "b" else contextlib.nullcontext()
        with ctx:
            try:
                with open("/proc/sys/" + key, "w") as f:
                    f.write(value)
            except OSError:
                pass  # no IPv6 here: nothing to switch off

    def wait_link_local(self, name, timeout=10):
        """Waits until A's interface name has its fe80:: address; returns it."""
        found = []

        def has():
            out = self.run_a("ip", "-6", "-o", "addr", "show", "dev", name).stdout
            m = re.search(r"inet6 (fe80::[0-9a-f:]+)/64", out)
            if m:
                found.append(m.group(1))
            return bool(m)
        self._wait(has, name + " link-local address", timeout)
        return found[-1]

    @staticmethod
    def _wait(cond, what, timeout=10):
        end = time.monotonic() + timeout
        while not cond():
            if time.monotonic() > end:
                raise RuntimeError("netns_pair: no " + what)
            time.sleep(0.02)

    # ---- running things ----

    def run_a(self, *args, check=True):
        return _run(list(args), check)

    def run_b(self, *args, check=True):
        return _run(["nsenter", "--net=" + self._ns_b, "--"] + list(args), check)

    @contextlib.contextmanager
    def in_b(self):
        """The calling thread in B for the block."""
        back = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        there = os.open(self._ns_b, os.O_RDONLY)
        try:
            _setns(there)
            try:
                yield
            finally:
                _setns(back)
        finally:
            os.close(there)
            os.close(back)

    def fixture(self, factory, *args, **kw):
        with self.in_b():
            obj = factory(*args, **kw)
        self._closers.append(obj)
        return obj

    def popen_b(self, args, **kw):
        with self.in_b():
            p = subprocess.Popen(args, **kw)
        self._procs.append(p)
        return p

    def mac_a(self, name):
        return self._mac(self.run_a("ip", "-o", "link", "show", name).stdout)

    def mac_b(self, name):
        return self._mac(self.run_b("ip", "-o", "link", "show", name).stdout)

    @staticmethod
    def _mac(text):
        return re.search(r"link/ether ([0-9a-f:]{17})", text).group(1)

    # ---- clean-up ----

    def close(self):
        for obj in reversed(self._closers):
            for name in ("close", "stop"):
                if hasattr(obj, name):
                    getattr(obj, name)()
                    break
            else:
                if hasattr(obj, "__exit__"):
                    obj.__exit__(None, None, None)
        self._closers = []
        for p in self._procs:
            if p.poll() is None:
                p.kill()
            p.wait()
        self._procs = []
        # Deleting one end deletes both, at once; the namespace itself goes
        # away in the background once its process has ended.
        for name in self._veths:
            _run(["ip", "link", "del", name], check=False)
        self._veths = []
        if self._holder.poll() is None:
            self._holder.stdin.close()
            try:
                self._holder.wait(5)
            except subprocess.TimeoutExpired:
                self._holder.kill()
                self._holder.wait()
        self._holder.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def main(argv):
    if os.environ.get("ZUR_IN_NSRUN") != "1":
        print("netns_pair: not inside tests/support/nsrun; skipping", file=sys.stderr)
        return SKIP
    if "--" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    cut = argv.index("--")
    opts, command = argv[:cut], argv[cut + 1:]
    pairs, routes = [], []
    i = 0
    while i < len(opts):
        o = opts[i]
        if o == "--down":
            pairs[-1]["up"] = False
            i += 1
            continue
        v = opts[i + 1]
        if o == "--veth":
            a, b = v.split(":", 1)
            pairs.append({"a_name": a, "b_name": b, "a": [], "b": [], "up": True})
        elif o in ("--a", "--b"):
            addr = tuple(v.split("=", 1)) if "=" in v else v
            pairs[-1][o[2:]].append(addr)
        elif o == "--route-a":
            routes.append(v.split())
        else:
            print("netns_pair: unknown option %s" % o, file=sys.stderr)
            return 2
        i += 2
    with NamespacePair() as net:
        for p in pairs:
            net.veth(p["a_name"], p["b_name"], a=p["a"], b=p["b"], up=p["up"])
        for r in routes:
            net.run_a("ip", "route", "add", *r)
        env = dict(os.environ, NETNS_PAIR="1")
        return subprocess.run(command, env=env).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
