"""tests/support/netns_pair.py: the second namespace and its veth pairs,
sockets and peers made in it, the program form, and nothing left behind."""

import os
import socket
import subprocess
import sys
import unittest

import zurenv
from netns_pair import NamespacePair
from tcp_fixture import TcpFixture


class Echo(TcpFixture):
    def serve(self, conn):
        conn.sendall(conn.recv(100))


def links():
    out = subprocess.run(["ip", "-o", "link"], stdout=subprocess.PIPE, text=True, check=True).stdout
    return [l.split(":")[1].strip().split("@")[0] for l in out.splitlines()]


class Pair(unittest.TestCase):
    def setUp(self):
        if os.environ.get("ZUR_IN_NSRUN") != "1":
            self.skipTest("needs tests/support/nsrun")

    def test_pairs_labels_peers_and_clean_up(self):
        with NamespacePair() as net:
            net.veth("eth0", "b0", a=["10.200.0.1/24", ("10.200.0.5/24", "eth0:service")],
                     b=["10.200.0.2/24", "10.200.0.3/24"])
            net.veth("eth1", "b1", a=["10.201.0.1/24"], b=["10.201.0.2/24"], up=False)
            a = net.run_a("ip", "-o", "-4", "addr").stdout
            self.assertIn("10.200.0.5/24 brd 10.200.0.255 scope global secondary eth0:service", a)
            self.assertIn("state DOWN", net.run_a("ip", "link", "show", "eth1").stdout)
            self.assertIn("10.200.0.3/24", net.run_b("ip", "-o", "-4", "addr").stdout)
            self.assertTrue(net.wait_link_local("eth0").startswith("fe80::"))
            self.assertNotEqual(net.mac_a("eth0"), net.mac_b("b0"))
            # A peer in B, reached from A over the pair.
            echo = net.fixture(Echo, "10.200.0.3")
            c = socket.create_connection(("10.200.0.3", echo.port), timeout=5)
            c.sendall(b"ping")
            self.assertEqual(c.recv(100), b"ping")
            c.close()
            # A socket made in B broadcasts there; A's stays in A.
            with net.in_b():
                b = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                b.bind(("0.0.0.0", 40000))
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as other, self.assertRaises(OSError):
                other.bind(("10.200.0.2", 0))  # B's address is not A's
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
            s.sendto(b"all", ("10.200.0.255", 40000))
            b.settimeout(5)
            self.assertEqual(b.recvfrom(10), (b"all", ("10.200.0.1", s.getsockname()[1])))
            b.close()
            s.close()
        self.assertEqual(links(), ["lo"])

    def test_program_form(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "netns_pair.py")
        p = subprocess.run([sys.executable, script, "--veth", "eth0:b0", "--a", "10.200.0.1/24",
                            "--a", "10.200.0.5/24=eth0:service", "--b", "10.200.0.2/24",
                            "--veth", "eth1:b1", "--a", "10.201.0.1/24", "--b", "10.201.0.2/24",
                            "--route-a", "default via 10.201.0.2", "--",
                            "sh", "-c", "ip -o -4 addr; ip route; echo $NETNS_PAIR; exit 3"],
                           stdout=subprocess.PIPE, text=True)
        self.assertEqual(p.returncode, 3)
        self.assertIn("eth0:service", p.stdout)
        self.assertIn("default via 10.201.0.2 dev eth1", p.stdout)
        self.assertEqual(p.stdout.splitlines()[-1], "1")
        self.assertEqual(links(), ["lo"])


if __name__ == "__main__":
    zurenv.main()
