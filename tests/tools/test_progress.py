"""The progress line: on standard error when it is a terminal, never otherwise."""

import re
import unittest

from toolrun import BIN, NETNS, ToolTestCase, environment, run_with_terminal

# Paced at real time with boots spread over two seconds, the run lasts long
# enough for several refreshes, whatever else the nodes do.
ARGS = ["-l=1", "-b=2", "-t=3", "20"]
LINE = re.compile(r"\rsim \d+:\d+:\d+\.\d{8} +\d+\.\d% of -t  [\d.]+( [kM])? sim s/s  "
                  r"[\d.]+( [kM])? events/s\x1b\[K\r")
ERASE = "\r\x1b[K"


class ProgressTest(ToolTestCase):
    def run_with_terminal(self):
        """Runs lirra with standard error on a pseudo-terminal."""
        self.need_bin()
        return run_with_terminal([*NETNS, BIN, *ARGS], self.cwd, environment(DBG="boot"))

    def test_shown_on_a_terminal_and_cleared_at_the_end(self):
        status, stdout, terminal = self.run_with_terminal()
        self.assertEqual(status, 0, terminal)
        lines = LINE.findall(terminal)
        drawn = LINE.sub("", terminal)
        self.assertGreaterEqual(terminal.count("events/s"), 2, repr(terminal))
        self.assertEqual(len(lines), terminal.count("events/s"), repr(terminal))
        # Nothing but progress lines and the final erase reach the terminal.
        self.assertEqual(drawn, ERASE, repr(terminal))
        self.assertTrue(terminal.endswith(ERASE))
        # Standard output is what a run without a terminal prints.
        plain = self.lirra(ARGS, DBG="boot")
        self.assertEqual(stdout, plain.stdout)

    def test_absent_when_standard_error_is_not_a_terminal(self):
        result = self.lirra(ARGS, DBG="boot")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertTrue(result.stdout.endswith("Simulation of 20 motes completed.\n"))


if __name__ == "__main__":
    unittest.main()
