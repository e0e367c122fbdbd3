"""The generator is never seeded: the same command line gives the same run."""

import re
import unittest

from lirra_run import LirraTestCase


class DeterminismTest(LirraTestCase):
    def test_identical_runs(self):
        # Categories that print addresses (simmem) are left out.
        args, dbg = ["-b=1", "-t=13", "4"], "boot,led,usr3,hardware"
        first = self.run_lirra(args, dbg=dbg)
        self.assertEqual((first.returncode, first.stderr), (0, ""))
        lines = first.stdout.splitlines(keepends=True)
        self.assertGreater(len(lines), 40)
        self.assertEqual(lines[-1], "Simulation of 4 motes completed.\n")
        second = self.run_lirra(args, dbg=dbg)
        if second != first:
            ours, theirs = first.stdout.splitlines(), second.stdout.splitlines()
            line = next((i for i, pair in enumerate(zip(ours, theirs)) if pair[0] != pair[1]),
                        min(len(ours), len(theirs)))
            self.fail(f"second run (exit {second.returncode}, stderr {second.stderr!r}) differs "
                      f"at line {line + 1}: {ours[line:line + 1]} vs {theirs[line:line + 1]}")

    def test_every_line_at_the_same_place_with_dbg_unset(self):
        # Everything is printed, the front end's threads' start-up lines and
        # the memory traces included; only the addresses may differ.
        def masked(result):
            self.assertEqual((result.returncode, result.stderr), (0, ""))
            return re.sub(r"0x[0-9a-f]+", "0x?", result.stdout)

        first = masked(self.run_lirra(["-t=2", "5"], dbg=None))
        self.assertTrue("SIM: Created server socket listening on port 10585.\n"
                        "SIM: clientAcceptThread running.\n"
                        "SIM: commandReadThread running.\n" in first,
                        "the front end's threads' lines are not where start-up opens the ports")
        for run in range(2, 7):
            with self.subTest(run=run):
                self.assertTrue(masked(self.run_lirra(["-t=2", "5"], dbg=None)) == first,
                                "the output differs from the first run's")


if __name__ == "__main__":
    unittest.main()
