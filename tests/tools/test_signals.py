"""No signal to a tool leaves a process of it behind: SIGTERM stops a tool
like Ctrl-C (what is done is kept, status 143), and after SIGKILL its
simulators die with it."""

import os
import signal
import subprocess
import time
import unittest
import uuid

from toolrun import BIN, ToolTestCase, environment, run, tool

MARK = "LIRRA_SIGNAL_TEST"


def marked(mark):
    """The processes whose environment carries `mark`, as {pid: executable}."""
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as f:
                if f"{MARK}={mark}".encode() not in f.read().split(b"\0"):
                    continue
            found[int(name)] = os.path.realpath(f"/proc/{name}/exe")
        except OSError:
            continue  # gone meanwhile, or not ours
    return found


def wait_until(condition, within=60.0):
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


class SignalTest(ToolTestCase):
    def start(self, args, simulators=1, **env):
        """Starts a tool with a mark of its own in its environment and waits
        until that many simulators of it run."""
        mark = uuid.uuid4().hex
        proc = subprocess.Popen([*tool(args[0]), *args[1:]], cwd=self.cwd,
                                env=environment(**{MARK: mark, **env}),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.reap, proc, mark)
        real = os.path.realpath(BIN)
        running = wait_until(lambda: sum(exe == real for exe in marked(mark).values())
                             >= simulators)
        self.assertTrue(running, f"{args[0]} started no simulator")
        time.sleep(0.3)  # well into the run
        return proc, mark

    def reap(self, proc, mark):
        # Whatever the outcome, the test leaves nothing running either.
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        for pid in marked(mark):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def signal_leaves_nothing(self, args, simulators=1, **env):
        for signum in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(tool=args[0], signal=signum.name):
                proc, mark = self.start(args, simulators, **env)
                proc.send_signal(signum)
                _, err = proc.communicate(timeout=60)
                left = wait_until(lambda: not marked(mark), within=10)
                self.assertTrue(left, f"left running: {marked(mark)}")
                if signum == signal.SIGTERM:
                    self.assertEqual(proc.returncode, 143, err)
                else:
                    self.assertEqual(proc.returncode, -signal.SIGKILL)
                yield signum, err

    def test_record_and_replay(self):
        self.need_bin()
        # Paced at ten times real time: three simulated seconds per wall one.
        args = ["-l=10", "-b=1", "-t=40", "3"]
        for signum, err in self.signal_leaves_nothing(
                ["record.py", "-o", "run.jsonl", "--lirra", BIN, "--", *args], DBG="led"):
            with open(self.path("run.jsonl")) as f:
                kept = f.readlines()
            self.assertGreater(len(kept), 2, "the recording keeps the events that came")
            if signum == signal.SIGTERM:
                self.assertEqual(err, "")
        done = run([*tool("record.py"), "-o", "whole.jsonl", "--lirra", BIN, "--", *args],
                   self.cwd, environment(DBG="led"))
        self.assertEqual(done.returncode, 0, done.stderr)
        list(self.signal_leaves_nothing(["replay.py", "whole.jsonl", "--lirra", BIN]))

    def test_sweep(self):
        self.need_bin()
        grid = ["--seeds", "1-4", "--nodes", "3", "--time", "60", "--arg=-l=2", "--lirra", BIN]
        for signum, err in self.signal_leaves_nothing(
                ["sweep.py", "run", *grid, "-j", "2", "-o", "out.csv"], simulators=2):
            with open(self.path("out.csv")) as f:
                self.assertTrue(f.readline().startswith("seed,nodes,"))
            if signum == signal.SIGTERM:
                self.assertRegex(err, r"^sweep: interrupted; 0 of 4 runs are in ")
        list(self.signal_leaves_nothing(["sweep.py", "one", *grid, "--index", "0"]))


if __name__ == "__main__":
    unittest.main()
