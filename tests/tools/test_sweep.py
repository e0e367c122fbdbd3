"""Sweeps: a grid of runs in parallel, each in a network namespace of its own,
one row per run, resumed after an interruption, and the same per-run command
under GNU parallel."""

import csv
import io
import os
import shutil
import signal
import stat
import subprocess
import sys
import time
import unittest

from toolrun import BIN, TIMEOUT, ToolTestCase, environment, run, run_with_terminal, tool

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import sweep  # noqa: E402

# Stands in for the simulator: notes the network namespace and the process of
# every run in $SWEEP_LOG, with $SWEEP_HOLD holds each run until that file
# exists, and with $SWEEP_MEET=n holds each run until n runs have started (at
# most 60 s each), so a grid that is not run in parallel never gets past its
# first run in time. The one-node probe of the start-up lines passes straight
# through.
WRAPPER = """#!/bin/sh
if [ "$1" = "-t=1" ] && [ "$2" = "1" ]; then exec "$SWEEP_REAL" "$@"; fi
echo "$(readlink /proc/self/ns/net) $$ $*" >> "$SWEEP_LOG"
if [ -n "$SWEEP_HOLD" ]; then
  i=0
  while [ ! -e "$SWEEP_HOLD" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
fi
if [ -n "$SWEEP_MEET" ]; then
  i=0
  while [ "$(wc -l < "$SWEEP_LOG")" -lt "$SWEEP_MEET" ] && [ $i -lt 600 ]; do
    sleep 0.1; i=$((i + 1))
  done
fi
exec "$SWEEP_REAL" "$@"
"""
LINKS = "0:1 0.0\n1:0 0.0\n1:2 0.0\n2:1 0.0\n"


def rows_of(text):
    return list(csv.DictReader(io.StringIO(text)))


