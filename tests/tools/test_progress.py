"""The progress line: on standard error when it is a terminal, never otherwise."""

import os
import pty
import re
import subprocess
import threading
import unittest

from toolrun import BIN, NETNS, TIMEOUT, ToolTestCase, environment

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
        master, slave = pty.openpty()
        proc = subprocess.Popen([*NETNS, BIN, *ARGS], cwd=self.cwd, env=environment(DBG="boot"),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        terminal = bytearray()

        def collect():
            while True:
                try:
                    data = os.read(master, 65536)
                except OSError:  # EIO once the process has gone
                    return
                if not data:
                    return
                terminal.extend(data)

        reader = threading.Thread(target=collect)
        reader.start()
        try:
            stdout, _ = proc.communicate(timeout=TIMEOUT)
        finally:
            if proc.poll() is None:
                proc.kill()
            reader.join(TIMEOUT)
            os.close(master)
        return proc.returncode, stdout.decode(), terminal.decode()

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
