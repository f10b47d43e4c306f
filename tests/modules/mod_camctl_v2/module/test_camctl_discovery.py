"""The discovery run of module 11 inside the namespace runner, with the
module's discovery calls counted (mod_camctl_seamed): an eth0 with a second
address labelled eth0:service gives one run, on eth0; two requests within
a second give one run and an immediate 100."""

import os
import struct
import time
import unittest

import zurenv
import camctl_testlib as c
from netns_pair import NamespacePair

DEVICES = 2


@unittest.skipUnless(os.environ.get("ZUR_IN_NSRUN") == "1", "needs the namespace runner")
class Discovery(unittest.TestCase):
    def setUp(self):
        # eth0 with a second address labelled as the recorder labels its
        # service address.
        self.net = NamespacePair()
        self.addCleanup(self.net.close)
        self.net.veth("eth0", "b0", a=["10.200.0.1/24", ("10.200.0.5/24", "eth0:service")], b=["10.200.0.2/24"])
        self.s = c.CamctlSystem("mod_camctl_seamed", environ={"ZUR_SEAM_DISCOVERY_DEVICES": str(DEVICES)})
        self.addCleanup(self.s.close)

    def messages_until_final(self, finals, timeout=10.0):
        """Discovery messages until `finals` messages 100 came."""
        out, seen = [], 0
        deadline = time.monotonic() + timeout
        while seen < finals and time.monotonic() < deadline:
            m = self.s.recv(lambda m: m.msg_id in (c.DISCOVERY_ACK, c.DISCOVERY_PROCESS_ACK),
                            deadline - time.monotonic())
            if m is None:
                break
            out.append((time.monotonic(), m))
            if m.msg_id == c.DISCOVERY_PROCESS_ACK and m.payload == struct.pack("<i", 100):
                seen += 1
        return out

    def test_one_run_on_eth0_for_two_requests(self):
        t0 = time.monotonic()
        self.s.send(c.DISCOVERY)
        self.s.send(c.DISCOVERY, b"any payload")
        got = self.messages_until_final(2)
        msgs = [m for _, m in got]
        finals = [t for t, m in got if m.msg_id == c.DISCOVERY_PROCESS_ACK and m.payload == struct.pack("<i", 100)]
        self.assertEqual(len(finals), 2, self.s.output()[-3000:])
        self.assertLess(finals[0] - t0, 0.5, "the second request is answered at once")
        acks = [m for m in msgs if m.msg_id == c.DISCOVERY_ACK]
        progress = [m for m in msgs if m.msg_id == c.DISCOVERY_PROCESS_ACK and m.payload == struct.pack("<i", 1)]
        self.assertEqual((len(acks), len(progress)), (DEVICES, DEVICES))
        for i, a in enumerate(acks):
            self.assertEqual(len(a.payload), 328)
            letter = bytes([ord("A") + i])
            self.assertEqual(a.payload[:64], letter * 64, "the identifier fills its width")
            self.assertEqual(struct.unpack_from("<4i", a.payload, 64), (1, 0, 1, 1))
            self.assertEqual(a.payload[144:176], letter * 32)
            self.assertEqual(struct.unpack_from("<i", a.payload, 272)[0], 80 + i)
            self.assertEqual(a.payload[276:296], letter * 20)
        out = self.s.output()
        # The init hook read the host's interfaces (loopback left out).
        self.assertIn("nic_name=eth0\n", out)
        self.assertNotIn("nic_name=lo\n", out)
        self.assertEqual(out.count("seam: discovery run on "), 1, out[-3000:])
        self.assertIn("seam: discovery run on eth0\n", out)
        self.assertIn("Interface eth0:service ignored when discovery.\n", out)
        self.assertIn("Interface lo ignored when discovery.\n", out)
        self.assertEqual(out.count("total scanned node = %d\n" % DEVICES), 1)

        # The run is over: the next request starts another.
        self.s.send(c.DISCOVERY)
        got = self.messages_until_final(1)
        self.assertEqual(len([m for _, m in got if m.msg_id == c.DISCOVERY_ACK]), DEVICES)
        self.assertEqual(self.s.output().count("seam: discovery run on eth0\n"), 2)


if __name__ == "__main__":
    zurenv.main()
