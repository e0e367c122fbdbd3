"""Every tool has --help, and a bad value gives one line, "<tool>: <what is
wrong>", status 2, and writes nothing: no file made, none changed."""

import json
import os
import unittest

from toolrun import BIN, TOOLS, ToolTestCase, run, tool

PYTHON_TOOLS = ("record.py", "replay.py", "sweep.py", "plot_recording.py", "lirra_pcap.py",
                "topology.py")
HEADER = {"recording": "lirra", "version": 2}


def recording_with(*entries, args=("3",)):
    """A recording's text: a header with the run's options, the entries."""
    lines = [{**HEADER, "args": list(args)},
             {"kind": "init", "time": 0, "node": 0xFFFF, "numMotes": 3}, *entries]
    return "".join(json.dumps(line) + "\n" for line in lines)


def command(name, **fields):
    return {"kind": "command", "time": 0, "node": 0, "command": name, "after": 1, **fields}


FILES = {
    "results.csv": "seed,nodes\n1,2\n",
    "no_args.jsonl": json.dumps(HEADER) + "\n",
    "bad_after.jsonl": recording_with(command("on", after=3)),
    "far_node.jsonl": recording_with(command("on", node=70000)),
    "past_count.jsonl": recording_with(command("off", node=5)),
    "receiver.jsonl": recording_with(command("link", receiver=1000, scaledProb=0)),
    "prob.jsonl": recording_with(command("link", receiver=1, scaledProb=50000)),
    "port.jsonl": recording_with(command("adc", port=300, value=1)),
    "value.jsonl": recording_with(command("adc", port=1, value=70000)),
    "when.jsonl": recording_with(command("on", time=-1)),
    "script.txt": "at 1 on 0\nat 2 blink 1\n",
    "far.txt": "on 7\n",
    "prob.txt": "link 0 1 1.5\n",
    "data.txt": "radio 0 1 4 " + "00" * 30 + "\n",
    "late.txt": "at 3 on 1\n# then\nat 2.5 off 1\n",
    "latin1.txt": "on 1\n",
    "run.jsonl": recording_with(),
    "old.out": "an earlier output\n",
}


