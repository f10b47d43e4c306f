"""tests/support/nsrun gives a private system: own PID 1 chain, loopback up,
fresh /tmp, /var/log and /mnt, multicast routed over loopback."""

import os
import socket
import struct
import subprocess
import unittest

import zurenv


class InsideNamespace(unittest.TestCase):
    def test_marker_and_private_folders(self):
        self.assertEqual(os.environ.get("ZUR_IN_NSRUN"), "1")
        for d in ("/tmp", "/var/log", "/zur", "/dev/shm", "/mnt"):
            # A checkout or build under one of them stays visible, nothing else.
            self.assertEqual(set(os.listdir(d)) - zurenv.kept_entries(d), set(), d)

    def test_only_loopback(self):
        out = subprocess.run(["ip", "-o", "link"], stdout=subprocess.PIPE, check=True).stdout.decode()
        names = [l.split(":")[1].strip() for l in out.splitlines()]
        self.assertEqual(names, ["lo"])

    def test_multicast_over_loopback(self):
        group = "239.255.255.250"
        r = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        r.bind(("0.0.0.0", 0))
        port = r.getsockname()[1]
        r.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                     struct.pack("4s4s", socket.inet_aton(group), socket.inet_aton("0.0.0.0")))
        r.settimeout(5)
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.sendto(b"probe", (group, port))
        self.assertEqual(r.recv(100), b"probe")
        r.close()
        s.close()

    def test_killall_sees_only_this_namespace(self):
        out = subprocess.run(["ps", "-e", "-o", "pid="], stdout=subprocess.PIPE, check=True).stdout.split()
        self.assertLess(len(out), 10)


if __name__ == "__main__":
    zurenv.main()
