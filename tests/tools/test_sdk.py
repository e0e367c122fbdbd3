"""The SDK as its users meet it: `cmake --install` into a temporary prefix,
then examples/blink_radio built from a copy outside the source tree with only
that prefix, run, and checked; the messages a user's mistakes get; and the
commands of docs/your-own-application.md."""

import csv
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from manual import page
from toolrun import CMAKE, NETNS, REPO, environment, install_build, run

CHECK = os.path.join(REPO, "tests", "sdk", "check_blink_radio.py")
BUILD_TIMEOUT = 280


class SdkTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.tmp, cls.prefix = install_build("sdk")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def copy_of_example(self):
        """A fresh copy of the installed example."""
        folder = tempfile.mkdtemp(dir=self.tmp.name)
        return shutil.copytree(os.path.join(self.prefix, "share", "lirra", "examples", "blink_radio"),
                               os.path.join(folder, "blink_radio"))

    def test_the_package_ships_the_whole_example(self):
        installed = os.path.join(self.prefix, "share", "lirra", "examples", "blink_radio")
        tracked = subprocess.run(["git", "-C", REPO, "ls-files", "examples/blink_radio"],
                                 capture_output=True, text=True, check=False)
        if tracked.returncode != 0:
            self.skipTest("not a git checkout")
        self.assertEqual(sorted(os.listdir(installed)),
                         sorted(os.path.basename(p) for p in tracked.stdout.split()))

    def cmake(self, *args, cwd):
        # A user's shell: no test variables, and nothing of the checkout.
        return run([CMAKE, *args], cwd, environment(CMAKE_PREFIX_PATH=None),
                   timeout=BUILD_TIMEOUT)

    def configure(self, source, *args):
        return self.cmake("-S", ".", "-B", "build", "-G", "Ninja",
                          f"-DCMAKE_PREFIX_PATH={self.prefix}", *args, cwd=source)

    def test_example_builds_with_the_users_options_and_its_leds_follow_the_counters(self):
        source = self.copy_of_example()
        done = self.configure(source, "-DCMAKE_BUILD_TYPE=Release",
                              "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        done = self.cmake("--build", "build", cwd=source)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        # C++20 as the library was built, the user's build type, and none of
        # the source tree's warning flags.
        with open(os.path.join(source, "build", "compile_commands.json")) as f:
            commands = [entry["command"] for entry in json.load(f)]
        units = {os.path.basename(c.rsplit(" ", 1)[1]) for c in commands}
        self.assertLessEqual({"main.cpp", "Lirra.cpp", "AMStandard.cpp", "CounterM.cpp",
                              "ShowM.cpp"}, units)
        for command in commands:
            with self.subTest(unit=command.rsplit(" ", 1)[1]):
                self.assertRegex(command, r" -std=(c|gnu)\+\+20 ")
                self.assertIn(" -O3 -DNDEBUG ", command)
                self.assertNotRegex(command, r" -W(error|all|extra)\b")
        done = run([sys.executable, CHECK, os.path.join(source, "build", "blink-radio")],
                   source, environment())
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_mistakes_in_the_build_file_are_named(self):
        # CMake wraps its messages: they are matched with every run of blanks
        # as one space. Each names the user's line.
        cases = [
            ("find_package(Lirra 1.0 REQUIRED)",
             "lirra_add_application(b SOURCES CounterM.cpp ShowM.cpp WIRING wiring.h)",
             r"CMakeLists\.txt:3 \(find_package\): Could not find a configuration file for "
             r'package "Lirra" that is compatible with requested version "1\.0"\. .*'
             r"/LirraConfig\.cmake, version: 0\.1\.\d+"),
            ("find_package(Lirra REQUIRED)",
             "lirra_add_application(b SOURCES CounterM.cpp ShowM.cpp)",
             r"lirra_add_application\(b\): no WIRING header .* CMakeLists\.txt:4 "),
            ("find_package(Lirra REQUIRED)",
             "lirra_add_application(b SOURCES CounterM.cpp ShowM.cpp WIRING wirng.h)",
             r"lirra_add_application\(b\): the WIRING header \S*/blink_radio/wirng\.h does "
             r"not exist .* CMakeLists\.txt:4 "),
            ("find_package(Lirra REQUIRED)",
             "lirra_add_application(b WIRING wiring.h)",
             r"lirra_add_application\(b\): no SOURCES .* CMakeLists\.txt:4 "),
        ]
        source = self.copy_of_example()
        for find, add, message in cases:
            with self.subTest(add=add, find=find):
                with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
                    f.write("cmake_minimum_required(VERSION 3.20)\nproject(b LANGUAGES CXX)\n"
                            f"{find}\n{add}\n")
                shutil.rmtree(os.path.join(source, "build"), ignore_errors=True)
                done = self.configure(source)
                self.assertNotEqual(done.returncode, 0)
                self.assertRegex(" ".join(done.stderr.split()), message)

    def edit(self, path, old, new):
        with open(path) as f:
            text = f.read()
        self.assertIn(old, text)
        with open(path, "w") as f:
            f.write(text.replace(old, new))

    def test_wiring_mistakes_as_the_page_gives_them(self):
        tutorial = page("docs/your-own-application.md")
        table = tutorial.text[tutorial.text.index("| Mistake | The compiler says |"):]
        said = {row.split(" | ")[0].removeprefix("| "): row.split(" | ")[1]
                for row in table.splitlines()[2:] if row.startswith("| ")}

        def misspelt(source):
            self.edit(os.path.join(source, "wiring.h"), "return CounterM::Timer::fired();",
                      "return CounterM::Timer::fird();")

        def signature(source):
            for name in ("ShowM.h", "ShowM.cpp"):
                self.edit(os.path.join(source, name), "KES_MsgPtr receive(KES_MsgPtr msg)",
                          "KES_MsgPtr receive(const KES_Msg* msg)")

        def no_reset(source):
            path = os.path.join(source, "wiring.h")
            with open(path) as f:
                text = f.read()
            with open(path, "w") as f:
                f.write(text[:text.index("namespace Application {\ninline void reset")])

        cases = [(misspelt, "a misspelt name, `CounterM::Timer::fird()`"),
                 (signature, "a module's operation with another signature"),
                 (no_reset, "an `Application` name left out, `reset`")]
        for mistake, row in cases:
            with self.subTest(row=row):
                source = self.copy_of_example()
                mistake(source)
                done = self.configure(source)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                done = self.cmake("--build", "build", cwd=source)
                self.assertNotEqual(done.returncode, 0)
                # The page's text with its "..." for what varies.
                shown = re.findall(r"`([^`]+)`", said[row])[0]
                pattern = ".*?".join(re.escape(part) for part in shown.split("..."))
                self.assertRegex(done.stdout, pattern)
        self.assertEqual(len(said), len(cases))

    def test_tutorial(self):
        """The page's commands in order, in a fresh folder, with only the
        installed package and its commands on the PATH."""
        tutorial = page("docs/your-own-application.md")
        cwd = tempfile.mkdtemp(dir=self.tmp.name)
        env = environment(PATH=os.path.join(self.prefix, "bin") + os.pathsep + os.environ["PATH"],
                          LIRRA_BIN=None, CMAKE_PREFIX_PATH=None)

        def shell(script, folder, netns=False):
            cmd = ["bash", "-e", "-c", script]
            done = run([*NETNS, *cmd] if netns else cmd, folder, env, timeout=BUILD_TIMEOUT)
            self.assertEqual(done.returncode, 0, f"{script}\n{done.stdout[-3000:]}{done.stderr}")
            return done

        build = tutorial.block("prefix=/usr ")
        first, rest = build.split("\n", 1)
        self.assertTrue(first.startswith("prefix=/usr    # "))
        shell(f"prefix={self.prefix}\n{rest}", cwd)
        example = os.path.join(cwd, "blink_radio")

        # The page's excerpt comes in this order among the run's lines.
        done = shell(tutorial.block("DBG=led,usr1 ./build/blink-radio "), example, netns=True)
        lines = done.stdout.splitlines()
        at = 0
        for line in tutorial.block("1: LEDS: Red on.").splitlines():
            self.assertIn(line, lines[at:], f"{line!r} after line {at} of {done.stdout}")
            at = lines.index(line, at) + 1
        self.assertEqual(lines[-1], tutorial.inline("Simulation of 2 motes completed."))

        tools = tutorial.block("DBG=led,usr1 lirra-record --lirra ./build/blink-radio ")
        shell(tools, example)
        with open(os.path.join(example, "run.jsonl")) as f:
            events = [json.loads(line) for line in f][1:]
        self.assertIn({"kind": "debug", "node": 0, "text": "COUNTER: sent 1.\n"},
                      [{k: e.get(k) for k in ("kind", "node", "text")} for e in events])
        self.assertIn(30, [e["msg"]["type"] for e in events if e["kind"] == "radio"])
        self.assertEqual(events[-1]["kind"], "end")
        self.assertEqual(sorted(os.listdir(os.path.join(example, "figures"))),
                         ["leds.png", "packets.png"])
        with open(os.path.join(example, "results.csv")) as f:
            rows = list(csv.DictReader(f))
        self.assertEqual(len(rows), 9)
        for row in rows:
            self.assertTrue(row["lirra"].endswith("/build/blink-radio"), row)
            self.assertGreater(int(row["packets"]), 0, row)
            self.assertEqual((row["responders"], row["reached_s"]), ("", ""), row)
        with open(os.path.join(example, "sent.csv")) as f:
            sent = list(csv.DictReader(f))
        self.assertEqual(len(sent), 9)
        for row in sent:
            # No broadcast of node 0 is held up in these runs: its last count is
            # how many it sent.
            self.assertGreater(int(row["sent"]), 0, row)
            self.assertEqual(row["count"], row["sent"], row)

        # The build file the page shows is the example's.
        with open(os.path.join(example, "CMakeLists.txt")) as f:
            build_file = f.read().splitlines()
        for shown in (tutorial.block("cmake_minimum_required("),
                      page("docs/installing.md").block("find_package(Lirra REQUIRED)")):
            for line in shown.splitlines():
                self.assertIn(line, build_file)


if __name__ == "__main__":
    unittest.main()
