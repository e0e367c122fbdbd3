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

# name, arguments, DBG, lossy.nss written into the working directory (or None)
RUNS = [
    ("five_nodes", ["-t=12", "5"], "boot,led,usr3", None),
    ("lossy_partial_boot", ["-r=lossy", "-s=4", "-b=2", "-t=3", "6"],
     "sim,boot,led,hardware", "0:1 0.25\n1:0 0.25\n2:3 0.0\n3:2 1.0\n"),
    ("everything_but_addresses", ["-b=1", "-t=2", "3"], "all,-simmem", None),
    ("paced", ["-l=1000", "-b=1", "-t=2", "3"], "boot,led,usr3", None),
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
                self.assertEqual(stdout.splitlines(keepends=True),
                                 expected.splitlines(keepends=True))


if __name__ == "__main__":
    unittest.main()
