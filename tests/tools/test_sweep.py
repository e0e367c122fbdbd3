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

from toolrun import (BIN, BLINK, NETNS, TIMEOUT, ToolTestCase, environment, run,
                     run_with_terminal, tool)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import frontend  # noqa: E402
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
        # Once a run has ended, the time left at that pace; none at the end.
        self.assertRegex(terminal, r"\] 1/2 runs, [01] running, \d+ s, about \d+ s left\x1b")
        self.assertIn("[" + "#" * 30 + "] 2/2 runs, 0 running", terminal)
        self.assertNotRegex(terminal, r"2/2 runs[^\x1b]*left")
        self.assertTrue(terminal.endswith("\r\x1b[K"), repr(terminal))
        plain = self.sweep(*grid, "-o", "p.csv")
        self.assertEqual((plain.returncode, plain.stderr), (0, ""))

    def test_per_node_plot(self):
        head = [*sweep.POINT, *sweep.DEFINITION, "node", "packets_received", "energy_mj",
                "delivered"]
        rows = [",".join(head)]
        for seed in (1, 2):
            for limit in (20, 40):
                for node in range(3):
                    rows.append(f"{seed},3,cell,{limit},,,x,y,{node},{node * 5},{limit * 30.5},"
                                f"{'' if node == 0 else node}")
        with open(self.path("n.csv"), "w") as f:
            f.write("\n".join(rows) + "\n")
        for metric in ([], ["--metric", "packets_received"]):
            with self.subTest(metric=metric):
                done = self.sweep("plot", "n.csv", "-o", "n.png", *metric)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                with open(self.path("n.png"), "rb") as f:
                    self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
                os.unlink(self.path("n.png"))
        bad = self.sweep("plot", "n.csv", "-o", "n.png", "--metric", "seed")
        self.assertEqual(bad.returncode, 2)
        self.assertIn("--metric seed: n.csv has no such per-node column; it has "
                      "packets_received, energy_mj, delivered", bad.stderr)
        self.assertFalse(os.path.exists(self.path("n.png")))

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


    def test_per_node_rows_are_each_runs_statistics_resumed_never_twice(self):
        grid = ["--seeds", "1-2", "--nodes", "2,3", "--time", "20", "--arg=-b=1",
                "--lirra", self.wrapper]
        # A sweep done before, without per-node rows: its runs are carried out
        # again for them, and their rows are not written twice.
        first = self.sweep("run", *grid, "--nodes", "2", "-o", "r.csv")
        self.assertEqual(first.returncode, 0, first.stderr)
        done = self.sweep("run", *grid, "-j", "4", "-o", "r.csv", "--per-node", "n.csv")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(len(self.logged()), 2 + 4)
        with open(self.path("r.csv")) as f:
            runs = rows_of(f.read())
        with open(self.path("n.csv")) as f:
            text = f.read()
        nodes = rows_of(text)
        self.assertEqual(len(runs), 4)
        self.assertEqual(len(nodes), 2 * 2 + 2 * 3)
        columns = list(nodes[0])
        self.assertEqual(columns[:9], [*sweep.POINT, *sweep.DEFINITION, "node"])
        self.assertIn("energy_mj", columns)
        for run_row in runs:
            with self.subTest(seed=run_row["seed"], nodes=run_row["nodes"]):
                mine = [n for n in nodes if (n["seed"], n["nodes"]) ==
                        (run_row["seed"], run_row["nodes"])]
                self.assertEqual([n["node"] for n in mine],
                                 [str(i) for i in range(int(run_row["nodes"]))])
                self.assertEqual(mine[0]["responders"], run_row["responders"])
                self.assertEqual(sum(int(n["packets_sent"]) for n in mine),
                                 int(run_row["packets"]))
                self.assertEqual({n["lirra"] for n in mine}, {run_row["lirra"]})
        # The last run's rows cut short: that run alone is carried out again.
        with open(self.path("n.csv"), "w") as f:
            f.write(text[:text.rindex("\n", 0, len(text) - 1) - 3])
        again = self.sweep("run", *grid, "-j", "4", "-o", "r.csv", "--per-node", "n.csv")
        self.assertEqual((again.returncode, again.stderr), (0, ""))
        self.assertEqual(len(self.logged()), 2 + 4 + 1)
        with open(self.path("n.csv")) as f:
            self.assertEqual(sorted(f.read().splitlines()), sorted(text.splitlines()))
        with open(self.path("r.csv")) as f:
            self.assertEqual(len(rows_of(f.read())), 4)
        # The per-run command writes one run's rows, with their header.
        one = self.sweep("one", *grid[:-2], "--lirra", BIN, "--index", "3", "--per-node", "o.csv")
        self.assertEqual(one.returncode, 0, one.stderr)
        with open(self.path("o.csv")) as f:
            self.assertEqual(list(rows_of(f.read())[0]), columns)
        for args, said in [(["--per-node", "r.csv"], "--per-node r.csv is the results file"),
                           (["--per-node", "r.csv", "-o", "n.csv"],
                            "n.csv: not a results file of this tool"),
                           (["--per-node", "missing/n.csv"], "--per-node missing/n.csv")]:
            with self.subTest(args=args):
                refused = self.sweep("run", *grid, "-o", "r.csv", *args)
                self.assertEqual(refused.returncode, 2, refused.stderr)
                self.assertIn(said, refused.stderr)

    def test_converged_says_whether_the_measure_still_changed_in_the_last_tenth(self):
        grid = ["--nodes", "3", "--arg=-b=1", "--lirra", BIN]
        # Node 0's count is last raised about 10.3 s in: within the last
        # tenth of 11 s, not of 20 s.
        count = ["--metric", r"count=^0: Counter: Value is (\d+)"]
        cases = [("20", [], "yes"), ("11", [], "no"), ("20", count, "yes"), ("11", count, "no"),
                 ("11", ["--metric", "sends=Send CRC calculated", "--dbg", "crc"], "no")]
        for number, (limit, extra, want) in enumerate(cases):
            with self.subTest(limit=limit, extra=extra):
                name = f"c{number}.csv"
                done = self.sweep("run", *grid, "--time", limit, *extra, "-o", name)
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(self.path(name)) as f:
                    self.assertEqual(rows_of(f.read())[0]["converged"], want)
        # A file written before the column is not resumed into, but still plotted.
        old = ",".join(sweep.UNCONVERGED_COLUMNS) + "\n1,3,cell,20,2,11.0,30,0.5,40,,,x,y\n"
        with open(self.path("old.csv"), "w") as f:
            f.write(old)
        refused = self.sweep("run", *grid, "--time", "20", "-o", "old.csv")
        self.assertEqual(refused.returncode, 2, refused.stderr)
        self.assertIn("old.csv: written before the converged column", refused.stderr)
        with open(self.path("old.csv")) as f:
            self.assertEqual(f.read(), old)

    def test_summary_gives_each_points_runs_and_means(self):
        done = self.sweep("run", "--seeds", "1-3", "--nodes", "2,3", "--time", "20", "--arg=-b=1",
                          "--lirra", BIN, "-o", "r.csv")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        with open(self.path("r.csv")) as f:
            rows = rows_of(f.read())
        lines = done.stdout.splitlines()
        self.assertEqual(lines[0], "sweep: 6 runs in r.csv")
        for line, nodes in zip(lines[1:], ("2", "3")):
            mine = [r for r in rows if r["nodes"] == nodes]
            packets = [float(r["packets"]) for r in mine]
            mean = sum(packets) / 3
            sd = (sum((p - mean) ** 2 for p in packets) / 2) ** 0.5
            self.assertTrue(line.startswith(f"  {nodes} nodes, cell, 20 s: 3 runs, 3 converged, "
                                            f"responders {int(nodes) - 1} ± 0, "), line)
            self.assertIn(f"packets {mean:.6g} ± {sd:.3g},", line)
        self.assertEqual(len(lines), 3)

    # Node 0's count as the session protocol's columns give it, and the same
    # taken by patterns from the run's own lines.
    METRICS = ["--metric", r"sessions=^0: A new session started",
               "--metric", r"count=^0: Counter: Value is (\d+)",
               "--metric", r"responses=Response from \d+, relay"]

    def test_metrics_from_the_run_lines_are_columns_and_resume(self):
        grid = ["--seeds", "1-2", "--nodes", "3", "--time", "20", "--arg=-b=1", "-j", "2",
                "--lirra", self.wrapper]
        plain = self.sweep("run", *grid, "-o", "plain.csv")
        self.assertEqual((plain.returncode, plain.stderr), (0, ""))
        done = self.sweep("run", *grid, *self.METRICS, "-o", "m.csv")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        header = self.sweep("header", *self.METRICS)
        self.assertEqual(header.returncode, 0, header.stderr)
        with open(self.path("plain.csv")) as f:
            plain_rows = {r["seed"]: r for r in rows_of(f.read())}
        with open(self.path("m.csv")) as f:
            text = f.read()
        self.assertEqual(text.splitlines()[0], header.stdout.rstrip("\n"))
        self.assertEqual(header.stdout.split(","), [
            "seed", "nodes", "connectivity", "time_limit", "sessions", "count", "responses",
            "converged", "packets", "wall_s", "sim_per_wall", "args", "connectivity_sha256", "lirra",
            "lirra_sha256", "dbg", "sessions_pattern", "count_pattern",
            "responses_pattern\n"])
        rows = rows_of(text)
        self.assertEqual(sorted(r["seed"] for r in rows), ["1", "2"])
        for row in rows:
            with self.subTest(seed=row["seed"]):
                session = plain_rows[row["seed"]]
                self.assertEqual((row["sessions"], row["count"], row["responses"]),
                                 ("1", session["responders"], session["responders"]))
                self.assertEqual(row["packets"], session["packets"])
                # Of the first metric: the one session began about 11 s into 20.
                self.assertEqual((row["converged"], session["converged"]), ("yes", "yes"))
                self.assertEqual((row["dbg"], row["count_pattern"]),
                                 ("temp", r"^0: Counter: Value is (\d+)"))
        runs = len(self.logged())
        again = self.sweep("run", *grid, *self.METRICS, "-o", "m.csv")
        self.assertEqual((again.returncode, again.stderr), (0, ""))
        self.assertEqual(len(self.logged()), runs)
        # Only a sweep of the same metrics, patterns and categories resumes it.
        changed = [
            (self.METRICS[:4] + ["--metric", "responses=Response from"],
             r"m\.csv:2: a row of another run definition: its --metric responses pattern "),
            (self.METRICS + ["--dbg", "temp,led"],
             r"m\.csv:2: a row of another run definition: its --dbg categories 'temp', this "
             r"sweep's 'temp,led'"),
            (self.METRICS[:4], r"m\.csv: its rows measure sessions, count, responses, this "
                               r"sweep's sessions, count; give another -o"),
            ([], r"m\.csv: its rows measure sessions, count, responses, this sweep's "
                 r"responders, reached_s"),
        ]
        for options, said in changed:
            with self.subTest(options=options):
                refused = self.sweep("run", *grid, *options, "-o", "m.csv")
                self.assertEqual(refused.returncode, 2, refused.stderr)
                self.assertRegex(refused.stderr, "^sweep: " + said)
                with open(self.path("m.csv")) as f:
                    self.assertEqual(f.read(), text)
        self.assertEqual(len(self.logged()), runs)
        # The plot takes a chosen column; a column the file lacks is refused.
        for options in ([], ["--metric", "responses"], ["--metric", "packets"]):
            with self.subTest(plot=options):
                drawn = self.sweep("plot", "m.csv", "-o", "m.png", *options)
                self.assertEqual((drawn.returncode, drawn.stderr), (0, ""))
                with open(self.path("m.png"), "rb") as f:
                    self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
                os.unlink(self.path("m.png"))
        wrong = self.sweep("plot", "m.csv", "-o", "m.png", "--metric", "responders")
        self.assertEqual(wrong.returncode, 2)
        self.assertEqual(wrong.stderr, "sweep: --metric responders: m.csv has no such column; "
                                       "it has sessions, count, responses, packets, wall_s, "
                                       "sim_per_wall\n")
        self.assertFalse(os.path.exists(self.path("m.png")))

    def test_bad_metrics_are_refused_before_any_run(self):
        cases = [  # --metric values, what the line says
            (["count"], "--metric count: give NAME=REGEX"),
            (["2nd=x"], "--metric 2nd=x: give NAME=REGEX"),
            (["a=(x"], "--metric a: '(x' is not a regular expression: missing )"),
            (["a=(x)(y)"], "--metric a: 2 groups; give one"),
            (["a="], "--metric a: the pattern is empty"),
            (["a=x\ry"], "--metric a: the pattern holds a line break"),
            (["a=x", "a=y"], "--metric a: the results already have a column of that name"),
            (["wall_s=x"], "--metric wall_s: the results already have a column of that name"),
        ]
        for specs, said in cases:
            with self.subTest(specs=specs):
                done = self.sweep("run", "--nodes", "2", "--time", "2", "--lirra", self.wrapper,
                                  "-o", "out.csv", *[f"--metric={m}" for m in specs])
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertTrue(done.stderr.startswith(f"sweep: {said}"), done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        for dbg in ("", "led temp"):
            with self.subTest(dbg=dbg):
                done = self.sweep("run", "--nodes", "2", "--lirra", self.wrapper, "-o", "out.csv",
                                  "--metric", "a=b", "--dbg", dbg)
                self.assertEqual((done.returncode, done.stderr),
                                 (2, f"sweep: --dbg {dbg!r}: give categories with commas "
                                     f"between, e.g. temp,usr1\n"))
        refused = self.sweep("run", "--nodes", "2", "--lirra", self.wrapper, "-o", "out.csv",
                             "--dbg", "led")
        self.assertEqual((refused.returncode, refused.stderr),
                         (2, "sweep: --dbg: only with --metric, whose patterns read the lines it "
                             "turns on\n"))
        self.assertFalse(os.path.exists(self.log))
        self.assertFalse(os.path.exists(self.path("out.csv")))

    def test_a_run_whose_metrics_cannot_be_trusted_fails(self):
        cases = [  # options, the line
            (["--metric", "n=Counter: (\\w+)"], "--metric n: the line '0: Counter: Value is 1' "
                                                 "gives 'Value', not a number"),
            (["--metric", "n=LEDS", "--dbg", "led,leds"],
             '--dbg led,leds: Warning: Unknown debug option: "leds"'),
        ]
        for options, said in cases:
            with self.subTest(options=options):
                done = self.sweep("one", "--nodes", "3", "--time", "20", "--arg=-b=1", "--index",
                                  "0", "--lirra", BIN, *options)
                self.assertEqual((done.returncode, done.stdout), (1, ""))
                self.assertEqual(done.stderr, f"sweep: run -b=1 -t=20 -gui 3: {said}\n")

    def test_another_application_is_measured_by_its_lines(self):
        if not BLINK:
            self.fail("LIRRA_BLINK_BIN must name lirra-blink")
        grid = ["--seeds", "1-2", "--nodes", "2", "--time", "4", "--arg=-b=1", "--lirra", BLINK]
        done = self.sweep("run", *grid, "-o", "b.csv", "--dbg", "led",
                          "--metric", r"red=LEDS: Red on\.", "--metric", r"last=^(\d+): LEDS")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        with open(self.path("b.csv")) as f:
            rows = rows_of(f.read())
        self.assertEqual(sorted(r["seed"] for r in rows), ["1", "2"])
        for row in rows:
            with self.subTest(seed=row["seed"]):
                own = run([*NETNS, BLINK, "-b=1", "-t=4", "2"], self.cwd,
                          environment(DBG="led", LIRRA_SEED=row["seed"]))
                lines = own.stdout.splitlines()
                self.assertEqual(int(row["red"]), sum(line.endswith("LEDS: Red on.")
                                                      for line in lines))
                self.assertGreater(int(row["red"]), 2)
                self.assertEqual(row["last"], [line for line in lines if ": LEDS" in line][-1]
                                 .split(":")[0])
                self.assertEqual((row["packets"], row["lirra"]), ("0", BLINK))
        # Without metrics the rows are the session protocol's layout: nothing
        # sent, nothing counted.
        plain = self.sweep("run", *grid, "-o", "p.csv")
        self.assertEqual((plain.returncode, plain.stderr), (0, ""))
        with open(self.path("p.csv")) as f:
            self.assertEqual([(r["responders"], r["reached_s"]) for r in rows_of(f.read())],
                             [("0", ""), ("0", "")])

    def test_node_0_count_is_left_empty_for_other_message_types(self):
        def sent(msg_type):
            return (frontend.RADIO_SENT, 1, 1000, frontend.encode_msg(0xFFFF, msg_type, b"\0" * 8))

        class Link:
            def __init__(self, events):
                self.events = list(events)

            def next_event(self):
                return self.events.pop(0) if self.events else None

        counted = sweep.Outcome()
        counted.responders = 2
        for types, want in (([4, 4], {"responders": "2", "reached_s": ""}),
                            ([4, 20, 21], {"responders": "", "reached_s": ""})):
            with self.subTest(types=types):
                counted.other_types = set()
                sweep.collect_events(Link(sent(t) for t in types), counted)
                self.assertEqual(sweep.measures(sweep.SESSION, counted), want)


if __name__ == "__main__":
    unittest.main()
