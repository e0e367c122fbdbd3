"""-fast: events of one tick in the order they were scheduled. Runs stay
repeatable, and the session protocol reaches the result of a normal run."""

import os
import re
import subprocess
import unittest

import lirra_run
from lirra_run import LirraTestCase

LINE_OF_THREE = "0:1 0.0\n1:0 0.0\n1:2 0.0\n2:1 0.0\n"
COUNTER = re.compile(r"^0: Counter: Value is (\d+)$", re.M)


class FastModeTest(LirraTestCase):
    def run_ok(self, args, dbg):
        result = self.run_lirra(args, dbg=dbg)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        return result.stdout

    def test_same_arguments_same_bytes(self):
        # name, arguments, categories; the cell of 100 handles the bit clocks
        # of up to 99 receivers of one sender as one group
        cases = [
            ("cell of nine", ["-fast", "-b=1", "-t=14", "9"], "boot,led,usr3,hardware,temp,am"),
            ("cell of 100", ["-fast", "-t=30", "100"], "temp,led,am"),
        ]
        for name, args, dbg in cases:
            with self.subTest(name=name):
                first = self.run_ok(args, dbg)
                self.assertGreater(len(first.splitlines()), 1000)
                self.assertEqual(self.run_ok(args, dbg), first)

    def run_without_lines(self, args, dbg, own):
        """The run's standard output without the lines that match `own`,
        read as it comes (the per-bit categories print hundreds of MB)."""
        own = re.compile(own)
        kept = []
        with lirra_run._port_lock():
            with subprocess.Popen([lirra_run.BIN, *args], cwd=self.cwd,
                                  env=lirra_run._environment(dbg), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as proc:
                kept = [line for line in proc.stdout if not own.match(line)]
        self.assertEqual(proc.returncode, 0)
        return b"".join(kept).decode()

    def test_bits_taken_in_step_as_their_handlers_take_them(self):
        # Without a category that prints per bit (radio) or per event
        # (queue), the bits of a group of bit clocks in step are taken in one
        # pass and only byte boundaries run the handler; with one, every bit
        # runs it. Apart from that category's own lines the bytes are the same.
        args, dbg = ["-fast", "-b=1", "-t=10.5", "5"], "crc,led,am"
        stepped = self.run_ok(args, dbg)
        self.assertGreater(stepped.count("Passed CRC"), 50)
        cases = [
            ("radio", rb"\d+: (RADIO|RFM): "),
            ("queue", rb"\d+: (Popping event for mote|Setting KES_LOCAL_ADDRESS)"),
        ]
        for category, own in cases:
            with self.subTest(category=category):
                self.assertEqual(self.run_without_lines(args, f"{dbg},{category}", own), stepped)

    def test_protocol_result_equals_the_normal_run(self):
        with open(os.path.join(self.cwd, "line.nss"), "w") as f:
            f.write(LINE_OF_THREE)
        # name, arguments, node 0's final count
        cases = [
            ("cell of nine", ["-b=1", "-t=20", "9"], 8),
            ("line of three", ["-rf=line.nss", "-b=1", "-t=20", "3"], 2),
            ("cell of 30", ["-t=40", "30"], 29),
            ("cell of 100", ["-t=30", "100"], 99),
        ]
        for name, args, count in cases:
            with self.subTest(name=name):
                normal = self.run_ok(args, "temp,led")
                fast = self.run_ok(["-fast"] + args, "temp,led")
                self.assertEqual(int(COUNTER.findall(normal)[-1]), count)
                self.assertEqual(int(COUNTER.findall(fast)[-1]), count)
                # Boots and LED lines of the start-up do not depend on the order
                # of same-tick radio events; the runs differ, if at all, later.
                self.assertEqual(fast.splitlines()[-1], normal.splitlines()[-1])

    def test_every_kind_of_line_is_kept(self):
        args, dbg = ["-b=1", "-t=12", "4"], "all,-simmem,-queue"
        def kinds(out):
            return {re.sub(r"\d+", "N", line) for line in out.splitlines()}
        normal, fast = self.run_ok(args, dbg), self.run_ok(["-fast"] + args, dbg)
        self.assertEqual(kinds(fast), kinds(normal))


if __name__ == "__main__":
    unittest.main()
