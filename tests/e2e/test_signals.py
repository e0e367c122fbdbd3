"""Ending a run: Ctrl-C and other signals, time limits, runs without one,
idle runs and a standard output that fails."""

import ctypes
import os
import re
import signal
import subprocess
import time
import unittest

import frontend
from lirra_run import (BIN, SIGINT_LINE, WAIT_TIMEOUT, LirraTestCase, _environment, _port_lock,
                       boot_ticks, time_text)

WRITE_SYSCALL = 1  # x86-64 and the numbering /proc/PID/syscall shows
TGKILL_SYSCALL = 234
# What a run with nothing to simulate says once, on standard error.
IDLE_AT_START = ("SIM: Nothing is left to simulate at 0:0:0.00000000 and no front end is "
                 "connected; waiting for a front end's command on port 10584.\n")


def signal_main_thread(pid, sig):
    """Sends sig to the process's main thread itself, the one that is in the
    write: a signal sent to the process may be taken by any of its threads."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.syscall(TGKILL_SYSCALL, pid, pid, sig) != 0:
        raise OSError(ctypes.get_errno(), "tgkill")


def blocked_in_write(pid):
    """True while the process's main thread sleeps in write(2) on a full pipe."""
    try:
        with open(f"/proc/{pid}/syscall") as syscall:
            in_write = syscall.read().split()[0] == str(WRITE_SYSCALL)
        # Where it sleeps: named only while it does, and a pipe's write while
        # it waits for room.
        with open(f"/proc/{pid}/wchan") as wchan:
            return in_write and "pipe_write" in wchan.read()
    except (OSError, IndexError):
        return False


