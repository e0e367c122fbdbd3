"""Reference runs: whole-system output for fixed arguments.

Each run's expected standard output is kept without the lines of the front
end's threads, which may come at any point. A run that a reader can follow is
kept whole in reference/<name>.out and checked line by line; a run that is
mostly per-bit and per-tick traces is kept as a fingerprint
(reference/<name>.fingerprint: the sha256 of the whole output, its line
counts by node and by kind and a digest of each kind's lines) beside an
excerpt of the lines worth reading (reference/<name>.excerpt), checked
exactly. A change that alters one must say why the new output is right; to
rewrite the files after such a change, run this module with
LIRRA_UPDATE_REFERENCE=1 (LIRRA_UPDATE_REFERENCE=1 ctest --test-dir build
-R e2e.test_reference_runs) and read the difference in git.
"""

import os
import unittest
from typing import NamedTuple, Optional

import reference_fingerprint as fingerprints
from lirra_run import THREAD_LINES, LirraTestCase

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "reference")
UPDATE = os.environ.get("LIRRA_UPDATE_REFERENCE") == "1"

# Every category but the traces of each radio bit and channel sample, of the
# event queue and of memory (which also prints addresses).
NO_TRACES = "all,-radio,-queue,-simmem"
# Node 1 hears nodes 0 and 2, which do not hear each other.
LINE_OF_THREE = "0:1 0.0\n1:0 0.0\n1:2 0.0\n2:1 0.0\n"
# The session protocol as node 0 sees it: the session's start, each response
# it passes on and its count.
SESSION_STORY = r"^(A new session|Response from|Counter:)"


class Run(NamedTuple):
    name: str
    args: list
    dbg: str
    links: Optional[str] = None  # lossy.nss written into the working directory
    # Kept as a fingerprint, with the lines whose text after the node prefix
    # matches this in the excerpt; None keeps the whole output.
    story: Optional[str] = None


RUNS = [
    # Mostly the timer's re-arming ("Clock initialized ..."): the boots and
    # LEDs are the excerpt.
    Run("five_nodes", ["-t=12", "5"], "boot,led,usr3", story=r"^(BOOT|LEDS):"),
    Run("lossy_partial_boot", ["-r=lossy", "-s=4", "-b=2", "-t=3", "6"], "sim,boot,led,hardware",
        "0:1 0.25\n1:0 0.25\n2:3 0.0\n3:2 1.0\n"),
    Run("all_but_traces", ["-b=1", "-t=2", "3"], NO_TRACES),
    Run("paced", ["-l=1000", "-b=1", "-t=2", "3"], "boot,led,usr3"),
    # The session protocol from node 0's session start until the network is
    # quiet again: at 10.6 s on the line, at 13.2 s in the cell.
    Run("line_of_three", ["-r=lossy", "-b=1", "-t=11", "3"], NO_TRACES, LINE_OF_THREE),
    Run("cell_of_nine", ["-b=1", "-t=14", "9"], NO_TRACES, story=SESSION_STORY),
]


def reference_path(name, suffix):
    return os.path.join(REFERENCE, name + suffix)


def read(path):
    with open(path, newline="") as f:
        return f.read()


def write(path, text):
    with open(path, "w", newline="") as f:
        f.write(text)


class ReferenceRunTest(LirraTestCase):
    def test_reference_runs(self):
        for run in RUNS:
            with self.subTest(name=run.name):
                if run.links is not None:
                    with open(os.path.join(self.cwd, "lossy.nss"), "w") as f:
                        f.write(run.links)
                result = self.run_lirra(run.args, dbg=run.dbg)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                stdout = "".join(line for line in result.stdout.splitlines(keepends=True)
                                 if line not in THREAD_LINES)
                if run.story is None:
                    self.check_whole(run, stdout)
                else:
                    self.check_fingerprint(run, stdout)

    def check_whole(self, run, stdout):
        path = reference_path(run.name, ".out")
        if UPDATE:
            write(path, stdout)
        self.assertSameLines(stdout, read(path))

    def check_fingerprint(self, run, stdout):
        fp_path = reference_path(run.name, ".fingerprint")
        excerpt_path = reference_path(run.name, ".excerpt")
        if UPDATE:
            write(fp_path, fingerprints.format_fingerprint(fingerprints.fingerprint(stdout)))
            excerpt = fingerprints.excerpt(stdout, run.story)
            write(excerpt_path, fingerprints.format_excerpt(excerpt))
        report = fingerprints.differences(stdout,
                                          fingerprints.parse_fingerprint(read(fp_path)),
                                          fingerprints.parse_excerpt(read(excerpt_path)),
                                          run.story)
        if report:
            self.fail(f"{run.name} differs from its fingerprint:\n" + "\n".join(report))

    def assertSameLines(self, actual, expected):
        """Names the first line that differs; a full diff of runs this long
        would take longer to compute than the runs themselves."""
        got = actual.splitlines(keepends=True)
        want = expected.splitlines(keepends=True)
        for number, (g, w) in enumerate(zip(got, want), start=1):
            if g != w:
                self.fail(f"line {number}: got {g!r}, expected {w!r}")
        self.assertEqual(len(got), len(want), "the outputs differ in length")


