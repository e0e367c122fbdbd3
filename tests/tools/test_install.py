"""The installed software: `cmake --install` into a temporary prefix, then every
command from there, as a user of the package runs them (no LIRRA_BIN, no
checkout on the PATH)."""

import csv
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from toolrun import BUILD, REPO, environment, install_build, run

# The simulators: the session protocol's and the collection protocol's.
SIMULATORS = ["lirra", "lirra-collect"]
TOOL_COMMANDS = ["lirra-client", "lirra-record", "lirra-replay", "lirra-sweep", "lirra-plot",
                 "lirra-pcap", "lirra-topology"]


def cache_value(name):
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(rf"{name}:\w+=(.*)$", line.rstrip("\n"))
            if m:
                return m.group(1)
    return None


class InstalledTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.tmp, cls.prefix = install_build("install")
        cls.commands = [*SIMULATORS, *TOOL_COMMANDS]
        if cache_value("LIRRA_WEB") == "ON":
            cls.commands.append("lirra-web")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.cwd = tempfile.mkdtemp(dir=self.tmp.name)

    def env(self, **changes):
        # The installed commands first on the PATH, and the simulator left for
        # them to find: LIRRA_BIN would name the build's.
        path = os.path.join(self.prefix, "bin") + os.pathsep + os.environ["PATH"]
        return environment(**{"PATH": path, "LIRRA_BIN": None, **changes})

    def run_installed(self, *args, **env):
        return run(list(args), self.cwd, self.env(**env))

    def test_every_command_has_help_and_the_same_version(self):
        self.assertEqual(sorted(os.listdir(os.path.join(self.prefix, "bin"))),
                         sorted(self.commands))
        done = self.run_installed("lirra", "--version")
        self.assertEqual(done.returncode, 0, done.stderr)
        version = done.stdout.removeprefix("lirra ")
        self.assertRegex(version, r"^\d+\.\d+\.\d+")
        for command in self.commands:
            with self.subTest(command=command):
                done = self.run_installed(command, "--help")
                # A simulator ends its help with status 255, as it does its usage line.
                self.assertEqual(done.returncode, 255 if command in SIMULATORS else 0, done.stderr)
                self.assertIn("sage:", done.stdout + done.stderr)
                if command not in SIMULATORS:
                    # Both name the command as it was typed.
                    self.assertEqual(done.stderr, "")
                    self.assertRegex(done.stdout, rf"^[Uu]sage: {command} ")
                    done = self.run_installed(command, "--version")
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
                    self.assertEqual(done.stdout, f"{command} (lirra) {version}")

    def test_two_run_sweep_with_the_installed_simulator(self):
        grid = ["--seeds", "1-2", "--nodes", "3", "--time", "20", "--arg=-b=1"]
        done = self.run_installed("lirra-sweep", "run", *grid, "-j", "2", "-o", "r.csv")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        with open(os.path.join(self.cwd, "r.csv"), encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual(sorted((r["seed"], r["nodes"], r["responders"]) for r in rows),
                         [("1", "3", "2"), ("2", "3", "2")])
        # The per-run command of GNU parallel and Slurm gives the same row.
        done = self.run_installed("lirra-sweep", "one", *grid, "--index", "1")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertIn(done.stdout.split(",")[:5], [[*r.values()][:5] for r in rows])
        # LIRRA_BIN still wins over the installed simulator.
        done = self.run_installed("lirra-sweep", "one", *grid, "--index", "0",
                                  LIRRA_BIN=os.path.join(self.cwd, "nowhere"))
        self.assertEqual(done.returncode, 2)
        self.assertIn("nowhere: no lirra executable there", done.stderr)

    def test_man_page_and_dissector_where_their_readers_look(self):
        with gzip.open(os.path.join(self.prefix, "share", "man", "man1", "lirra.1.gz")) as f:
            installed = f.read()
        with open(os.path.join(REPO, "docs", "lirra.1"), "rb") as f:
            self.assertEqual(installed, f.read())
        plugins = cache_value("LIRRA_WIRESHARK_PLUGIN_DIR")
        for name in ("lirra.lua", "collect.lua"):
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, plugins, name)), name)
        if shutil.which("tshark") is None:
            self.skipTest("tshark is not installed")
        folders = subprocess.run(["tshark", "-G", "folders"], capture_output=True, text=True,
                                 check=True).stdout
        wireshark = re.search(r"^Global Lua Plugins:\s*(\S+)", folders, re.M).group(1)
        # The package installs under /usr, where Wireshark looks.
        self.assertEqual(os.path.join("/usr", plugins), wireshark)


if __name__ == "__main__":
    unittest.main()