class SweepTest(ToolTestCase):
    def setUp(self):
        super().setUp()
        self.need_bin()
        self.log = self.path("runs.log")
        self.wrapper = self.path("lirra")
        with open(self.wrapper, "w") as f:
            f.write(WRAPPER)
        os.chmod(self.wrapper, stat.S_IRWXU)
        with open(self.path("line.nss"), "w") as f:
            f.write(LINKS)

    def env(self, **extra):
        return environment(SWEEP_REAL=BIN, SWEEP_LOG=self.log, **extra)

    def sweep(self, *args, **env):
        return run([*tool("sweep.py"), *args], self.cwd, self.env(**env))

    def logged(self):
        with open(self.log) as f:
            return [line.split(" ", 2) for line in f.read().splitlines()]

    # Node 0 boots within a second and starts its session ten seconds later;
    # by 20 s every other node has answered, in the cell and along the line.
    GRID = ["--seeds", "1-2", "--nodes", "2,3", "--connectivity", "cell,line.nss", "--time", "20",
            "--arg=-b=1"]

    def test_grid_runs_in_parallel_in_namespaces_with_right_rows(self):
        # All eight at once: only namespaces alive together are sure to have
        # different numbers, since the kernel reuses those of ended ones.
        done = self.sweep("run", *self.GRID, "-o", "out.csv", "-j", "8", "--lirra", self.wrapper,
                          SWEEP_MEET="8")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        with open(self.path("out.csv")) as f:
            rows = rows_of(f.read())
        self.assertEqual(sorted(sweep.key(r)[:4] for r in rows),
                         sorted((s, n, c, "20") for s in "12" for n in "23"
                                for c in ("cell", "line.nss")))
        for row in rows:
            with self.subTest(row=row):
                self.assertEqual(list(row), list(sweep.COLUMNS))
                self.assertEqual(int(row["responders"]), int(row["nodes"]) - 1)
                # A session broadcast, a response and its acknowledgement at
                # least for every node but 0.
                self.assertGreaterEqual(int(row["packets"]), 3 * (int(row["nodes"]) - 1))
                if row["reached_s"]:
                    self.assertTrue(10 < float(row["reached_s"]) < 20, row["reached_s"])
                # Every packet sent computes its CRC once: the same run's line
                # count says how many there were.
                args = ["-b=1", "-t=20", row["nodes"]]
                if row["connectivity"] != "cell":
                    args.insert(0, "-rf=" + self.path(row["connectivity"]))
                plain = self.lirra(args, DBG="crc", LIRRA_SEED=row["seed"])
                self.assertEqual(int(row["packets"]),
                                 plain.stdout.count(": DorsaHighSpeedRadioM: Send CRC calculated"))
                self.assertGreater(float(row["wall_s"]), 0)
                self.assertGreater(float(row["sim_per_wall"]), 0)
        # Eight runs, each in a namespace of its own, none in the test's.
        runs = self.logged()
        namespaces = {ns for ns, _, _ in runs}
        self.assertEqual(len(runs), 8)
        self.assertEqual(len(namespaces), 8)
        self.assertNotIn(os.readlink("/proc/self/ns/net"), namespaces)
        lossy = [args for _, _, args in runs if "-rf=" in args]
        self.assertEqual(len(lossy), 4)
        self.assertTrue(all(f"-rf={self.path('line.nss')}" in a for a in lossy), lossy)

    def test_per_run_command_under_gnu_parallel_gives_the_same_rows(self):
        if not shutil.which("parallel"):
            self.skipTest("GNU parallel is not installed (tools/setup)")
        grid = ["--seeds", "3-4", "--nodes", "2,4", "--time", "20", "--arg=-b=1", "--lirra", BIN]
        size = self.sweep("size", *grid)
        self.assertEqual((size.returncode, size.stdout), (0, "4\n"))
        header = self.sweep("header")
        self.assertEqual(header.returncode, 0, header.stderr)
        command = " ".join([*tool("sweep.py"), "one", *grid, "--index", "{}"])
        par = run(["parallel", "--will-cite", "-j", "2", command, ":::", "0", "1", "2", "3"],
                  self.cwd, self.env())
        self.assertEqual((par.returncode, par.stderr), (0, ""))
        spread = rows_of(header.stdout + par.stdout)
        local = self.sweep("run", *grid, "-o", "local.csv", "-j", "2")
        self.assertEqual(local.returncode, 0, local.stderr)
        with open(self.path("local.csv")) as f:
            here = rows_of(f.read())
        # Runs are exact: the same parameters give the same counts anywhere.
        results = ("responders", "reached_s", "packets")
        self.assertEqual(sorted((sweep.key(r), [r[c] for c in results]) for r in spread),
                         sorted((sweep.key(r), [r[c] for c in results]) for r in here))
        self.assertEqual(len(here), 4)
        self.assertEqual(sorted(r["responders"] for r in here), ["1", "1", "3", "3"])

    def test_interrupted_sweep_keeps_its_rows_and_resumes(self):
        # Paced at four times real time, each run takes about half a second.
        grid = ["--seeds", "1-4", "--nodes", "2", "--time", "2", "--arg=-l=4", "-j", "1",
                "--lirra", self.wrapper]
        out = self.path("out.csv")
        proc = subprocess.Popen([*tool("sweep.py"), "run", *grid, "-o", out], cwd=self.cwd,
                                env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        try:
            deadline = time.monotonic() + TIMEOUT
            while True:
                if os.path.exists(out):
                    with open(out) as f:
                        if len(f.read().splitlines()) >= 2:
                            break
                self.assertLess(time.monotonic(), deadline, "the sweep wrote no row")
                time.sleep(0.05)
            proc.send_signal(signal.SIGINT)
            _, err = proc.communicate(timeout=TIMEOUT)
        finally:
            if proc.poll() is None:
                proc.kill()
        self.assertEqual(proc.returncode, 130, err)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertRegex(err, r"^sweep: interrupted; [123] of 4 runs are in ")
        with open(out) as f:
            first = rows_of(f.read())
        self.assertIn(len(first), (1, 2, 3))
        started_before = len(self.logged())

        again = run([*tool("sweep.py"), "run", *grid, "-o", out], self.cwd, self.env())
        self.assertEqual((again.returncode, again.stderr), (0, ""))
        with open(out) as f:
            rows = rows_of(f.read())
        self.assertEqual(sorted(r["seed"] for r in rows), ["1", "2", "3", "4"])
        # The rows written before the interruption are kept as they were, and
        # only the missing runs ran again.
        self.assertEqual(rows[:len(first)], first)
        self.assertEqual(len(self.logged()) - started_before, 4 - len(first))

    def test_resuming_takes_only_rows_of_the_same_run_definition(self):
        simulator = self.path("sim")
        shutil.copy(BIN, simulator)
        grid = ["--seeds", "1-2", "--nodes", "3", "--connectivity", "line.nss", "--time", "2",
                "-j", "2", "-o", "r.csv"]
        first = self.sweep("run", *grid, "--lirra", simulator)
        self.assertEqual((first.returncode, first.stderr), (0, ""))
        with open(self.path("r.csv")) as f:
            rows = f.read()
        again = self.sweep("run", *grid, "--lirra", simulator)
        self.assertEqual((again.returncode, again.stderr), (0, ""))

        def change_links():
            with open(self.path("line.nss"), "a") as f:
                f.write("2:0 0.5\n")

        def change_simulator():
            with open(simulator, "ab") as f:
                f.write(b"\0")

        # Each change stays; the line names the first column that differs.
        cases = [  # what changes, the options, what the line says differs
            (None, ["--arg=-b=1", "--lirra", simulator], "its --arg options none, this sweep's "
                                                          "'-b=1'"),
            (None, ["--lirra", BIN], f"its simulator {simulator!r}, this sweep's {BIN!r}"),
            (change_simulator, ["--lirra", simulator], "its simulator executable (SHA-256) "),
            (change_links, ["--lirra", simulator], "its connectivity file content (SHA-256) "),
        ]
        for change, options, difference in cases:
            with self.subTest(options=options, change=change and change.__name__):
                if change:
                    change()
                done = self.sweep("run", *grid, *options)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertRegex(done.stderr, r"^sweep: r\.csv:2: a row of another run "
                                              r"definition: .*; give another -o, or the same "
                                              r"options\n$")
                self.assertIn(difference, done.stderr)
                with open(self.path("r.csv")) as f:
                    self.assertEqual(f.read(), rows)

    def test_two_sweeps_into_one_file_run_each_point_once(self):
        grid = ["run", "--seeds", "1-2", "--nodes", "2", "--time", "1", "-j", "2", "--lirra",
                self.wrapper, "-o", "out.csv"]
        go = self.path("go")
        env = self.env(SWEEP_HOLD=go)
        first = subprocess.Popen([*tool("sweep.py"), *grid], cwd=self.cwd, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        second = None
        try:
            deadline = time.monotonic() + TIMEOUT

            def wait_for(what):
                while not what() and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertTrue(what())

            # The first sweep's runs are under way (held); the second finds
            # the file in use and says so.
            wait_for(lambda: os.path.exists(self.log) and len(self.logged()) == 2)
            second = subprocess.Popen([*tool("sweep.py"), *grid], cwd=self.cwd, env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True)
            told = second.stderr.readline()
            self.assertRegex(told, r"^sweep: another sweep \(process \d+\) is writing "
                                   r"out\.csv; waiting for it to end\n$")
            with open(go, "w"):
                pass
            out, err = first.communicate(timeout=TIMEOUT)
            self.assertEqual((first.returncode, err), (0, ""))
            out, err = second.communicate(timeout=TIMEOUT)
            self.assertEqual((second.returncode, err), (0, ""))
        finally:
            for proc in (first, second):
                if proc is not None and proc.poll() is None:
                    proc.kill()
                    proc.wait()
        with open(self.path("out.csv")) as f:
            rows = rows_of(f.read())
        self.assertEqual(sorted(r["seed"] for r in rows), ["1", "2"])
        # The second found both rows written and ran nothing; no lock stays.
        self.assertEqual(len(self.logged()), 2)
        self.assertEqual(sorted(os.listdir(self.cwd)), ["go", "line.nss", "lirra", "out.csv",
                                                        "runs.log"])

    def test_a_run_the_simulator_refuses_fails_with_its_line(self):
        done = self.sweep("run", "--nodes", "2", "--time", "1", "--arg=-l=0", "--lirra", BIN,
                          "-o", "out.csv")
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr, r"^sweep: 1 of 1 runs failed; the first: run -l=0 -t=1 "
                                      r"(-gui )?2 failed: SIM: Invalid rate constant: 0\.\n$")
        with open(self.path("out.csv")) as f:
            self.assertEqual(f.read(), ",".join(sweep.COLUMNS) + "\n")

    def test_progress_bar_only_on_a_terminal(self):
        grid = ["run", "--seeds", "1-2", "--nodes", "2", "--time", "2", "-j", "1", "--lirra", BIN]
        status, _, terminal = run_with_terminal([*tool("sweep.py"), *grid, "-o", "t.csv"],
                                                self.cwd, self.env())
        self.assertEqual(status, 0, terminal)
        self.assertIn("] 0/2 runs, 0 running", terminal)
        self.assertIn("[" + "#" * 30 + "] 2/2 runs, 0 running", terminal)
        self.assertTrue(terminal.endswith("\r\x1b[K"), repr(terminal))
        plain = self.sweep(*grid, "-o", "p.csv")
        self.assertEqual((plain.returncode, plain.stderr), (0, ""))

    def test_summary_plot(self):
        rows = ["seed,nodes,connectivity,time_limit,responders,reached_s,packets,wall_s,"
                "sim_per_wall"]
        for seed in (1, 2):
            for nodes in (5, 9):
                rows.append(f"{seed},{nodes},cell,60,{nodes - seed},12.5,{30 * nodes},0.5,120.0")
        with open(self.path("r.csv"), "w") as f:
            f.write("\n".join(rows) + "\n")
        done = self.sweep("plot", "r.csv", "-o", "sweep.png")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        with open(self.path("sweep.png"), "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(int.from_bytes(head[16:20], "big"), 1200)
        self.assertEqual(int.from_bytes(head[20:24], "big"), 500)


if __name__ == "__main__":
    unittest.main()