class FingerprintTest(unittest.TestCase):
    """The fingerprint check against stand-ins for a run's output: a kept
    reference output and copies of it with one change each."""

    STORY = r"^LEDS: \w+ on"

    def setUp(self):
        self.output = read(reference_path("line_of_three", ".out"))
        self.fp = fingerprints.fingerprint(self.output)
        self.excerpt = fingerprints.excerpt(self.output, self.STORY)

    def differences(self, text):
        return fingerprints.differences(text, self.fp, self.excerpt, self.STORY)

    def test_the_same_output_matches_and_survives_its_files(self):
        self.assertEqual(self.differences(self.output), [])
        fp = fingerprints.parse_fingerprint(fingerprints.format_fingerprint(self.fp))
        excerpt = fingerprints.parse_excerpt(fingerprints.format_excerpt(self.excerpt))
        self.assertEqual((fp, excerpt), (self.fp, self.excerpt))
        self.assertEqual(fingerprints.differences(self.output, fp, excerpt, self.STORY), [])

    def test_counts_by_node_and_kind(self):
        fp = fingerprints.fingerprint("SIM: Time for mote 0 initialized to 12.\n"
                                      "0: Set bit 2 of port 52\n"
                                      "1: Set bit 0 of port 52\n"
                                      "\t7e 00 04 7d\n"
                                      "1: Decoded 0xa4aaaa to 0x0 with error -1\n"
                                      "1: CLOCK: event handled for mote 1 at 0:0:1.25000000.")
        self.assertEqual(fp["lines"], 6)
        self.assertEqual(fp["by node"], {"0": 1, "1": 3, "none": 2})
        self.assertEqual(fp["by kind"], {
            fingerprints.MESSAGE_BYTES: 1,
            "CLOCK: event handled for mote # at #:#:#.#.": 1,
            "Decoded # to # with error -#": 1,
            "SIM: Time for mote # initialized to #.": 1,
            "Set bit # of port #": 2,
        })

    def test_one_changed_byte_fails_and_the_counts_say_where(self):
        lines = self.output.splitlines(keepends=True)
        number = next(i for i, line in enumerate(lines)
                      if line.startswith("1: Set bit 6 of port 67"))
        cases = [
            # A byte within a kind: no count changes, the kind's digest does.
            ("digit", lines[number].replace("6 of", "5 of"),
             ["  kind 'Set bit # of port #': 345 as expected, but other lines"]),
            # A byte that changes the line's kind and node.
            ("prefix", "2" + lines[number][1:],
             ["  node '1': 1796, expected 1797 (-1)", "  node '2': 1549, expected 1548 (+1)"]),
            ("kind", lines[number].replace("Set", "Sat"),
             ["  kind 'Sat bit # of port #': 1, expected 0 (+1)",
              "  kind 'Set bit # of port #': 344, expected 345 (-1)"]),
            ("missing newline", lines[number].rstrip("\n"), ["  lines: 5160, expected 5161 (-1)"]),
        ]
        for name, changed, expected in cases:
            with self.subTest(name):
                text = "".join(lines[:number] + [changed] + lines[number + 1:])
                self.assertEqual(len(text.encode()) - len(self.output.encode()),
                                 -1 if name == "missing newline" else 0)
                report = self.differences(text)
                self.assertRegex(report[0], r"^the output's sha256 is [0-9a-f]{64}, expected "
                                 + self.fp["sha256"] + "$")
                for line in expected:
                    self.assertIn(line, report)

    def test_lines_that_change_places_are_reported_as_moved(self):
        lines = self.output.splitlines(keepends=True)
        kept = {number - 1 for number, _ in self.excerpt}
        number = next(i for i, line in enumerate(lines) if {i, i + 1}.isdisjoint(kept)
                      and fingerprints.kind(line) != fingerprints.kind(lines[i + 1]))
        lines[number:number + 2] = [lines[number + 1], lines[number]]
        report = self.differences("".join(lines))
        self.assertEqual(report[1:],
                         ["  every kind's lines are as expected: they come in another order"])

    def test_a_changed_excerpt_line_is_named_with_its_number(self):
        # A LED that goes on is in the excerpt; once it goes off instead, the
        # excerpt's next line, the last, comes where it stood.
        number, line = self.excerpt[-2]
        lines = self.output.splitlines(keepends=True)
        lines[number - 1] = line.replace(" on.", " off.")
        report = self.differences("".join(lines))
        self.assertEqual(report[-1], f"  excerpt: line {self.excerpt[-1][0]} is "
                                     f"{self.excerpt[-1][1]!r}, expected line {number} {line!r}")


if __name__ == "__main__":
    unittest.main()
