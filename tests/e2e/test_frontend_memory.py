"""Events dropped because their node is off are released: memory stays flat
however often a front end switches a node off and on. Commands queued for
later hold only what they are carried out with, whatever payload they came
with."""

import os
import signal
import unittest

import frontend
from frontend import COMMAND_PORT, EVENT_PORT, command_bytes, lirra_client

from lirra_run import LirraTestCase

CYCLE = 8000  # ticks, 2 ms: on, and off half-way
CHUNK = 1000  # cycles queued at a time
CHUNKS = 10
PADDED_COMMANDS = 2000  # with a payload of 65535 bytes each


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))


@unittest.skipIf(os.environ.get("LIRRA_SANITIZE"),
                 "a sanitizer's allocator keeps freed memory back on purpose")
class DroppedEventTest(LirraTestCase):
    def test_memory_stays_flat_over_ten_thousand_off_on_cycles(self):
        running = self.start_lirra(["-gui", "-s=0", "1"], dbg="led")
        commands = frontend.connect(COMMAND_PORT)
        self.addCleanup(commands.close)
        events = frontend.connect(EVENT_PORT)
        self.addCleanup(events.close)

        def queue_chunk(first):
            start = lirra_client.TICKS_PER_SECOND + first * CYCLE
            data = b"".join(command_bytes(lirra_client.AM_TURNONMOTECOMMAND, 0, start + i * CYCLE)
                            + command_bytes(lirra_client.AM_TURNOFFMOTECOMMAND, 0,
                                            start + i * CYCLE + CYCLE // 2)
                            for i in range(CHUNK))
            commands.sendall(data)
            frontend.recv_exactly(commands, 2 * CHUNK)  # every one acknowledged

        # The run stalls on an event until it is acknowledged: each chunk is
        # queued while the run waits at the last start of the one before.
        resident = []
        queue_chunk(0)
        for chunk in range(1, CHUNKS + 1):
            last_start = lirra_client.TICKS_PER_SECOND + (chunk * CHUNK - 1) * CYCLE
            while True:
                header, _ = lirra_client.read_message(events)
                if header.time >= last_start:
                    break
                events.sendall(b"\0")
            resident.append(resident_kb(running.proc.pid))
            if chunk < CHUNKS:
                queue_chunk(chunk * CHUNK)
            events.sendall(b"\0")
        # After the first two chunks, the heap has its working size.
        self.assertLess(resident[-1] - resident[1], 256, resident)
        events.close()
        running.send(signal.SIGINT)
        self.assertEndsWithSigint(running.finish())


@unittest.skipIf(os.environ.get("LIRRA_SANITIZE"),
                 "a sanitizer's allocator keeps freed memory back on purpose")
class QueuedCommandTest(LirraTestCase):
    def test_commands_queued_far_ahead_do_not_keep_their_payloads(self):
        # The run waits for its front end: every command stays queued.
        running = self.start_lirra(["-gui", "-s=0", "1"], dbg="")
        commands = frontend.connect(COMMAND_PORT)
        self.addCleanup(commands.close)
        far = 1000 * lirra_client.TICKS_PER_SECOND
        padding = bytes(65535)
        on = command_bytes(lirra_client.AM_TURNONMOTECOMMAND, 0, far, padding)
        radio = command_bytes(lirra_client.AM_RADIOMSGSENDCOMMAND, 0, far, padding)
        commands.sendall(on)
        frontend.recv_exactly(commands, 1)
        before = resident_kb(running.proc.pid)
        for _ in range(PADDED_COMMANDS // 2):
            commands.sendall(on + radio)
        frontend.recv_exactly(commands, PADDED_COMMANDS)  # all queued
        grown = resident_kb(running.proc.pid) - before
        # 128 MiB of payloads; the commands themselves take well under a
        # hundred bytes each.
        self.assertLess(grown, 4096, f"{grown} kB more for {PADDED_COMMANDS} commands")
        running.send(signal.SIGINT)
        self.assertEndsWithSigint(running.finish())


if __name__ == "__main__":
    unittest.main()
