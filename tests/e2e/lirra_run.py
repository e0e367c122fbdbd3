"""Runs the lirra executable for the end-to-end tests.

Every run gets a timeout and a fresh temporary working directory.  The
simulator always listens on the fixed front-end ports 10584 and 10585, so two
instances on one host would wait for each other's ports.  CTest runs every
test program in a network namespace of its own (LIRRA_PRIVATE_NET is then
set), where nothing else uses the ports; run outside one, all runs made
through this module, from every test process, hold one lock file for as long
as the simulator lives.
"""

import contextlib
import ctypes
import ctypes.util
import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import tty
import unittest
from typing import NamedTuple

BIN = os.environ.get("LIRRA_BIN", "")
TICKS_PER_SECOND = 4_000_000
RUN_TIMEOUT = 30  # seconds for one process, start to end
WAIT_TIMEOUT = 20  # seconds to wait for a running process to get somewhere
TSAN_REPORT = "ThreadSanitizer"  # the first word of a thread sanitizer report
LOCK_PATH = os.path.join(tempfile.gettempdir(), "lirra-e2e-ports.lock")
PRIVATE_NET = os.environ.get("LIRRA_PRIVATE_NET") == "1"

USAGE = "Usage: {prog} [-h|--help] [options] num_nodes_total\n"
HELP = (
    "Usage: {prog} [options] num_nodes\n"
    "  [options] are:\n"
    "  -h, --help        Display this message.\n"
    "  -gui              pauses simulation waiting for GUI to connect\n"
    "  -a=<model>        specifies ADC model (generic is default)\n"
    "                    options: generic random\n"
    "  -b=<sec>          motes boot over first <sec> seconds (default 10)\n"
    "  -e=<file>         use <file> for eeprom; otherwise anonymous file is used\n"
    "  -fast             events of one tick in the order scheduled (faster)\n"
    "  -l=<scale>        run sim at <scale> times real time (fp constant)\n"
    "  -r=<model>        specifies a radio model (simple is default)\n"
    "                    options: simple lossy\n"
    "  -rf=<file>        specifies file for lossy mode (lossy.nss is default)\n"
    "                    implicitly selects lossy model\n"
    "  -power=<file>     currents and supply for the energy of -stats=\n"
    "  -s=<num>          only boot <num> of nodes\n"
    "  -stats=<file>     write per-node statistics (CSV) when the run ends\n"
    "  -t=<sec>          run simulation for <sec> virtual seconds\n"
    "  num_nodes         number of nodes to simulate\n"
    "\n"
)
MODES = ("Known dbg modes: all, boot, clock, task, sched, sensor, led, crypto, route, am, "
         "crc, packet, encode, radio, logger, adc, i2c, uart, prog, sounder, time, sim, "
         "queue, simradio, hardware, simmem, usr1, usr2, usr3, temp, error, none\n")
FAILED = 255  # the exit status of exit(-1)
SIGINT_LINE = r"Exiting on SIGINT at \d+:\d+:\d+\.\d{8}\.\n"
# The front-end threads' start-up lines, printed right after the ports are opened.
THREAD_LINES = ("SIM: clientAcceptThread running.\n", "SIM: commandReadThread running.\n")
# The last start-up line before the boot times are drawn (category sim).
QUEUE_READY = "SIM: event queue initialized.\n"


class Result(NamedTuple):
    returncode: int
    stdout: str
    stderr: str


def time_text(ticks):
    """Simulated time as the simulator prints it: H:M:S and hundred-millionths."""
    fraction = ticks % TICKS_PER_SECOND * 25
    seconds = ticks // TICKS_PER_SECOND
    minutes = seconds // 60
    return f"{minutes // 60}:{minutes % 60}:{seconds % 60}.{fraction:08d}"


def generator_values(count, skip=3000):
    """The C library's rand() values that a run draws for its boot times.

    The simulator never seeds the generator (the same as seed 1), and the
    spatial model draws 3000 values for its node positions first.
    """
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    libc.srand(1)
    for _ in range(skip):
        libc.rand()
    return [libc.rand() for _ in range(count)]


def boot_ticks(count, start_interval=10):
    """Boot time of each of the first `count` nodes for a -b= value."""
    window = start_interval * TICKS_PER_SECOND
    return [i + (r % window if window > 0 else r)
            for i, r in enumerate(generator_values(count))]


