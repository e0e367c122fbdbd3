"""Command clients side by side: a half-sent command holds up nobody but its
sender, and one client cannot queue without end."""

import signal
import unittest

import frontend
from frontend import COMMAND_PORT, command_bytes, connect, lirra_client
from lirra_run import LirraTestCase

SECOND = lirra_client.TICKS_PER_SECOND
# The most commands one client may have waiting for their time.
QUEUE_LIMIT = 100_000


def ack_of(sock):
    return frontend.recv_exactly(sock, 1)


class CommandClientsTest(LirraTestCase):
    def finish(self, running):
        running.send(signal.SIGINT)
        result = running.finish()
        self.assertEndsWithSigint(result)
        self.assertNotIn(frontend.TSAN_REPORT, result.stderr)
        return result

    def test_a_client_stopped_mid_command_holds_up_no_other(self):
        running = self.start_lirra(["-s=0", "3"], dbg="sim")
        turn_on_0 = command_bytes(lirra_client.AM_TURNONMOTECOMMAND, 0)
        radio_to_0 = command_bytes(lirra_client.AM_RADIOMSGSENDCOMMAND, 0,
                                   payload=lirra_client.KesMsg(addr=0, type=4, length=4).encode())
        link = command_bytes(lirra_client.AM_SETLINKPROBCOMMAND, 1,
                             payload=bytes([2, 0, 0, 0, 0x10, 0x27, 0, 0]))
        cases = [
            ("in its header", turn_on_0, 5,
             r"^SIM: Reading in GuiMsg header of size 14 with length 5$"),
            ("in its payload", radio_to_0, 20,
             r"^\d+: SIM: Read from command port, total: 6, need 38$"),
        ]
        other = connect(COMMAND_PORT)
        self.addCleanup(other.close)
        for count, (name, command, cut, read_line) in enumerate(cases, 1):
            with self.subTest(name):
                stopped = connect(COMMAND_PORT)
                self.addCleanup(stopped.close)
                stopped.sendall(command[:cut])
                frontend.wait_for_output(running, read_line)
                # The other client's commands are read and answered while the
                # first one's is still incomplete.
                other.sendall(link)
                self.assertEqual(len(ack_of(other)), 1)
                frontend.wait_for_output(
                    running, r"^\d+: RFM: ZUX: Setting loss prob 1->2 to 1\.000$", count)
                other.sendall(command_bytes(lirra_client.AM_TURNONMOTECOMMAND, 1))
                self.assertEqual(len(ack_of(other)), 1)
                # Its sender still may finish it, and it is carried out.
                stopped.sendall(command[cut:])
                self.assertEqual(len(ack_of(stopped)), 1)
                stopped.close()
        frontend.wait_for_output(running, r"^SIM: Turning on mote 0$")
        frontend.wait_for_output(running, r"^SIM: Enqueueing radio message for mote 0 ")
        result = self.finish(running)
        self.assertNotIn("sent no more of its command", result.stdout)

    def test_a_client_may_queue_only_so_many_commands(self):
        # The run waits for its front end, so that no queued command is
        # carried out (and counted off) meanwhile.
        running = self.start_lirra(["-gui", "-s=0", "2"], dbg="led")
        far = 1000 * SECOND
        greedy = connect(COMMAND_PORT)
        self.addCleanup(greedy.close)
        # Link and ADC commands act at once and queue nothing: they never
        # count.
        adc = command_bytes(lirra_client.AM_SETADCPORTVALUECOMMAND, 0, far, bytes([1, 0, 2, 0]))
        greedy.sendall(adc * 100)
        self.assertEqual(len(frontend.recv_exactly(greedy, 100)), 100)
        greedy.sendall(command_bytes(lirra_client.AM_TURNONMOTECOMMAND, 0, far) * QUEUE_LIMIT)
        self.assertEqual(len(frontend.recv_exactly(greedy, QUEUE_LIMIT)), QUEUE_LIMIT)
        greedy.sendall(command_bytes(lirra_client.AM_TURNOFFMOTECOMMAND, 0, far))
        self.assertTrue(frontend.is_closed(greedy, within=10))
        frontend.wait_for_output(
            running, rf"^SIM: Closing client socket \d+: it already has {QUEUE_LIMIT} commands "
                     r"waiting for their time, the most a client may queue\.$")
        # Another client is served as before: its node starts when the run
        # does.
        with frontend.client(events=False) as commands:
            commands.turn_on(1)
        front_end = frontend.client(commands=False)
        self.addCleanup(front_end.close)
        frontend.wait_for_output(running, r"^1: LEDS: Red off\.$")
        result = self.finish(running)
        self.assertEqual(result.stdout.count("SIM: Closing client socket"), 1)


if __name__ == "__main__":
    unittest.main()
