"""Messages through the front end: injected into a node by radio or UART, and
reported when a node sends them; a link's probability changed on the way."""

import os
import re
import struct
import unittest

import frontend
from frontend import lirra_client
from lirra_run import LirraTestCase

KesMsg = lirra_client.KesMsg
AM_INTMSG = 4
UART_ADDR = 0x7E


def int_msg(val, src, addr=0xFFFF, group=0):
    return KesMsg(addr=addr, type=AM_INTMSG, group=group, length=4,
                  data=struct.pack("<HH", val, src))


def int_of(msg):
    return struct.unpack_from("<HH", msg.data)


class MessageTest(LirraTestCase):
    def start(self, args, dbg):
        running = self.start_lirra(["-gui", "-s=0", *args], dbg=dbg)
        front_end = frontend.client()
        self.addCleanup(front_end.close)
        self.assertEqual(front_end.next_event().type, lirra_client.AM_VANTRELINITEVENT)
        return running, front_end

    def sent(self, front_end, kind, mote):
        """The next message of `kind` that node `mote` sends."""
        while True:
            event = front_end.next_event()
            if event.type == kind and event.mote == mote:
                return event

    def test_injected_messages_reach_the_application(self):
        running, front_end = self.start(["4"], dbg="sim")
        front_end.turn_on(3)
        # A session number by radio: node 3 joins the session and passes it on.
        front_end.inject_radio(3, int_msg(2, 5, group=17))
        event = self.sent(front_end, lirra_client.AM_RADIOMSGSENTEVENT, 3)
        msg = event.fields["message"]
        self.assertEqual((msg.addr, msg.type, msg.group, msg.crc), (0xFFFF, AM_INTMSG, 125, 1))
        self.assertEqual(int_of(msg), (2, 3))
        # A newer one over the UART from the host: node 3 answers the host
        # over the UART with its response number, 4 + 2 * 3 + 1.
        front_end.inject_uart(3, int_msg(4, UART_ADDR))
        event = self.sent(front_end, lirra_client.AM_UARTMSGSENTEVENT, 3)
        msg = event.fields["message"]
        self.assertEqual((msg.addr, msg.type, msg.crc), (UART_ADDR, AM_INTMSG, 1))
        self.assertEqual(int_of(msg), (11, 3))
        result = self.end(running)
        self.assertIn("SIM: Enqueueing radio message for mote 3 (payloadlen 44)\n", result.stdout)
        self.assertIn("SIM: Enqueueing UART message for mote 3 (payloadlen 44)\n", result.stdout)

    def test_messages_for_a_node_that_is_off_are_dropped(self):
        running = self.start_lirra(["-gui", "-s=0", "4"], dbg="sim,am,temp")
        running.wait_for_line("SIM: Waiting for connection from GUI...\n")
        # Node 1 turned off again, node 2 never on, node 5 beyond the count;
        # node 3, on, then hears from the host and answers it.
        with frontend.client(events=False) as commands:
            commands.turn_on(1)
            commands.turn_off(1)
            for mote in (1, 2, 5):
                commands.inject_radio(mote, int_msg(2, 0))
                commands.inject_uart(mote, int_msg(4, UART_ADDR))
            commands.turn_on(3)
            commands.inject_uart(3, int_msg(4, UART_ADDR))
        front_end = frontend.client(commands=False)
        self.addCleanup(front_end.close)
        self.assertEqual(front_end.next_event().type, lirra_client.AM_VANTRELINITEVENT)
        # Commands act in the order they were read: once node 3 has answered,
        # all the others have been carried out.
        self.sent(front_end, lirra_client.AM_UARTMSGSENTEVENT, 3)
        stdout = self.end(running).stdout
        dropped = [line for line in stdout.splitlines() if " dropped: " in line]
        self.assertEqual(dropped, [f"SIM: {kind} message for mote {mote} dropped: the mote is off."
                                   for mote in (1, 2, 5) for kind in ("Radio", "UART")])
        # None of their code ran: no line of theirs after node 1 was turned off.
        after_off = stdout.split("SIM: Turning off mote 1\n", 1)[1]
        self.assertEqual(re.findall(r"(?m)^[125]: .*$", after_off), [])
        self.assertNotRegex(stdout, r"Enqueueing (radio|UART) message for mote [125] ")
        self.assertIn("SIM: Enqueueing UART message for mote 3 (payloadlen 44)\n", stdout)

    def test_link_probability_decides_who_hears_whom(self):
        with open(os.path.join(self.cwd, "lossy.nss"), "w") as f:
            f.write("0:1 1.0\n1:0 0.0\n")  # every bit from 0 to 1 inverted
        running = self.start_lirra(["-gui", "-s=0", "-r=lossy", "2"], dbg="sim,am")
        running.wait_for_line("SIM: Waiting for connection from GUI...\n")
        # Given while the run waits for its front end, so that they all act
        # at time 0 in this order, and node 0 has the session before it
        # sends anything of its own.
        with frontend.client(events=False) as commands:
            commands.turn_on(0)
            commands.turn_on(1)
            commands.inject_radio(0, int_msg(2, 5))
        front_end = frontend.client()
        self.addCleanup(front_end.close)
        self.assertEqual(front_end.next_event().type, lirra_client.AM_VANTRELINITEVENT)
        self.sent(front_end, lirra_client.AM_RADIOMSGSENTEVENT, 0)
        self.sent(front_end, lirra_client.AM_RADIOMSGSENTEVENT, 0)
        heard = [line for line in running.stdout().splitlines() if line.startswith("1: AM_address")]
        self.assertEqual(heard, [])
        since = front_end.received  # the line may come before wait_for is called
        front_end.set_link_prob(0, 1, 0.0)
        front_end.wait_for(r"^AM_address = ffff, 4", timeout=30, since=since)  # 1 hears 0 now
        self.end(running)


if __name__ == "__main__":
    unittest.main()