class SigintTest(LirraTestCase):
    def test_ctrl_c_ends_the_run(self):
        running = self.start_lirra(["5"], dbg="")
        running.wait_for_sigint_handler()
        # Under way: start-up takes a few milliseconds of the processor, the
        # run all it gets.
        deadline = time.monotonic() + WAIT_TIMEOUT
        while cpu_seconds(running.proc.pid) < 0.2:
            self.assertLess(time.monotonic(), deadline, "the run never got under way")
            self.assertIsNone(running.proc.poll())
            time.sleep(0.01)
        running.send(signal.SIGINT)
        result = running.finish()
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertRegex(result.stdout, re.compile(r"\A" + SIGINT_LINE + r"\Z"))
        # Interrupted after the first boot, not before the first event.
        self.assertNotEqual(result.stdout, "Exiting on SIGINT at 0:0:0.00000000.\n")

    def test_zero_or_negative_limit_means_none(self):
        ticks = boot_ticks(5)
        first = min(range(5), key=lambda i: ticks[i])
        first_boot = f"{first}: BOOT: Mote booting at time {time_text(ticks[first])}.\n"
        for limit in ["-t=0", "-t=-1"]:
            with self.subTest(limit=limit):
                running = self.start_lirra([limit, "5"], dbg="boot")
                running.wait_for_line(first_boot)
                running.send(signal.SIGINT)
                result = running.finish()
                self.assertEndsWithSigint(result)
                self.assertNotIn("completed", result.stdout)
                self.assertEqual(result.stderr, "")

    def test_ctrl_c_while_output_is_blocked_loses_nothing(self):
        # 1000 nodes print more at start-up than a pipe holds: nobody reads
        # until the simulator is stuck in a write, then SIGINT arrives.
        ticks = boot_ticks(1000)
        with _port_lock():
            proc = subprocess.Popen([BIN, "-t=0", "1000"], env=_environment("sim,boot"),
                                    cwd=self.cwd, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.addCleanup(proc.kill)
            deadline = time.monotonic() + WAIT_TIMEOUT
            while not blocked_in_write(proc.pid):
                self.assertLess(time.monotonic(), deadline, "never blocked in a write")
                self.assertIsNone(proc.poll())
                time.sleep(0.01)
            signal_main_thread(proc.pid, signal.SIGINT)
            out, err = proc.communicate(timeout=WAIT_TIMEOUT)
        self.assertEqual((proc.returncode, err), (0, b""))
        lines = out.decode().splitlines(keepends=True)
        self.assertEqual([line for line in lines if line.startswith("SIM: Time for mote ")],
                         [f"SIM: Time for mote {i} initialized to {t}.\n"
                          for i, t in enumerate(ticks)])
        self.assertEqual([line for line in lines if "BOOT: Scheduling" in line],
                         [f"999: BOOT: Scheduling for boot at {time_text(t)}.\n" for t in ticks])
        self.assertEqual(len([line for line in lines if line.startswith("Exiting on SIGINT")]), 1)
        self.assertRegex(lines[-1], "\\A" + SIGINT_LINE + "\\Z")

    def test_idle_run_waits_without_spinning(self):
        # No node boots and there is no time limit: nothing ever happens, and
        # the process should sleep rather than burn a core until Ctrl-C.
        # The processor time it takes over one second of waiting is the
        # measure: a second of wall time is the window, not a guess.
        running = self.start_lirra(["-s=0", "3"], dbg="sim")
        running.wait_for_error(IDLE_AT_START)
        before = cpu_seconds(running.proc.pid)
        time.sleep(1.0)
        used = cpu_seconds(running.proc.pid) - before
        running.send(signal.SIGINT)
        self.assertEndsWithSigint(running.finish())
        self.assertLess(used, 0.25)


class EndOfRunTest(LirraTestCase):
    """Other ways a run ends: the signals of job schedulers and terminals, and
    a standard output that can no longer be written."""

    def start_to_file(self, args, dbg, out):
        proc = subprocess.Popen([BIN, *args], env=_environment(dbg), cwd=self.cwd,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE)
        self.addCleanup(proc.kill)
        return proc

    def test_sigterm_and_sighup_end_the_run_with_every_line_written(self):
        args, dbg = ["-t=0", "30"], "temp,led"
        for sig, status in [(signal.SIGTERM, 143), (signal.SIGHUP, 129)]:
            with self.subTest(sig.name):
                path = os.path.join(self.cwd, f"{sig.name}.out")
                with _port_lock(), open(path, "wb") as out:
                    proc = self.start_to_file(args, dbg, out)
                    # Well beyond one buffer of output, and in the middle of the next.
                    deadline = time.monotonic() + WAIT_TIMEOUT
                    while os.path.getsize(path) < 20000:
                        self.assertLess(time.monotonic(), deadline, "the run printed too little")
                        self.assertIsNone(proc.poll())
                        time.sleep(0.01)
                    proc.send_signal(sig)
                    _, err = proc.communicate(timeout=WAIT_TIMEOUT)
                self.assertEqual((proc.returncode, err), (status, b""))
                with open(path) as out:
                    lines = out.read().splitlines(keepends=True)
                closing = re.fullmatch(rf"Exiting on {sig.name} at (\d+):(\d+):(\d+)\.\d{{8}}\.\n",
                                       lines[-1])
                self.assertIsNotNone(closing, lines[-1])
                # Every line before it is whole, and they are the run's own lines
                # in order: a run with a limit just past the signal printed them.
                hours, minutes, seconds = map(int, closing.groups())
                limit = (hours * 60 + minutes) * 60 + seconds + 1
                whole = self.run_lirra([f"-t={limit}", "30"], dbg=dbg, timeout=120)
                self.assertEqual(lines[:-1], whole.stdout.splitlines(keepends=True)[:len(lines) - 1])

    def test_standard_output_that_fails_ends_the_run(self):
        # A reader that goes away (lirra ... | head -c 1000) ends the run
        # quietly, as a broken pipe ends command-line tools; any other failure
        # with a line, since the output is no longer whole.
        with _port_lock():
            proc = subprocess.Popen([BIN, "-t=0", "3"], env=_environment(None), cwd=self.cwd,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            self.addCleanup(proc.kill)
            self.assertEqual(len(proc.stdout.read(1000)), 1000)
            proc.stdout.close()
            err = proc.communicate(timeout=WAIT_TIMEOUT)[1]
        self.assertEqual((proc.returncode, err), (141, b""))

        with _port_lock(), open("/dev/full", "wb") as full:
            proc = self.start_to_file(["-t=1", "3"], "boot", full)
            err = proc.communicate(timeout=WAIT_TIMEOUT)[1]
        self.assertEqual((proc.returncode, err),
                         (255, b"SIM: Cannot write standard output: No space left on device\n"))

    def test_standard_output_that_cannot_be_written_ends_the_run_at_start(self):
        # Closed (lirra ... >&-), its number would go to the first front-end
        # socket, and the run would end at its first line with a broken pipe
        # and no word; open for reading only, every line would fail.
        for name, setup in [("closed", lambda: os.close(1)),
                            ("read-only", lambda: os.dup2(os.open(os.devnull, os.O_RDONLY), 1))]:
            with self.subTest(name), _port_lock():
                proc = subprocess.Popen([BIN, "-t=1", "3"], env=_environment(""), cwd=self.cwd,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, preexec_fn=setup)
                self.addCleanup(proc.kill)
                err = proc.communicate(timeout=WAIT_TIMEOUT)[1]
                self.assertEqual((proc.returncode, err),
                                 (255, b"SIM: Cannot write standard output: Bad file descriptor\n"))


class LimitAndIdleTest(LirraTestCase):
    IDLE = (r"\ASIM: Nothing is left to simulate at {} and no front end is connected; "
            r"waiting for a front end's command on port 10584\.\n\Z")

    def test_time_limit_in_fractions_of_a_second(self):
        # 1.6 s is 6,400,000 ticks: nodes 3 and 0 boot before it, 1 s would
        # have seen node 3 alone.
        ticks = boot_ticks(5)
        result = self.run_lirra(["-t=1.6", "5"], dbg="boot")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        booted = [line for line in result.stdout.splitlines() if "Mote booting" in line]
        self.assertEqual(booted, [f"{i}: BOOT: Mote booting at time {time_text(ticks[i])}."
                                  for i in sorted(range(5), key=lambda i: ticks[i])
                                  if ticks[i] < 1.6 * 4_000_000])
        self.assertEqual(len(booted), 2)
        self.assertTrue(result.stdout.endswith("\nSimulation of 5 motes completed.\n"))

    def test_an_idle_run_says_once_that_it_waits_for_a_front_end(self):
        running = self.start_lirra(["-s=0", "-t=1", "3"], dbg="")
        running.wait_for_error(IDLE_AT_START)
        # Each pass of the idle loop would say it again.
        running.wait_for_idle_rounds(5)
        running.send(signal.SIGINT)
        result = running.finish()
        self.assertEqual(result.stdout, "Exiting on SIGINT at 0:0:0.00000000.\n")
        self.assertRegex(result.stderr, self.IDLE.format(r"0:0:0\.00000000"))

    def test_an_idle_run_with_a_front_end_says_nothing_until_it_leaves(self):
        running = self.start_lirra(["-t=0", "1"], dbg="sim")
        front_end = frontend.client(events=False)
        # Off once it has surely booted; its events then run out, and
        # nothing else comes.
        front_end.turn_off(0, 20 * 4_000_000)
        running.wait_for_line("SIM: Turning off mote 0\n")
        running.wait_for_idle_rounds(10)
        self.assertEqual(running.stderr_so_far(), "")
        front_end.close()
        wait_for_stderr(running)
        running.send(signal.SIGINT)
        result = running.finish()
        self.assertEndsWithSigint(result)
        self.assertRegex(result.stderr, self.IDLE.format(r"\d+:\d+:\d+\.\d{8}"))


def wait_for_stderr(running):
    deadline = time.monotonic() + WAIT_TIMEOUT
    while not running.stderr():
        if running.proc.poll() is not None or time.monotonic() > deadline:
            raise AssertionError("nothing was said on standard error")
        time.sleep(0.02)


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


if __name__ == "__main__":
    unittest.main()
