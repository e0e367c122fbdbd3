"""A second simulator on the same ports waits, retrying every ten seconds."""

import signal
import unittest

import frontend
from lirra_run import LirraTestCase

RETRY_LINES = ["SIM: Could not bind server socket to port 10584: Address already in use\n",
               "SIM: Perhaps another copy of VANTREL is already running?\n",
               "SIM: Will retry in 10 seconds.\n"]


class BusyPortTest(LirraTestCase):
    def test_second_simulator_waits_until_the_first_ends(self):
        first = self.start_lirra(["-s=0", "1"], dbg="sim")
        first.wait_for_line("SIM: Created server socket listening on port 10585.\n")
        second = self.start_lirra(["-s=0", "1"], dbg="sim")
        for line in RETRY_LINES:
            second.wait_for_line(line, count=2)  # the first try and one retry
        self.assertNotIn("SIM: Created server socket", second.stdout())

        first.send(signal.SIGINT)
        self.assertEndsWithSigint(first.finish())
        second.wait_for_line("SIM: Created server socket listening on port 10585.\n")
        second.send(signal.SIGINT)
        result = second.finish()
        self.assertEndsWithSigint(result)
        self.assertNotIn(frontend.TSAN_REPORT, result.stderr)
        lines = result.stdout.splitlines(keepends=True)
        tries = lines.count(RETRY_LINES[0])
        self.assertGreaterEqual(tries, 2)
        self.assertEqual(lines[1:1 + 3 * tries], RETRY_LINES * tries)


if __name__ == "__main__":
    unittest.main()
