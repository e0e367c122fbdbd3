"""The session protocol run by the whole application: who answers, who counts
whom, and what node 0's LEDs show at the end."""

import os
import re
import unittest

from lirra_run import LirraTestCase

# Node 1 hears nodes 0 and 2, which do not hear each other.
LINE_OF_THREE = "0:1 0.0\n1:0 0.0\n1:2 0.0\n2:1 0.0\n"
LED_LINE = re.compile(r"^(\d+): LEDS: (Red|Green|Yellow) (on|off)\.$")
BITS = {"Red": 1, "Green": 2, "Yellow": 4}


def protocol_lines(stdout):
    return [line for line in stdout.splitlines()
            if "Response from" in line or "Counter:" in line or "new session" in line]


def final_leds(stdout, node):
    """The LEDs that are on at the end, as bits: red 1, green 2, yellow 4."""
    leds = 0
    for line in stdout.splitlines():
        m = LED_LINE.match(line)
        if m and int(m.group(1)) == node:
            bit = BITS[m.group(2)]
            leds = leds | bit if m.group(3) == "on" else leds & ~bit
    return leds


class SessionTest(LirraTestCase):
    def test_line_of_three(self):
        with open(os.path.join(self.cwd, "lossy.nss"), "w") as f:
            f.write(LINE_OF_THREE)
        result = self.run_lirra(["-r=lossy", "-b=1", "-t=20", "3"], dbg="temp,led")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(protocol_lines(result.stdout), [
            "0: A new session started. The sequence # is 2",
            "0: Response from 1, relay for 1",
            "0: Counter: Value is 1",
            "1: Response from 2, relay for 2",
            "1: Counter: Value is 1",
            "0: Response from 1, relay for 2",
            "0: Counter: Value is 2",
        ])
        self.assertEqual(final_leds(result.stdout, 0), 2)  # green only

    def test_node_zero_counts_a_whole_cell(self):
        for nodes in (5, 9):
            with self.subTest(nodes=nodes):
                result = self.run_lirra(["-b=1", "-t=20", str(nodes)], dbg="temp,led")
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                lines = protocol_lines(result.stdout)
                # In one cell every node hears node 0 first and answers it.
                self.assertEqual([l for l in lines if l.startswith("0: Counter")],
                                 [f"0: Counter: Value is {n}" for n in range(1, nodes)])
                origins = sorted(int(l.rsplit(" ", 1)[1]) for l in lines
                                 if l.startswith("0: Response from"))
                self.assertEqual(origins, list(range(1, nodes)))
                self.assertEqual([l for l in lines if not l.startswith("0: ")], [])
                self.assertEqual(final_leds(result.stdout, 0), (nodes - 1) % 8)


if __name__ == "__main__":
    unittest.main()
