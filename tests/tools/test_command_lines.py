"""Every tool has --help, and bad input gives one clear line and a non-zero
status, never a traceback."""

import json
import os
import unittest

from toolrun import BIN, TOOLS, ToolTestCase, run, tool

PYTHON_TOOLS = ("record.py", "replay.py", "sweep.py", "plot_recording.py", "lirra_pcap.py")
HEADER = json.dumps({"recording": "lirra", "version": 1})


class CommandLineTest(ToolTestCase):
    def setUp(self):
        super().setUp()
        files = {
            "results.csv": "seed,nodes\n1,2\n",
            "no_args.jsonl": HEADER + "\n",
            "bad_after.jsonl": json.dumps({"recording": "lirra", "version": 1, "args": ["2"]})
            + '\n{"kind":"command","time":0,"node":0,"command":"on","after":3}\n',
            "script.txt": "at 1 on 0\nat 2 blink 1\n",
            "far.txt": "on 7\n",
            "prob.txt": "link 0 1 1.5\n",
            "data.txt": "radio 0 1 4 " + "00" * 30 + "\n",
        }
        for name, text in files.items():
            with open(self.path(name), "w") as f:
                f.write(text)

    def test_help(self):
        for name in PYTHON_TOOLS:
            with self.subTest(tool=name):
                done = run([*tool(name), "--help"], self.cwd)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertTrue(done.stdout.startswith("usage: "), done.stdout)
        done = run([os.path.join(TOOLS, "setup"), "--help"], self.cwd)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertIn("tools/packages.txt", done.stdout)

    def test_bad_input(self):
        self.need_bin()
        lirra = ["--lirra", BIN]
        cases = [
            # tool, arguments, status, the line's text after "<tool>: "
            ("sweep.py", ["run", "--nodes", "2", "-o", "x.csv", "--bogus"], 2,
             "unrecognized arguments: --bogus (see --help)"),
            ("sweep.py", ["size", "--nodes", "5-2"], 2, "--nodes: the range 5-2 runs backwards"),
            ("sweep.py", ["size", "--nodes", "2", "--seeds", "a"], 2,
             "--seeds: 'a' is not a number or a range like 1-5"),
            ("sweep.py", ["size", "--nodes", "1001"], 2, "--nodes: 1001 is outside 1 to 1000"),
            ("sweep.py", ["size", "--nodes", "2", "--connectivity", "gone.nss"], 2,
             "--connectivity: gone.nss: no such file"),
            ("sweep.py", ["size", "--nodes", "2", "--arg=-t=5"], 2,
             "--arg -t=5: give the time and connectivity through the grid, and only options "
             "(without blanks)"),
            ("sweep.py", ["one", "--nodes", "2,3", "--index", "2", *lirra], 2,
             "--index 2: the grid has runs 0 to 1"),
            ("sweep.py", ["run", "--nodes", "2", "-o", "results.csv", *lirra], 2,
             "results.csv: not a results file of this tool (its first line differs)"),
            ("sweep.py", ["run", "--nodes", "2", "-o", "x.csv", "--lirra", "nowhere"], 2,
             "nowhere: no lirra executable there (build it, or give --lirra)"),
            ("sweep.py", ["plot", "missing.csv", "-o", "x.png"], 2,
             "missing.csv: No such file or directory"),
            ("record.py", ["-o", "r.jsonl", *lirra], 2,
             "give the simulator's options and node count after --, e.g. -- -t=30 5"),
            ("record.py", ["-o", "r.jsonl", *lirra, "--", "-gui", "3"], 2,
             "-gui is added by the recorder; leave it out"),
            ("record.py", ["-o", "r.jsonl", "--script", "script.txt", *lirra, "--", "3"], 2,
             "script.txt:2: unknown command 'blink' (known: on, off, radio, uart, link, adc)"),
            ("record.py", ["-o", "r.jsonl", "--script", "far.txt", *lirra, "--", "3"], 2,
             "far.txt:1: node 7 is outside 0 to 2"),
            ("record.py", ["-o", "r.jsonl", "--script", "prob.txt", *lirra, "--", "3"], 2,
             "prob.txt:1: probability '1.5' is not from 0 to 1"),
            ("record.py", ["-o", "r.jsonl", "--script", "data.txt", *lirra, "--", "3"], 2,
             "data.txt:1: data of 30 bytes: a message holds at most 29"),
            ("record.py", ["-o", "r.jsonl", "--script", "none.txt", *lirra, "--", "3"], 2,
             "none.txt: No such file or directory"),
            ("replay.py", ["missing.jsonl", *lirra], 2, "missing.jsonl: No such file or directory"),
            ("replay.py", ["results.csv", *lirra], 2, "results.csv:1: not JSON (Expecting value)"),
            ("replay.py", ["no_args.jsonl", *lirra], 2,
             'no_args.jsonl:1: the header holds no simulator options ("args"); was it written '
             'by record.py?'),
            ("replay.py", ["bad_after.jsonl", *lirra, "--no-netns"], 2,
             "a command after event 3, but the recording has 0 events"),
        ]
        for name, args, status, message in cases:
            with self.subTest(tool=name, args=args):
                done = run([*tool(name), *args], self.cwd)
                prog = name.removesuffix(".py")
                self.assertEqual((done.returncode, done.stderr), (status, f"{prog}: {message}\n"))


if __name__ == "__main__":
    unittest.main()