def _environment(dbg):
    env = dict(os.environ)
    # A sanitized build would report at exit the events and links that the
    # simulator keeps until the end by design; other errors still show.
    env["ASAN_OPTIONS"] = ":".join(filter(None, ["detect_leaks=0", env.get("ASAN_OPTIONS")]))
    env.pop("DBG", None)
    if dbg is not None:
        env["DBG"] = dbg
    return env


@contextlib.contextmanager
def _port_lock():
    if PRIVATE_NET:
        yield
        return
    with open(LOCK_PATH, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def _decode(data):
    return data.decode("utf-8", errors="backslashreplace")


def run(args, cwd, dbg="", timeout=RUN_TIMEOUT):
    """Runs lirra to its end. `dbg` is the DBG value; None leaves DBG unset."""
    with _port_lock():
        try:
            done = subprocess.run([BIN, *args], cwd=cwd, env=_environment(dbg),
                                  stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"lirra {args} did not end within {timeout} s") from None
    return Result(done.returncode, _decode(done.stdout), _decode(done.stderr))


class Running:
    """A lirra process that the test steers while it runs.

    Standard output goes to a pseudo-terminal, so it is line buffered and each
    line can be waited for as it is printed.
    """

    def __init__(self, args, cwd, dbg="", prefix=()):
        self.args = args
        self._out = bytearray()
        self._err = bytearray()
        self._changed = threading.Condition()
        self._readers = []
        self._stack = contextlib.ExitStack()
        try:
            self._stack.enter_context(_port_lock())
            master, slave = pty.openpty()
            self._master = master
            self._stack.callback(os.close, master)
            try:
                tty.setraw(slave)  # no newline translation
                self.proc = subprocess.Popen([*prefix, BIN, *args], cwd=cwd,
                                             env=_environment(dbg), stdin=subprocess.DEVNULL,
                                             stdout=slave, stderr=subprocess.PIPE)
            finally:
                os.close(slave)
            self._stack.callback(self.proc.stderr.close)
        except BaseException:
            self._stack.close()
            raise
        for fd, into in [(master, self._out), (self.proc.stderr.fileno(), self._err)]:
            reader = threading.Thread(target=self._collect, args=(fd, into), daemon=True)
            reader.start()
            self._readers.append(reader)

    def _collect(self, fd, into):
        ready = select.poll()
        ready.register(fd, select.POLLIN)
        while True:
            ready.poll()
            # Read under the lock, so that _so_far finds every byte either
            # collected or still unread.
            with self._changed:
                try:
                    data = os.read(fd, 65536)
                except OSError:  # the terminal reports EIO once the process is gone
                    data = b""
                into.extend(data)
                self._changed.notify_all()
            if not data:
                return

    def stdout(self):
        with self._changed:
            return _decode(bytes(self._out))

    def stderr(self):
        with self._changed:
            return _decode(bytes(self._err))

    def stdout_so_far(self):
        """All the process has written to standard output until now, what is
        still on its way included: stdout() may lag behind by a read."""
        return self._so_far(self._master, self._out)

    def stderr_so_far(self):
        """The same for standard error."""
        return self._so_far(self.proc.stderr.fileno(), self._err)

    def _so_far(self, fd, into):
        with self._changed:
            pending = struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]
            if pending > 0:
                into.extend(os.read(fd, pending))
            return _decode(bytes(into))

    def wait_for_line(self, line, count=1):
        """Waits until `line` (ending in a newline) has been printed `count` times."""
        self._wait_for(self._out, "printed", line, count)

    def wait_for_error(self, line):
        """Waits until `line` (ending in a newline) is on standard error."""
        self._wait_for(self._err, "said on standard error", line, 1)

    def _wait_for(self, stream, verb, line, count):
        deadline = time.monotonic() + WAIT_TIMEOUT
        with self._changed:
            while True:
                seen = _decode(bytes(stream)).splitlines(keepends=True).count(line)
                if seen >= count:
                    return
                left = deadline - time.monotonic()
                # Once the process has ended, what it wrote last may still be
                # on its way to the readers.
                ended = (self.proc.poll() is not None
                         and not any(reader.is_alive() for reader in self._readers))
                if ended or left <= 0:
                    raise AssertionError(
                        f"lirra {self.args}: {line!r} {verb} {seen} of {count} times; "
                        f"exit status {self.proc.poll()}; output so far:\n"
                        + _decode(bytes(self._out))[-4000:] + _decode(bytes(self._err)))
                self._changed.wait(min(left, 0.1))

    def wait_for_sigint_handler(self):
        """Waits until the process catches SIGINT."""
        mask = 1 << (signal.SIGINT - 1)
        deadline = time.monotonic() + WAIT_TIMEOUT
        while not self._catches(mask):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"lirra {self.args} never caught SIGINT; "
                                     f"exit status {self.proc.poll()}")
            time.sleep(0.01)

    def main_thread_sleeps(self):
        """How often the simulation thread has gone to sleep so far: once for
        every pass of a wait that wakes now and then to look again (for an
        event in an idle run, for a front end with -gui), and whenever else
        it blocks."""
        with open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/status") as status:
            for line in status:
                if line.startswith("voluntary_ctxt_switches:"):
                    return int(line.split()[1])
        raise AssertionError("no voluntary_ctxt_switches in /proc")

    def wait_for_idle_rounds(self, rounds):
        """Waits until the simulation thread has gone to sleep `rounds` more
        times. While it only waits, each sleep ends one pass of its loop, so
        whatever the passes before the last would print has been printed."""
        deadline = time.monotonic() + WAIT_TIMEOUT
        goal = self.main_thread_sleeps() + rounds
        while True:
            try:
                slept = self.main_thread_sleeps() - goal + rounds
            except FileNotFoundError:  # the process has ended
                slept = None
            if slept is not None and slept >= rounds:
                return
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"lirra {self.args}: the simulation thread slept {slept} of "
                                     f"{rounds} times; exit status {self.proc.poll()}")
            time.sleep(0.01)

    def _catches(self, mask):
        try:
            with open(f"/proc/{self.proc.pid}/status") as status:
                for line in status:
                    if line.startswith("SigCgt:"):
                        return int(line.split()[1], 16) & mask != 0
        except FileNotFoundError:
            pass
        return False

    def open_files(self):
        """Where the process's open descriptors lead."""
        fd_dir = f"/proc/{self.proc.pid}/fd"
        targets = []
        for fd in os.listdir(fd_dir):
            with contextlib.suppress(OSError):
                targets.append(os.readlink(os.path.join(fd_dir, fd)))
        return targets

    def send(self, sig):
        self.proc.send_signal(sig)

    def finish(self, timeout=RUN_TIMEOUT):
        """Waits for the process to end and returns what it printed."""
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.close()
            raise AssertionError(f"lirra {self.args} did not end within {timeout} s") from None
        self.close()
        return Result(self.proc.returncode, self.stdout(), _decode(bytes(self._err)))

    def close(self):
        """Ends the process if it still runs and releases what it held."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for reader in self._readers:
            reader.join(WAIT_TIMEOUT)
        self._stack.close()


class LirraTestCase(unittest.TestCase):
    """Gives every test a fresh working directory and runs lirra in it."""

    maxDiff = None

    def setUp(self):
        if not BIN:
            self.fail("LIRRA_BIN must name the lirra executable")
        workdir = tempfile.TemporaryDirectory(prefix="lirra-e2e-")
        self.addCleanup(workdir.cleanup)
        self.cwd = workdir.name

    def run_lirra(self, args, dbg="", timeout=RUN_TIMEOUT):
        return run(args, self.cwd, dbg, timeout)

    def start_lirra(self, args, dbg="", prefix=()):
        """Starts lirra; `prefix` is a command that runs it (setpriv ...)."""
        running = Running(args, self.cwd, dbg, prefix)
        self.addCleanup(running.close)
        return running

    def interrupt_when_ready(self, args, dbg="sim"):
        """Runs lirra until it has finished start-up, then ends it with SIGINT."""
        running = self.start_lirra(args, dbg)
        running.wait_for_line(QUEUE_READY)
        running.send(signal.SIGINT)
        return running.finish()

    def assertEndsWithSigint(self, result):
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"(\A|\n)" + SIGINT_LINE + r"\Z")

    def end(self, running):
        """Ends a run with SIGINT, checks that it ended as it should and that
        the thread sanitizer, where it is built in, reported nothing."""
        running.send(signal.SIGINT)
        result = running.finish()
        self.assertEndsWithSigint(result)
        self.assertNotIn(TSAN_REPORT, result.stderr)
        return result
