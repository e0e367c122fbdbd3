"""Ending a run with Ctrl-C, and runs without a time limit."""

import re
import signal
import unittest

from lirra_run import SIGINT_LINE, LirraTestCase, boot_ticks, time_text


class SigintTest(LirraTestCase):
    def test_ctrl_c_ends_the_run(self):
        running = self.start_lirra(["5"], dbg="")
        running.wait_for_sigint_handler()
        running.send(signal.SIGINT)
        result = running.finish()
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertRegex(result.stdout, re.compile(r"\A" + SIGINT_LINE + r"\Z"))

    def test_zero_or_negative_limit_means_none(self):
        ticks = boot_ticks(5)
        first = min(range(5), key=lambda i: ticks[i])
        first_boot = f"{first}: BOOT: Mote booting at time {time_text(ticks[first])}.\n"
        for limit in ["-t=0", "-t=-1"]:
            with self.subTest(limit=limit):
                running = self.start_lirra([limit, "5"], dbg="boot")
                running.wait_for_line(first_boot)
                running.send(signal.SIGINT)
                result = running.finish()
                self.assertEndsWithSigint(result)
                self.assertNotIn("completed", result.stdout)
                self.assertEqual(result.stderr, "")


if __name__ == "__main__":
    unittest.main()
