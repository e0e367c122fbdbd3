"""Events reach every event client, in the same order, each acknowledged."""

import re
import signal
import unittest

import frontend
from frontend import EVENT_PORT, lirra_client
from lirra_run import SIGINT_LINE, LirraTestCase

SECOND = lirra_client.TICKS_PER_SECOND


def events_while(front_end, more):
    """Events as long as `more(event)` holds, and the first for which it does not."""
    events = []
    while True:
        events.append(front_end.next_event())
        if not more(events[-1]):
            return events


class FirstClient:
    """An event client that acknowledges each event when told."""

    def __init__(self, sock):
        self.sock = sock
        self.pending = False

    def ack(self):
        self.sock.sendall(b"\0")
        self.pending = False

    def next_event(self, ack=True):
        if self.pending:
            self.ack()
        header, payload = lirra_client.read_message(self.sock)
        self.pending = True
        if ack:
            self.ack()
        return lirra_client.decode_event(header, payload)


class EventTest(LirraTestCase):
    def test_two_clients_see_the_same_events_and_a_leaver_disturbs_nothing(self):
        running = self.start_lirra(["-gui", "-s=0", "3"], dbg="boot,led")
        with frontend.client(events=False) as commands:
            for node in range(3):
                commands.turn_on(node, (node + 1) * SECOND)
        # The first client holds the run on the start-up event until the
        # second has joined, so that both see every event after it.
        first = FirstClient(frontend.connect(EVENT_PORT))
        self.addCleanup(first.sock.close)
        self.assertEqual(first.next_event(ack=False).type, lirra_client.AM_VANTRELINITEVENT)
        second = frontend.client(commands=False)
        self.addCleanup(second.close)
        frontend.wait_for_sockets(running, 4)  # two listening, two event clients
        first.ack()

        before_3s = lambda e: e.time < 3 * SECOND  # noqa: E731
        seen = events_while(first, before_3s)
        self.assertEqual(events_while(second, before_3s), seen)
        self.assertEqual([str(e) for e in seen[:2]],
                         ["0:0:1.00000000 0 debug LEDS: initialized.",
                          "0:0:1.00000000 0 debug LEDS: Red off."])
        self.assertEqual({e.mote for e in seen}, {0, 1, 2})

        # A client that leaves is dropped; the others go on, in step.
        leaver = frontend.client(commands=False)
        frontend.settle()
        leaver.close()
        after = [first.next_event() for _ in range(100)]
        self.assertEqual([second.next_event() for _ in range(100)], after)

        running.send(signal.SIGINT)
        result = running.finish()
        self.assertEndsWithSigint(result)
        self.assertNotIn(frontend.TSAN_REPORT, result.stderr)
        # The debug lines, outside DBG_SIM, went to the front end as printed.
        printed = [line.split(": ", 1)[1] for line in result.stdout.splitlines(keepends=True)
                   if line[:1].isdigit()]
        received = [e.fields["debugMessage"] for e in seen + after]
        self.assertEqual(printed[:len(received)], received)

    def test_a_run_that_ends_by_itself_loses_no_event_of_a_client_acknowledging_ahead(self):
        # A front end may write acknowledgements ahead of the events they
        # answer, so that the run never waits for it. When the run ends, the
        # ones it has not needed are still unread; closing over them would
        # reset the connection and take the last events with it.
        running = self.start_lirra(["-gui", "-t=3", "3"], dbg="boot,led")
        sock = frontend.connect(EVENT_PORT)
        self.addCleanup(sock.close)
        sock.sendall(b"\0" * 20000)
        result = running.finish()
        received = []
        while True:
            try:
                header, payload = lirra_client.read_message(sock)
            except ConnectionError as error:
                self.assertNotIsInstance(error, ConnectionResetError)
                break
            event = lirra_client.decode_event(header, payload)
            if event.type == lirra_client.AM_DEBUGMSGEVENT:
                received.append(event.fields["debugMessage"])
        printed = [line.split(": ", 1)[1] for line in result.stdout.splitlines(keepends=True)
                   if line[:1].isdigit()]
        self.assertGreater(len(printed), 20)
        self.assertEqual(received, printed)

    def test_a_signal_while_a_front_end_holds_a_line_ends_that_line_first(self):
        # The message layer prints a packet as one line in many pieces, each
        # an event of its own; a front end that stops answering in the middle
        # holds the run there, and Ctrl-C must still end it with whole lines.
        running = self.start_lirra(["-gui", "-s=0", "1"], dbg="am")
        first = FirstClient(frontend.connect(EVENT_PORT))
        self.addCleanup(first.sock.close)
        self.assertEqual(first.next_event().type, lirra_client.AM_VANTRELINITEVENT)
        with frontend.client(events=False) as commands:
            commands.turn_on(0)
        while not first.next_event().fields["debugMessage"].endswith("\t"):
            pass
        first.next_event(ack=False)  # the line's first byte, held
        running.send(signal.SIGINT)
        result = running.finish()
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, re.compile(r"\A0: Sending message: ffff, 4\n\t\n"
                                                   + SIGINT_LINE + r"\Z"))


if __name__ == "__main__":
    unittest.main()
