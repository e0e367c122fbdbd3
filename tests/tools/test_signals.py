"""No signal to a tool leaves a process of it behind: SIGTERM stops a tool
like Ctrl-C (what is done is kept, status 143), and after SIGKILL its
simulators die with it. The recorder and the replay stop their simulator as
Ctrl-C does and keep all it wrote."""

import json
import os
import signal
import subprocess
import sys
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
    def start(self, args, simulators=1, ready=None, **env):
        """Starts a tool with a mark of its own in its environment and waits
        until that many simulators of it run and, if given, ready() holds."""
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
        if ready is not None:
            self.assertTrue(wait_until(ready), f"{args[0]} did not get under way")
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

    def signal_leaves_nothing(self, args, simulators=1, ready=None, **env):
        for signum in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(tool=args[0], signal=signum.name):
                proc, mark = self.start(args, simulators, ready, **env)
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
        recording = self.path("run.jsonl")

        def recorded():
            try:
                with open(recording) as f:
                    return f.readlines()
            except FileNotFoundError:
                return []

        # Signalled once events have come: the header, the start-up event
        # and a LED line.
        for signum, err in self.signal_leaves_nothing(
                ["record.py", "-o", "run.jsonl", "--lirra", BIN, "--", *args],
                ready=lambda: len(recorded()) >= 3, DBG="led"):
            self.assertGreater(len(recorded()), 2, "the recording keeps the events that came")
            if signum == signal.SIGTERM:
                self.assertEqual(err, "")
            os.remove(recording)  # the next round's must be its own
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


SIGINT_LINE = r"Exiting on SIGINT at \d+:\d+:\d+\.\d{8}\.\n"
STATUS = {signal.SIGINT: 130, signal.SIGTERM: 143, signal.SIGHUP: 129}

# A simulator that starts a run for its front end and then will not stop:
# it ignores SIGINT.
STUBBORN = f"""#!{sys.executable}
import signal, socket, struct, time
signal.signal(signal.SIGINT, signal.SIG_IGN)
server = socket.create_server(("127.0.0.1", 10585))
conn, _ = server.accept()
conn.sendall(struct.pack(">HHqH", 4, 0xFFFF, 0, 4) + struct.pack("<i", 1))
print("stubborn: started", flush=True)
conn.recv(1)
while True:
    time.sleep(60)
"""


class StopKeepsOutputTest(ToolTestCase):
    def started(self, cmd, ready, **env):
        """Starts a tool and waits until ready() says its run is under way."""
        proc = subprocess.Popen([*tool(cmd[0]), *cmd[1:]], cwd=self.cwd,
                                env=environment(**env), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.assertTrue(wait_until(ready), f"{cmd[0]} did not get under way")
        return proc

    def stopped(self, proc, signum):
        proc.send_signal(signum)
        _, err = proc.communicate(timeout=60)
        return proc.returncode, err

    def recorded_lines(self, name):
        try:
            with open(self.path(name)) as f:
                return f.readlines()
        except FileNotFoundError:
            return []

    def test_record_keeps_the_output_and_the_closing_line(self):
        self.need_bin()
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signum.name):
                recorded, printed = f"{signum.name}.jsonl", f"{signum.name}.out"
                # Paced at twice real time, stopped once three LED lines are in
                # (after the header and the start-up event).
                proc = self.started(["record.py", "-o", recorded, "--stdout", printed,
                                     "--lirra", BIN, "--", "-l=2", "-b=1", "-t=60", "5"],
                                    lambda: len(self.recorded_lines(recorded)) >= 5, DBG="led")
                self.assertEqual(self.stopped(proc, signum), (STATUS[signum], ""))
                with open(self.path(printed)) as f:
                    out = f.read().splitlines(keepends=True)
                self.assertRegex(out[-1], f"^{SIGINT_LINE}$")
                # Every line the simulator printed is an event of the
                # recording, and the other way round, to its last.
                entries = [json.loads(line) for line in self.recorded_lines(recorded)]
                told = [f"{e['node']}: {e['text']}" for e in entries if e.get("kind") == "debug"]
                self.assertEqual(out[:-1], told)
                self.assertGreaterEqual(len(told), 3)
                self.assertNotIn("end", [e.get("kind") for e in entries])

    def test_replay_keeps_the_output_and_the_closing_line(self):
        self.need_bin()
        done = run([*tool("record.py"), "-o", "whole.jsonl", "--stdout", "whole.out",
                    "--lirra", BIN, "--", "-l=5", "-b=1", "-t=60", "5"], self.cwd,
                   environment(DBG="led"))
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        with open(self.path("whole.out")) as f:
            whole = f.read().splitlines(keepends=True)
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signum.name):
                # The replay's output file is in place once the first event
                # has come.
                printed = f"{signum.name}.out"
                proc = self.started(["replay.py", "whole.jsonl", "--stdout", printed,
                                     "--lirra", BIN], lambda: os.path.exists(self.path(printed)))
                self.assertEqual(self.stopped(proc, signum), (STATUS[signum], ""))
                with open(self.path(printed)) as f:
                    out = f.read().splitlines(keepends=True)
                self.assertRegex(out[-1], f"^{SIGINT_LINE}$")
                self.assertEqual(out[:-1], whole[:len(out) - 1])
                self.assertLess(len(out), len(whole))

    def test_a_simulator_that_will_not_stop_is_killed_after_a_grace(self):
        stubborn = self.path("stubborn")
        with open(stubborn, "w") as f:
            f.write(STUBBORN)
        os.chmod(stubborn, 0o755)
        proc = self.started(["record.py", "-o", "run.jsonl", "--stdout", "run.out",
                             "--lirra", stubborn, "--", "1"],
                            lambda: len(self.recorded_lines("run.jsonl")) == 2)
        start = time.monotonic()
        self.assertEqual(self.stopped(proc, signal.SIGTERM),
                         (143, "record: the simulator did not end within 5 s of SIGINT; "
                               "killing it\n"))
        self.assertGreaterEqual(time.monotonic() - start, 5)
        with open(self.path("run.out")) as f:
            self.assertEqual(f.read(), "stubborn: started\n")


if __name__ == "__main__":
    unittest.main()
