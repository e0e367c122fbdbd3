"""Commands from a front end: acknowledged, carried out at their time, and
refused without harm when they name no node or come short."""

import os
import re
import signal
import time
import unittest

import frontend
from frontend import COMMAND_PORT, command_bytes, connect, lirra_client
from lirra_run import LirraTestCase

SECOND = lirra_client.TICKS_PER_SECOND
TEN_SECONDS = 10 * SECOND


class CommandTest(LirraTestCase):
    def start(self, nodes=3):
        running = self.start_lirra(["-gui", "-s=0", str(nodes)], dbg="sim,boot,led")
        front_end = frontend.client()
        self.addCleanup(front_end.close)
        self.assertEqual(front_end.next_event().type, lirra_client.AM_VANTRELINITEVENT)
        return running, front_end

    def end(self, running, last_line):
        frontend.wait_for_output(running, last_line)  # printed after its event
        running.send(signal.SIGINT)
        result = running.finish()
        self.assertEndsWithSigint(result)
        self.assertNotIn(frontend.TSAN_REPORT, result.stderr)
        return result

    def test_on_off_and_commands_stamped_ahead(self):
        running = self.start_lirra(["-gui", "-s=0", "3"], dbg="sim,led")
        # Queued while the run waits for its front end, so each acts exactly
        # at its time.
        with frontend.client(events=False) as commands:
            commands.turn_on(1)
            commands.turn_on(1)  # already on: nothing happens
            commands.turn_off(1, SECOND)
            commands.turn_off(1, SECOND)  # already off: nothing happens
            commands.turn_on(2, TEN_SECONDS)
            commands.turn_on(1, 2 * SECOND)
        front_end = frontend.client(commands=False)
        self.addCleanup(front_end.close)
        self.assertEqual(front_end.next_event().type, lirra_client.AM_VANTRELINITEVENT)
        events = []
        while not events or events[-1].mote != 2:
            events.append(front_end.next_event())
        self.assertEqual(str(events[0]), "0:0:0.00000000 1 debug LEDS: Red off.")
        self.assertEqual(str(events[-1]), "0:0:10.00000000 2 debug LEDS: Red off.")
        # Node 1 is silent while it is off, from 1 s to 2 s.
        self.assertEqual([e for e in events if SECOND <= e.time < 2 * SECOND], [])
        self.assertIn((2 * SECOND, "LEDS: Red off.\n"),
                      [(e.time, e.fields["debugMessage"]) for e in events])
        result = self.end(running, "^2: LEDS: Red off.$")
        self.assertEqual(result.stdout.count("SIM: Turning on mote 1\n"), 3)
        self.assertEqual(result.stdout.count("SIM: Turning off mote 1\n"), 2)

    def test_commands_for_now_act_in_the_order_they_were_read(self):
        # Both commands of a round land on the current tick, among the node's
        # own events of that tick; the off must still act before the on.
        rounds = 300
        running, front_end = self.start(nodes=1)
        for _ in range(rounds):
            front_end.turn_off(0)
            front_end.turn_on(0)
        frontend.wait_for_output(running, "^SIM: Turning on mote 0$", count=rounds)
        acted = re.findall(r"^SIM: Turning (on|off) mote 0$", running.stdout(), re.MULTILINE)
        self.assertEqual(acted, ["off", "on"] * rounds)
        self.end(running, "^SIM: Turning on mote 0$")

    def test_adc_command_for_a_node_beyond_the_tables_gets_the_models_line(self):
        running, front_end = self.start()
        raw = connect(COMMAND_PORT)
        self.addCleanup(raw.close)
        for mote, port in [(1000, 1), (65535, 255)]:
            with self.subTest(mote=mote):
                raw.sendall(command_bytes(lirra_client.AM_SETADCPORTVALUECOMMAND, mote,
                                          payload=bytes([port, 0, 0x34, 0x12])))
                # Sent to the front end while the command is carried out, and
                # so before the command's acknowledgement.
                event = front_end.next_event()
                self.assertEqual((event.type, event.fields["debugMessage"]),
                                 (lirra_client.AM_DEBUGMSGEVENT,
                                  "GENERIC_ADC_MODEL: trying to set value with invalid "
                                  f"parameters: [moteID = {mote}] [port = {port}]"))
                self.assertEqual(len(raw.recv(1)), 1)
        front_end.turn_on(0)
        result = self.end(running, "^0: LEDS: initialized.$")
        self.assertNotIn("Dropping command type 10", result.stdout)

    def test_refused_commands_and_a_stalled_client_leave_the_others_served(self):
        running, front_end = self.start()
        raw = connect(COMMAND_PORT)
        self.addCleanup(raw.close)
        refused = [
            (command_bytes(lirra_client.AM_TURNONMOTECOMMAND, 1000),
             "SIM: Dropping command type 5 for mote 1000: motes must be below 1000."),
            (command_bytes(lirra_client.AM_RADIOMSGSENDCOMMAND, 65535, payload=bytes(44)),
             "SIM: Dropping command type 7 for mote 65535: motes must be below 1000."),
            (command_bytes(lirra_client.AM_SETLINKPROBCOMMAND, 0, payload=b"\1\0\0\0"),
             "SIM: Ignoring command type 9 for mote 0: payload of 4 bytes, 8 needed."),
            (command_bytes(lirra_client.AM_SETADCPORTVALUECOMMAND, 0, payload=b"\1"),
             "SIM: Ignoring command type 10 for mote 0: payload of 1 bytes, 4 needed."),
        ]
        for data, line in refused:
            with self.subTest(line):
                raw.sendall(data)
                self.assertEqual(len(raw.recv(1)), 1)
                frontend.wait_for_output(running, "^" + line.replace(".", r"\.") + "$")

        # A client that stops in the middle of a command holds the command
        # thread only for a bounded time, and is then dropped.
        stalled = connect(COMMAND_PORT)
        self.addCleanup(stalled.close)
        stalled.sendall(command_bytes(lirra_client.AM_TURNONMOTECOMMAND, 0)[:5])
        frontend.wait_for_output(running, r"^SIM: Reading in GuiMsg header of size 14 with "
                                          r"length 5$")
        began = time.monotonic()
        front_end.turn_on(0)
        self.assertLess(time.monotonic() - began, 10)
        self.assertTrue(frontend.is_closed(stalled, within=10))
        frontend.wait_for_output(
            running, r"^SIM: Client socket \d+ sent no more of its command for 2000 ms\.$")
        # Everything else still works.
        raw.sendall(command_bytes(lirra_client.AM_TURNONMOTECOMMAND, 1))
        self.assertEqual(len(raw.recv(1)), 1)
        events = []
        while not events or events[-1].mote != 1:
            events.append(front_end.next_event())
        self.assertEqual({e.mote for e in events}, {0, 1})
        result = self.end(running, "^1: LEDS: Green off.$")
        self.assertNotIn("Turning on mote 1000", result.stdout)