class CommandLineTest(ToolTestCase):
    def setUp(self):
        super().setUp()
        for name, text in FILES.items():
            with open(self.path(name), "w") as f:
                f.write(text)
        with open(self.path("latin1.txt"), "ab") as f:
            f.write(b"# caf\xe9\n")

    def snapshot(self):
        found = {}
        for name in sorted(os.listdir(self.cwd)):
            path = self.path(name)
            found[name] = open(path, "rb").read() if os.path.isfile(path) else None
        return found

    def refused(self, name, cases):
        """Runs each case (arguments, the line after "<tool>: ") and checks
        status 2, that one line, and the folder exactly as it was."""
        prog = name.removesuffix(".py")
        for args, message in cases:
            with self.subTest(tool=name, args=args):
                before = self.snapshot()
                done = run([*tool(name), *args], self.cwd)
                self.assertEqual((done.returncode, done.stderr), (2, f"{prog}: {message}\n"))
                self.assertEqual(self.snapshot(), before)

    def test_help(self):
        for name in PYTHON_TOOLS:
            with self.subTest(tool=name):
                done = run([*tool(name), "--help"], self.cwd)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertTrue(done.stdout.startswith(f"usage: {name} "), done.stdout)
                done = run([*tool(name), "--version"], self.cwd)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertTrue(done.stdout.startswith(f"{name} (lirra) "), done.stdout)
        done = run([os.path.join(TOOLS, "setup"), "--help"], self.cwd)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertIn("tools/packages.txt", done.stdout)

    def test_sweep(self):
        self.need_bin()
        lirra = ["--lirra", BIN]
        self.refused("sweep.py", [
            (["run", "--nodes", "2", "-o", "x.csv", "--bogus"],
             "unrecognized arguments: --bogus (see --help)"),
            (["size", "--nodes", "5-2"], "--nodes: the range 5-2 runs backwards"),
            (["size", "--nodes", "2", "--seeds", "a"],
             "--seeds: 'a' is not a number or a range like 1-5"),
            (["size", "--nodes", "1001"], "--nodes: 1001 is outside 1 to 1000"),
            (["run", "--nodes", "2", "--seeds", "0-4294967295", "-o", "x.csv", *lirra],
             "--seeds: 4294967296 values; a grid has at most 1000000 runs"),
            (["size", "--nodes", "1-1000", "--seeds", "1-1001"],
             "the grid has 1001000 runs; at most 1000000"),
            (["size", "--nodes", "2", "--connectivity", "gone.nss"],
             "--connectivity: gone.nss: no such file"),
            (["size", "--nodes", "2", "--arg=-t=5"],
             "--arg -t=5: give the time and connectivity through the grid, and only options "
             "(without blanks)"),
            # A run that boots no node never ends; the last -s= counts, and
            # is read as the simulator reads it.
            (["run", "--nodes", "2", "-o", "x.csv", "--arg=-s=0", *lirra],
             "--arg -s=0: no node would boot, and a run without one never ends (it waits for "
             "a front end to turn nodes on)"),
            (["size", "--nodes", "2", "--arg=-s=3", "--arg=-s=none"],
             "--arg -s=none: no node would boot, and a run without one never ends (it waits "
             "for a front end to turn nodes on)"),
            (["one", "--nodes", "2,3", "--index", "2", *lirra],
             "--index 2: the grid has runs 0 to 1"),
            (["run", "--nodes", "2", "-o", "results.csv", *lirra],
             "results.csv: not a results file of this tool (its first line differs)"),
            (["run", "--nodes", "2", "-o", "x.csv", "-j", "0", *lirra],
             "--jobs 0 is less than 1"),
            (["run", "--nodes", "2", "-o", "x.csv", "--lirra", "nowhere"],
             "nowhere: no lirra executable there (build it, or give --lirra)"),
            (["run", "--nodes", "2", "-o", "gone/x.csv", *lirra],
             f"-o gone/x.csv: the folder {self.path('gone')} does not exist"),
            # The plot's path is checked before any run.
            (["run", "--nodes", "2", "-o", "x.csv", "--plot", "x.csv", *lirra],
             "the plot x.csv: give a file name ending in .png"),
            (["run", "--nodes", "2", "-o", "x.csv", "--plot", "gone/s.png", *lirra],
             f"the plot gone/s.png: the folder {self.path('gone')} does not exist"),
            (["plot", "missing.csv", "-o", "x.png"], "missing.csv: No such file or directory"),
            (["plot", "results.csv", "-o", "results.csv"],
             "the plot results.csv: give a file name ending in .png"),
        ])

    def test_record(self):
        self.need_bin()
        lirra = ["--lirra", BIN]
        self.refused("record.py", [
            (["-o", "r.jsonl", *lirra],
             "give the simulator's options and node count after --, e.g. -- -t=30 5"),
            (["-o", "r.jsonl", *lirra, "--", "1001"], "node count 1001 is outside 1 to 1000"),
            (["-o", "r.jsonl", *lirra, "--", "-gui", "3"],
             "-gui is added by the recorder; leave it out"),
            (["-o", "r.jsonl", "--script", "script.txt", *lirra, "--", "3"],
             "script.txt:2: unknown command 'blink' (known: on, off, radio, uart, link, adc)"),
            (["-o", "r.jsonl", "--script", "far.txt", *lirra, "--", "3"],
             "far.txt:1: node 7 is outside 0 to 2"),
            (["-o", "r.jsonl", "--script", "prob.txt", *lirra, "--", "3"],
             "prob.txt:1: probability '1.5' is not from 0 to 1"),
            (["-o", "r.jsonl", "--script", "data.txt", *lirra, "--", "3"],
             "data.txt:1: data of 30 bytes: a message holds at most 29"),
            (["-o", "r.jsonl", "--script", "late.txt", *lirra, "--", "3"],
             "late.txt:3: time 2.5 s comes before the 3 s of line 1; the times of a session "
             "file must not go backwards"),
            (["-o", "r.jsonl", "--script", "latin1.txt", *lirra, "--", "3"],
             "latin1.txt:2: not UTF-8 text"),
            (["-o", "r.jsonl", "--script", "none.txt", *lirra, "--", "3"],
             "none.txt: No such file or directory"),
            (["-o", "gone/r.jsonl", *lirra, "--", "3"],
             f"-o gone/r.jsonl: the folder {self.path('gone')} does not exist"),
            (["-o", "old.out", "--stdout", "old.out", *lirra, "--", "3"],
             "-o and --stdout name the same file old.out"),
            (["-o", "late.txt", "--script", "late.txt", *lirra, "--", "3"],
             "-o and --script name the same file late.txt"),
            (["-o", "r.jsonl", "--lirra", "nowhere", "--", "3"],
             "nowhere: no lirra executable there (build it, or give --lirra)"),
        ])

    def test_replay(self):
        self.need_bin()
        lirra = ["--lirra", BIN]
        self.refused("replay.py", [
            (["missing.jsonl", *lirra], "missing.jsonl: No such file or directory"),
            (["results.csv", *lirra], "results.csv:1: not JSON (Expecting value)"),
            (["no_args.jsonl", *lirra],
             'no_args.jsonl:1: the header holds no simulator options ("args"); was it written '
             'by record.py?'),
            (["bad_after.jsonl", *lirra], "a command after event 3, but the recording has 1 "
                                          "events"),
            (["far_node.jsonl", *lirra], 'far_node.jsonl:3: "node" 70000 is outside 0 to 999'),
            (["past_count.jsonl", *lirra],
             "the off command after event 1 names node 5, but the run has nodes 0 to 2"),
            (["receiver.jsonl", *lirra],
             'receiver.jsonl:3: "receiver" 1000 is outside 0 to 999'),
            (["prob.jsonl", *lirra], 'prob.jsonl:3: "scaledProb" 50000 is outside 0 to 10000'),
            (["port.jsonl", *lirra], 'port.jsonl:3: "port" 300 is outside 0 to 255'),
            (["value.jsonl", *lirra], 'value.jsonl:3: "value" 70000 is outside 0 to 65535'),
            (["when.jsonl", *lirra],
             'when.jsonl:3: "time" -1 is outside 0 to 9223372036854775807'),
            (["run.jsonl", "--stdout", "run.jsonl", *lirra],
             "--stdout run.jsonl is the recording itself"),
        ])

    def test_recording_tools(self):
        self.refused("lirra_pcap.py", [
            (["run.jsonl", "run.jsonl"], "run.jsonl is the recording itself; name another pcap "
                                         "file"),
            (["run.jsonl", "./run.jsonl"], "./run.jsonl is the recording itself; name another "
                                           "pcap file"),
            (["far_node.jsonl", "x.pcap"], 'far_node.jsonl:3: "node" 70000 is outside 0 to 999'),
            (["run.jsonl", "gone/x.pcap"],
             f"pcap file gone/x.pcap: the folder {self.path('gone')} does not exist"),
        ])
        self.refused("plot_recording.py", [
            (["run.jsonl", "-o", "old.out"], "old.out: not a folder"),
            (["run.jsonl", "--width", "10"],
             "argument --width: 10 is outside 50 to 10000 (see --help)"),
            (["run.jsonl", "--height", "x"],
             "argument --height: 'x' is not a whole number (see --help)"),
            (["missing.jsonl"], "missing.jsonl: No such file or directory"),
        ])


if __name__ == "__main__":
    unittest.main()
