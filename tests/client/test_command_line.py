"""The client tool refuses every bad value with one line and status 2,
before it connects and without writing anything."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "client", "lirra_client.py")
sys.path.insert(0, os.path.dirname(TOOL))

import lirra_client as lc  # noqa: E402

# Nothing listens on these ports: a value that got past the checks would be
# reported as a refused connection instead.
PORTS = ["--command-port", "1", "--event-port", "1"]


class CommandLineTest(unittest.TestCase):
    def test_bad_values(self):
        cases = [  # arguments, the line after "lirra_client.py: argument "
            (["on", "70000"], "mote: node 70000 is outside 0 to 999"),
            (["on", "5000"], "mote: node 5000 is outside 0 to 999"),
            (["on", "-1"], "mote: node -1 is outside 0 to 999"),
            (["on", "3", "--at", "inf"],
             "--at: simulated seconds inf is not from 0 to 2305843009213"),
            (["on", "3", "--at", "1e30"],
             "--at: simulated seconds 1e30 is not from 0 to 2305843009213"),
            (["on", "3", "--at", "-1"], "--at: simulated seconds -1 is not from 0 to "
                                        "2305843009213"),
            (["link", "3", "1", "-1"], "probability: probability -1 is not from 0 to 1"),
            (["link", "3", "1", "5"], "probability: probability 5 is not from 0 to 1"),
            (["link", "3", "1", "nan"], "probability: probability nan is not from 0 to 1"),
            (["link", "3", "1000", "0.5"], "receiver: node 1000 is outside 0 to 999"),
            (["adc", "4", "1", "70000"], "value: value 70000 is outside 0 to 65535"),
            (["adc", "4", "300", "1"], "port: port 300 is outside 0 to 255"),
            (["radio", "2", "--type", "300"], "--type: value 300 is outside 0 to 255"),
            (["radio", "2", "--addr", "-1"], "--addr: address -1 is outside 0 to 65535"),
            (["uart", "2", "--length", "300"], "--length: value 300 is outside 0 to 255"),
            (["wait", "("], "pattern: pattern '(' is not a regular expression: missing ), "
                            "unterminated subpattern at position 0"),
            (["wait", "x", "--within", "0"],
             "--within: wall-clock seconds 0 is not above 0 and at most 3153600000"),
            (["watch", "--count", "0"], "--count: count 0 is outside 1 to 9223372036854775808"),
            (["on", "3", "--timeout", "-2"],
             "--timeout: wall-clock seconds -2 is not above 0 and at most 3153600000"),
            (["record", "out.jsonl", "--within", "inf"],
             "--within: wall-clock seconds inf is not above 0 and at most 3153600000"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "out.jsonl"), "w") as f:
                f.write("kept\n")
            for args, message in cases:
                with self.subTest(args=args):
                    done = subprocess.run([sys.executable, TOOL, *PORTS, *args], cwd=folder,
                                          capture_output=True, text=True, timeout=60)
                    self.assertEqual((done.returncode, done.stdout, done.stderr),
                                     (2, "", f"lirra_client.py: argument {message} "
                                             f"(see --help)\n"))
            # A record that cannot start leaves the file it names as it was.
            done = subprocess.run([sys.executable, TOOL, *PORTS, "--timeout", "0.1", "record",
                                   "out.jsonl"], cwd=folder, capture_output=True, text=True,
                                  timeout=60)
            self.assertEqual(done.returncode, 2)
            self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
            self.assertEqual(os.listdir(folder), ["out.jsonl"])
            with open(os.path.join(folder, "out.jsonl")) as f:
                self.assertEqual(f.read(), "kept\n")

    def test_connection_options_before_or_after_the_command(self):
        parse = lc._parser().parse_args
        for args in (["--timeout", "0.5", "on", "3"], ["on", "3", "--timeout", "0.5"]):
            with self.subTest(args=args):
                self.assertEqual(parse(args).timeout, 0.5)
        self.assertEqual(parse(["on", "3"]).timeout, 10.0)
        self.assertEqual(parse(["wait", "x", "--event-port", "7"]).event_port, 7)

    def test_help_and_version_name_the_command_typed(self):
        for env, name in (({}, "lirra_client.py"), ({"LIRRA_COMMAND": "lirra-client"},
                                                    "lirra-client")):
            with self.subTest(name=name):
                for option, start in (("--help", f"usage: {name} "),
                                      ("--version", f"{name} (lirra) ")):
                    done = subprocess.run([sys.executable, TOOL, option], capture_output=True,
                                          text=True, timeout=60, env={**os.environ, **env})
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
                    self.assertTrue(done.stdout.startswith(start), done.stdout)

    def test_help_names_the_units(self):
        for command, words in (("wait", "wall-clock seconds to wait"),
                               ("on", "simulated seconds at which to act"),
                               ("record", "wall-clock seconds")):
            with self.subTest(command=command):
                done = subprocess.run([sys.executable, TOOL, command, "--help"],
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, 0)
                self.assertIn(words, " ".join(done.stdout.split()))


if __name__ == "__main__":
    unittest.main()