class TurnedOffWhileSendingTest(LirraTestCase):
    """A node turned off in the middle of what it sends takes its bit off the
    air: the rest of the cell goes on answering node 0."""

    NODES = 5
    OFF = 2  # the node turned off

    def session(self, model, commands=()):
        """The debug events of one whole run, the commands given before it starts."""
        running = self.start_lirra(["-gui", *model, "-b=1", "-t=30", str(self.NODES)],
                                   dbg="sim,packet,temp")
        running.wait_for_line("SIM: Waiting for connection from GUI...\n")
        with frontend.client(events=False) as front_end:
            for command in commands:
                command(front_end)
        events = []
        with frontend.client(commands=False) as front_end:
            try:
                while True:
                    events.append(front_end.next_event())
            except lirra_client.ConnectionEnded:
                pass
        result = running.finish()
        self.assertEqual(result.returncode, 0, result.stderr)
        return [(e.mote, e.time, e.fields["debugMessage"]) for e in events
                if e.type == lirra_client.AM_DEBUGMSGEVENT], result.stdout

    @staticmethod
    def answered(lines):
        """The nodes whose responses node 0 counted."""
        return {int(m.group(1)) for mote, _, line in lines if mote == 0
                for m in [re.match(r"Response from \d+, relay for (\d+)$", line)] if m}

    def test_the_cell_keeps_answering_node_zero(self):
        with open(os.path.join(self.cwd, "cell.nss"), "w") as f:
            # Every ordered pair of the cell, error-free.
            f.write("".join(f"{i}:{j} 0.0\n" for i in range(self.NODES)
                            for j in range(self.NODES) if i != j))
        others = set(range(1, self.NODES)) - {self.OFF}
        for name, model in [("simple", []), ("lossy", ["-rf=cell.nss"])]:
            lines, _ = self.session(model)
            self.assertEqual(self.answered(lines), others | {self.OFF}, name)

            def first(text):
                return next(t for mote, t, line in lines if mote == self.OFF and line == text)
            # When the line is printed, the byte that goes out next is known:
            # the start symbol's first (F0: 1 bits from 100 to 500 ticks
            # later), or the second acknowledgement byte (0x55: a 1 bit from
            # 200 to 300 ticks later).
            cases = [("start of its broadcast", "Transmitting start symbol, byte 1\n", 150),
                     ("its acknowledgement", "Sending ACK, count 1\n", 250)]
            for moment, text, delay in cases:
                with self.subTest(model=name, moment=moment):
                    at = first(text)
                    lines_off, stdout = self.session(
                        model, [lambda fe, at=at: fe.turn_off(self.OFF, at + delay)])
                    # The node's own trace: that line, at the same time, was its last.
                    own = [(t, line) for mote, t, line in lines_off if mote == self.OFF]
                    self.assertEqual(own[-1], (at, text))
                    self.assertIn("SIM: Turning off mote 2\n", stdout)
                    self.assertEqual(self.answered(lines_off), others)


if __name__ == "__main__":
    unittest.main()
