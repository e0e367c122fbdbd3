"""The front-end ports: four clients each, the -gui wait and the start-up event."""

import socket
import struct
import time
import unittest

import frontend
from frontend import (COMMAND_PORT, EVENT_PORT, command_bytes, connect, is_closed, lirra_client,
                      recv_exactly)
from lirra_run import LirraTestCase

UNKNOWN = 3  # an event's type code sent as a command: read, acknowledged, refused later


def wait_for_held_sockets(running, count):
    """Waits until the simulator holds no more than `count` sockets."""
    deadline = time.monotonic() + frontend.WAIT_TIMEOUT
    while True:
        held = sum(target.startswith("socket:") for target in running.open_files())
        if held <= count:
            return
        if running.proc.poll() is not None or time.monotonic() > deadline:
            raise AssertionError(f"the simulator still holds {held} sockets, not {count}")
        time.sleep(0.02)


class SocketTest(LirraTestCase):
    def test_four_clients_a_port_and_the_fifth_closed(self):
        running = self.start_lirra(["-s=0", "1"], dbg="sim,led")
        clients = {}
        for port in (COMMAND_PORT, EVENT_PORT):
            with self.subTest(port=port):
                clients[port] = [connect(port) for _ in range(4)]
                self.addCleanup(lambda cs=clients[port]: [c.close() for c in cs])
                fifth = connect(port)
                self.addCleanup(fifth.close)
                self.assertTrue(is_closed(fifth))
        # The four of each port are still served: each command is
        # acknowledged, and the first command's LED line reaches every event
        # client, which acknowledges it in turn.
        commands = [command_bytes(lirra_client.AM_TURNONMOTECOMMAND, 0)] + \
            [command_bytes(UNKNOWN, 0)] * 3
        for c, command in zip(clients[COMMAND_PORT], commands):
            c.sendall(command)
            self.assertEqual(len(recv_exactly(c, 1)), 1)
        for c in clients[EVENT_PORT]:
            event = lirra_client.decode_event(*lirra_client.read_message(c))
            self.assertEqual(str(event), "0:0:0.00000000 0 debug LEDS: Red off.")
            c.sendall(b"\0")
        self.end(running)

    def test_a_client_that_leaves_frees_its_slot(self):
        running = self.start_lirra(["-s=0", "1"], dbg="sim")
        clients = [connect(COMMAND_PORT) for _ in range(4)]
        self.addCleanup(lambda: [c.close() for c in clients])
        for c in clients:
            c.sendall(command_bytes(UNKNOWN, 1))
            self.assertEqual(len(c.recv(1)), 1)
        clients[1].close()
        frontend.wait_for_output(running, r"^SIM: Closing client socket \d+\.$")
        clients[1] = connect(COMMAND_PORT)
        clients[1].sendall(command_bytes(UNKNOWN, 1))
        self.assertEqual(len(clients[1].recv(1)), 1)
        # Acknowledged when queued; handled by the simulation thread after.
        frontend.wait_for_output(running, "^SIM: Unrecognizable command type received from Orvane 3$",
                                 count=5)
        self.end(running)

    def test_connections_reset_at_once_end_nothing(self):
        running = self.start_lirra(["-s=0", "1"], dbg="sim")
        for port in (COMMAND_PORT, EVENT_PORT):
            for _ in range(20):
                sock = connect(port)
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                sock.close()  # a reset, before or after the simulator accepts it
        # The reset connections may still fill the table for a moment; a new
        # client gets in once the command thread has dropped them.
        deadline = time.monotonic() + 10
        while True:
            with frontend.client(events=False) as command:
                try:
                    command.send_command(UNKNOWN, 1)
                    break
                except ConnectionError:
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.1)
        frontend.wait_for_output(running, "^SIM: Unrecognizable command type")
        self.end(running)

    def test_event_clients_that_leave_an_idle_run_free_their_slots(self):
        # Nothing is sent in an idle run, yet the four that close or reset
        # must not keep the next front end out.
        running = self.start_lirra(["-s=0", "1"], dbg="sim,led")
        dead = [connect(EVENT_PORT) for _ in range(4)]
        frontend.wait_for_sockets(running, 2 + len(dead))
        for i, sock in enumerate(dead):
            if i % 2:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            sock.close()
        wait_for_held_sockets(running, 2)  # the listening sockets alone
        with frontend.client() as front_end:
            front_end.turn_on(0)
            self.assertEqual(str(front_end.next_event()), "0:0:0.00000000 0 debug LEDS: Red off.")
        self.end(running)

    def test_gui_waits_for_an_event_client_and_reports_the_node_count(self):
        running = self.start_lirra(["-gui", "2"], dbg="sim,boot")
        running.wait_for_line("SIM: Waiting for connection from GUI...\n")
        # A command client is taken and served, its command acknowledged,
        # yet the run still waits: the command is carried out only once an
        # event client has come (checked in the order of the output below).
        command = connect(COMMAND_PORT)
        self.addCleanup(command.close)
        command.sendall(command_bytes(UNKNOWN, 1))
        self.assertEqual(len(recv_exactly(command, 1)), 1)
        running.wait_for_idle_rounds(3)  # the wait has looked again since
        self.assertNotIn("SIM: Got client connection", running.stdout_so_far())
        self.assertNotIn("BOOT:", running.stdout_so_far())

        front_end = frontend.client(commands=False)
        self.addCleanup(front_end.close)
        self.assertEqual(front_end.next_event(),
                         lirra_client.Event(lirra_client.AM_VANTRELINITEVENT, 0xFFFF, 0,
                                            {"numMotes": 2}))
        # The boot lines follow, under the node that start-up left current.
        scheduled = [front_end.next_event() for _ in range(2)]
        self.assertEqual([(e.type, e.mote) for e in scheduled],
                         [(lirra_client.AM_DEBUGMSGEVENT, 1)] * 2)
        # Each line is printed once its event has been acknowledged.
        frontend.wait_for_output(running, "BOOT: Scheduling", count=2)
        frontend.wait_for_output(running, "^SIM: Unrecognizable command type")
        result = self.end(running)
        self.assertRegex(result.stdout, r"\nSIM: Got client connection fd \d+\n")
        lines = result.stdout.splitlines()
        connected = [i for i, line in enumerate(lines)
                     if line.startswith("SIM: Got client connection")]
        refused = [i for i, line in enumerate(lines)
                   if line.startswith("SIM: Unrecognizable command type")]
        self.assertEqual((len(connected), len(refused)), (1, 1), lines)
        self.assertLess(connected[0], refused[0])
        self.assertEqual([f"1: {e.fields['debugMessage']}" for e in scheduled],
                         [line for line in result.stdout.splitlines(keepends=True)
                          if "BOOT: Scheduling" in line])


if __name__ == "__main__":
    unittest.main()
