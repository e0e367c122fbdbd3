"""Whose socket a connection reached, read from the kernel's TCP tables as
/proc/net/tcp and /proc/net/tcp6 print them (little-endian words here), and
the check that refuses another user's listener before a byte is sent."""

import ipaddress
import os
import socket
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "client"))

import lirra_client as lc  # noqa: E402

HEAD = ("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n")
TAIL = " 1 0000000000000000 20 4 30 10 -1\n"


def row(local, remote, state, uid, inode):
    return (f"   0: {local} {remote} {state} 00000000:00000000 00:00000000 00000000 "
            f"{uid:5d}        0 {inode}{TAIL}")


# The client at 127.0.0.1:40000 (9C40), the event port 10585 (2959).
CLIENT = "0100007F:9C40"
PORT = "0100007F:2959"
NOWHERE = "00000000:0000"
OURS = row(CLIENT, PORT, "01", 1000, 5001)  # the client's own end: never the answer
LISTENING = row(PORT, NOWHERE, "0A", 1001, 4000)
ACCEPTED = row(PORT, CLIENT, "01", 1002, 4001)
PENDING = row(PORT, CLIENT, "01", 0, 0)  # not accepted yet: no inode, shown as root's
# IPv6: ::1, the IPv4 loopback mapped into IPv6, and the wildcard.
V6_LOOP = "00000000000000000000000001000000"
V6_MAPPED = "0000000000000000FFFF00000100007F"
V6_ANY = "0" * 32

PEER_V4 = (ipaddress.ip_address("127.0.0.1"), 10585)
LOCAL_V4 = (ipaddress.ip_address("127.0.0.1"), 40000)
PEER_V6 = (ipaddress.ip_address("::1"), 10585)
LOCAL_V6 = (ipaddress.ip_address("::1"), 40000)


class ListenerOwnerTest(unittest.TestCase):
    def test_tables(self):
        cases = [  # what it shows, tcp, tcp6, peer and local, the owner
            ("accepted: the accepted socket", OURS + ACCEPTED + LISTENING, "", "v4", 1002),
            ("not yet accepted: the listener", OURS + PENDING + LISTENING, "", "v4", 1001),
            ("listener on every address", OURS + PENDING + row("00000000:2959", NOWHERE, "0A",
                                                               1003, 4002), "", "v4", 1003),
            ("the peer's own address wins over a wildcard",
             row("00000000:2959", NOWHERE, "0A", 1003, 4002) + LISTENING, "", "v4", 1001),
            ("a dual-stack listener on [::]", OURS,
             row(f"{V6_ANY}:2959", f"{V6_ANY}:0000", "0A", 1004, 4003), "v4", 1004),
            ("accepted by a dual-stack listener", OURS,
             row(f"{V6_MAPPED}:2959", f"{V6_MAPPED}:9C40", "01", 1005, 4004)
             + row(f"{V6_ANY}:2959", f"{V6_ANY}:0000", "0A", 1005, 4003), "v4", 1005),
            ("over IPv6", "", row(f"{V6_LOOP}:9C40", f"{V6_LOOP}:2959", "01", 1000, 5001)
             + row(f"{V6_LOOP}:2959", f"{V6_LOOP}:9C40", "01", 1006, 4005), "v6", 1006),
            ("only the client's own end", OURS, "", "v4", None),
            ("a listener on another port", OURS + row("0100007F:2958", NOWHERE, "0A", 1001,
                                                      4000), "", "v4", None),
            ("a listener on another address", OURS + row("0200007F:2959", NOWHERE, "0A", 1001,
                                                         4000), "", "v4", None),
            ("an IPv4 wildcard cannot take IPv6", "", row(f"{V6_LOOP}:9C40", f"{V6_LOOP}:2959",
                                                          "01", 1000, 5001),
             "v6", None),
            ("closed by its program", row(PORT, NOWHERE, "0A", 0, 0) + PENDING, "", "v4", None),
            ("short and garbled lines", "junk\n   0: 0100007F 00000000:0000 0A\n"
             + row("zz00007F:2959", NOWHERE, "0A", 1001, 4000), "", "v4", None),
        ]
        for what, tcp, tcp6, family, owner in cases:
            with self.subTest(what):
                peer, local = (PEER_V4, LOCAL_V4) if family == "v4" else (PEER_V6, LOCAL_V6)
                self.assertEqual(lc.listener_owner([HEAD + tcp, HEAD + tcp6], peer, local,
                                                   byteorder="little"), owner)

    def test_own_listener_passes_before_and_after_it_accepts(self):
        server = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(server.close)
        client = socket.create_connection(server.getsockname())
        self.addCleanup(client.close)
        lc.check_listener(client)
        accepted, _ = server.accept()
        self.addCleanup(accepted.close)
        lc.check_listener(client)

    def test_refusal_when_the_tables_say_nothing(self):
        server = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(server.close)
        client = socket.create_connection(server.getsockname())
        self.addCleanup(client.close)
        saved = lc.TCP_TABLES
        lc.TCP_TABLES = (os.path.join(HERE, "no such table"),)
        self.addCleanup(setattr, lc, "TCP_TABLES", saved)
        with self.assertRaises(lc.ForeignListener) as refused:
            lc.check_listener(client)
        self.assertEqual(refused.exception.strerror,
                         f"refusing 127.0.0.1:{server.getsockname()[1]}: the user of its "
                         f"listener cannot be told")

    def test_a_listener_gone_is_a_closed_connection_not_a_refusal(self):
        server = socket.create_server(("127.0.0.1", 0))
        client = socket.create_connection(server.getsockname())
        self.addCleanup(client.close)
        accepted, _ = server.accept()
        accepted.close()
        server.close()
        with self.assertRaises(ConnectionResetError):
            lc.check_listener(client)


if __name__ == "__main__":
    unittest.main()
