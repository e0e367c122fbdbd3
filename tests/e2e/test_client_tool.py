"""The command-line client against a running simulation."""

import os
import signal
import subprocess
import sys
import unittest

import frontend
from lirra_run import WAIT_TIMEOUT, LirraTestCase

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "client",
                    "lirra_client.py")


def tool(*args, **popen):
    return subprocess.Popen([sys.executable, TOOL, *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, **popen)


class ClientToolTest(LirraTestCase):
    def test_watch_wait_and_commands(self):
        running = self.start_lirra(["-gui", "-s=0", "2"], dbg="sim,boot,led")
        running.wait_for_line("SIM: Waiting for connection from GUI...\n")
        watch = tool("watch", "--count", "5")
        self.addCleanup(watch.kill)
        frontend.wait_for_output(running, r"^SIM: Got client connection fd \d+$")
        wait = tool("wait", r"Yellow o[nf]+\.$")
        self.addCleanup(wait.kill)
        frontend.wait_for_sockets(running, 4)  # two listening, two event clients

        on = tool("on", "1", "--at", "2.5")
        self.assertEqual(on.communicate(timeout=WAIT_TIMEOUT), ("", ""))
        self.assertEqual(on.returncode, 0)
        out, err = wait.communicate(timeout=WAIT_TIMEOUT)
        self.assertEqual((wait.returncode, out, err),
                         (0, "0:0:2.50000000 1 debug LEDS: Yellow off.\n", ""))
        out, err = watch.communicate(timeout=WAIT_TIMEOUT)
        self.assertEqual(watch.returncode, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[0], "0:0:0.00000000 65535 init numMotes=2")
        self.assertEqual(lines[1:], ["0:0:2.50000000 1 debug LEDS: initialized.",
                                     "0:0:2.50000000 1 debug LEDS: Red off.",
                                     "0:0:2.50000000 1 debug LEDS: Yellow off.",
                                     "0:0:2.50000000 1 debug LEDS: Green off."])
        frontend.wait_for_output(running, "^1: LEDS: Green off.$")
        running.send(signal.SIGINT)
        self.assertEndsWithSigint(running.finish())

    def test_errors_are_one_line(self):
        cases = [(["--timeout", "0.2", "on", "1"], "lirra_client.py: cannot connect to 127.0.0.1:10584: "
                               "Connection refused\n"),
                 (["uart", "1", "--data", "0g"],
                  "lirra_client.py: --data must be hex digits, two a byte: '0g'\n")]
        for args, line in cases:
            with self.subTest(args=args):
                run = tool(*args)
                self.assertEqual(run.communicate(timeout=WAIT_TIMEOUT), ("", line))
                self.assertEqual(run.returncode, 2)


if __name__ == "__main__":
    unittest.main()
