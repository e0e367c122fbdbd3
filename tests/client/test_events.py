"""The client's event queue against a stand-in simulator on a free port:
which events wait_for sees, the bound on what it keeps, and the end of a run
told apart from a time-out."""

import os
import socket
import sys
import threading
import unittest
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "client"))

import lirra_client as lc  # noqa: E402


class StandIn:
    """The event port of a simulator: sends debug events, reads the
    acknowledgements."""

    def __init__(self):
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.conn = None

    def accept(self):
        self.conn, _ = self.server.accept()
        self.conn.settimeout(5)

    def send(self, text, time=0, acked=True):
        self.conn.sendall(lc.encode_message(lc.AM_DEBUGMSGEVENT, 0, time, {"debugMessage": text}))
        if acked:
            self.assertAcked()

    def assertAcked(self, within=5):
        self.conn.settimeout(within)
        if self.conn.recv(1) != b"\0":
            raise AssertionError("no acknowledgement")

    def acked_within(self, seconds):
        self.conn.settimeout(seconds)
        try:
            return self.conn.recv(1) == b"\0"
        except socket.timeout:
            return False

    def close(self):
        for sock in (self.conn, self.server):
            if sock is not None:
                sock.close()


class EventQueueTest(unittest.TestCase):
    def connect(self, **options):
        fake = StandIn()
        self.addCleanup(fake.close)
        client = lc.Client(event_port=fake.port, commands=False, timeout=5, **options)
        self.addCleanup(client.close)
        fake.accept()
        return fake, client

    def test_wait_for_sees_only_what_comes_after_the_call_unless_asked(self):
        fake, client = self.connect()
        fake.send("LEDS: Red on.\n", time=1)
        self.assertEqual(client.received, 1)
        # No time to wait: only what had come counts, and it came before.
        with self.assertRaises(TimeoutError):
            client.wait_for("Red on", timeout=0)
        self.assertEqual(client.wait_for("Red on", since=0).time, 1)

        # A line that comes while the call waits; from `mark` on, so that the
        # call sees it whether it starts before the line or after.
        mark = client.received
        later = threading.Timer(0.2, fake.send, ("LEDS: Red on.\n",), {"time": 5})
        later.start()
        self.addCleanup(later.join)
        self.assertEqual(client.wait_for("Red on", timeout=5, since=mark).time, 5)
        later.join()
        # since= catches a line that came before the call; next_event goes on after it.
        fake.send("tail\n", time=6)
        self.assertEqual(client.wait_for("Red on", since=mark).time, 5)
        self.assertEqual(client.next_event().time, 6)

    def test_full_queue_drops_the_oldest_unread_and_counts_them(self):
        fake, client = self.connect(max_events=3)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            for n in range(5):
                fake.send(f"line {n}\n", time=n)
        self.assertEqual(client.dropped, 2)
        self.assertEqual([w.category for w in caught], [lc.EventsDropped])
        self.assertEqual([client.next_event().time for _ in range(3)], [2, 3, 4])
        # Events already read make room without being counted.
        for n in range(5, 8):
            fake.send(f"line {n}\n", time=n)
        self.assertEqual(client.dropped, 2)

    def test_held_when_full_the_acknowledgement_waits_for_a_read(self):
        fake, client = self.connect(max_events=2, hold_when_full=True)
        fake.send("a\n", time=0)
        fake.send("b\n", time=1)
        fake.send("c\n", time=2, acked=False)
        self.assertFalse(fake.acked_within(0.3))
        self.assertEqual(client.next_event().time, 0)
        fake.assertAcked()
        self.assertEqual([client.next_event().time for _ in range(2)], [1, 2])
        self.assertEqual(client.dropped, 0)

    def test_the_end_of_a_run_is_not_a_time_out(self):
        fake, client = self.connect()
        with self.assertRaises(TimeoutError):
            client.next_event(timeout=0.1)
        fake.send("last\n", time=3)
        fake.conn.close()
        fake.conn = None
        self.assertEqual(client.next_event().time, 3)  # what came before the end is kept
        for wait in (lambda: client.next_event(timeout=5),
                     lambda: client.wait_for("never", timeout=5)):
            with self.assertRaises(lc.ConnectionEnded) as raised:
                wait()
            self.assertNotIsInstance(raised.exception, TimeoutError)


if __name__ == "__main__":
    unittest.main()
