"""Reference runs: whole-system output for fixed arguments, line by line.

Each run's expected standard output is kept in reference/<name>.out, without
the lines of the front end's threads, which may come at any point. A change
that alters one must say why the new output is right; to rewrite the files
after such a change, run this module with LIRRA_UPDATE_REFERENCE=1.
"""

import os
import unittest

from lirra_run import THREAD_LINES, LirraTestCase

HERE = os.path.dirname(os.path.abspath(__file__))
UPDATE = os.environ.get("LIRRA_UPDATE_REFERENCE") == "1"

# Every category but the traces of each radio bit and channel sample, of the
# event queue and of memory (which also prints addresses).
NO_TRACES = "all,-radio,-queue,-simmem"
# Node 1 hears nodes 0 and 2, which do not hear each other.
LINE_OF_THREE = "0:1 0.0\n1:0 0.0\n1:2 0.0\n2:1 0.0\n"

# name, arguments, DBG, lossy.nss written into the working directory (or None)
RUNS = [
    ("five_nodes", ["-t=12", "5"], "boot,led,usr3", None),
    ("lossy_partial_boot", ["-r=lossy", "-s=4", "-b=2", "-t=3", "6"],
     "sim,boot,led,hardware", "0:1 0.25\n1:0 0.25\n2:3 0.0\n3:2 1.0\n"),
    ("all_but_traces", ["-b=1", "-t=2", "3"], NO_TRACES, None),
    ("paced", ["-l=1000", "-b=1", "-t=2", "3"], "boot,led,usr3", None),
    # The session protocol from node 0's session start until the network is
    # quiet again: at 10.6 s on the line, at 13.2 s in the cell.
    ("line_of_three", ["-r=lossy", "-b=1", "-t=11", "3"], NO_TRACES, LINE_OF_THREE),
    ("cell_of_nine", ["-b=1", "-t=14", "9"], NO_TRACES, None),
]


class ReferenceRunTest(LirraTestCase):
    def test_reference_runs(self):
        for name, args, dbg, links in RUNS:
            with self.subTest(name=name):
                if links is not None:
                    with open(os.path.join(self.cwd, "lossy.nss"), "w") as f:
                        f.write(links)
                result = self.run_lirra(args, dbg=dbg)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                stdout = "".join(line for line in result.stdout.splitlines(keepends=True)
                                 if line not in THREAD_LINES)
                path = os.path.join(HERE, "reference", name + ".out")
                if UPDATE:
                    with open(path, "w") as f:
                        f.write(stdout)
                with open(path) as f:
                    expected = f.read()
                self.assertSameLines(stdout, expected)

    def assertSameLines(self, actual, expected):
        """Names the first line that differs; a full diff of runs this long
        would take longer to compute than the runs themselves."""
        got = actual.splitlines(keepends=True)
        want = expected.splitlines(keepends=True)
        for number, (g, w) in enumerate(zip(got, want), start=1):
            if g != w:
                self.fail(f"line {number}: got {g!r}, expected {w!r}")
        self.assertEqual(len(got), len(want), "the outputs differ in length")


if __name__ == "__main__":
    unittest.main()
