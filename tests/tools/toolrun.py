"""Shared pieces of the research tools' tests.

The simulator always listens on the fixed front-end ports, and other test
processes on the same host run simulators too: every simulator that these
tests start runs in a network namespace of its own (`unshare -rn`), with only
its own loopback interface.
"""

import ctypes
import ctypes.util
import os
import subprocess
import sys
import tempfile
import unittest

BIN = os.environ.get("LIRRA_BIN", "")
BLINK = os.environ.get("LIRRA_BLINK_BIN", "")  # lirra-blink: an application beside lirra
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(REPO, "tools")
TICKS_PER_SECOND = 4_000_000
TIMEOUT = 120  # seconds for one command, start to end

# Runs the rest of the command line in a new network namespace whose loopback
# interface is up.
NETNS = ["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$@"', "netns"]


def environment(**changes):
    """The test's environment with DBG, LIRRA_SEED and ASan leak checks settled.

    A change to None removes the variable.
    """
    env = dict(os.environ)
    env.pop("DBG", None)
    env.pop("LIRRA_SEED", None)
    # The simulator keeps its events and links until it ends, by design.
    env["ASAN_OPTIONS"] = ":".join(filter(None, ["detect_leaks=0", env.get("ASAN_OPTIONS")]))
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def run(cmd, cwd, env=None, timeout=TIMEOUT, **kwargs):
    """Runs a command to its end and returns the CompletedProcess (text);
    standard input is empty unless `input` gives it."""
    if "input" not in kwargs:
        kwargs["stdin"] = subprocess.DEVNULL
    try:
        return subprocess.run(cmd, cwd=cwd, env=env or environment(), capture_output=True,
                              text=True, errors="backslashreplace", timeout=timeout, **kwargs)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"{cmd} did not end within {timeout} s") from None


def tool(name):
    """The command line that runs one of the Python tools."""
    return [sys.executable, os.path.join(TOOLS, name)]


def generator_values(seed, count, skip=3000):
    """rand() values after srand(seed), past the spatial model's 3000 draws."""
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    libc.srand(seed)
    for _ in range(skip):
        libc.rand()
    return [libc.rand() for _ in range(count)]


class ToolTestCase(unittest.TestCase):
    """Gives every test a fresh working directory."""

    maxDiff = None

    def setUp(self):
        workdir = tempfile.TemporaryDirectory(prefix="lirra-tools-")
        self.addCleanup(workdir.cleanup)
        self.cwd = workdir.name

    def need_bin(self):
        if not BIN:
            self.fail("LIRRA_BIN must name the lirra executable")

    def lirra(self, args, timeout=TIMEOUT, **env):
        """Runs the simulator in its own network namespace."""
        self.need_bin()
        return run([*NETNS, BIN, *args], self.cwd, environment(**env), timeout)

    def path(self, name):
        return os.path.join(self.cwd, name)


def run_with_terminal(cmd, cwd, env=None, timeout=TIMEOUT):
    """Runs a command with standard error on a pseudo-terminal: (status,
    standard output, what reached the terminal)."""
    import pty
    import threading

    master, slave = pty.openpty()
    proc = subprocess.Popen(cmd, cwd=cwd, env=env or environment(), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    terminal = bytearray()

    def collect():
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO once the process has gone
                return
            if not data:
                return
            terminal.extend(data)

    reader = threading.Thread(target=collect)
    reader.start()
    try:
        stdout, _ = proc.communicate(timeout=timeout)
    finally:
        if proc.poll() is None:
            proc.kill()
        reader.join(timeout)
        os.close(master)
    return proc.returncode, stdout.decode(errors="backslashreplace"), terminal.decode(
        errors="backslashreplace")


BUILD = os.environ.get("LIRRA_BUILD_DIR", "")
CMAKE = os.environ.get("LIRRA_CMAKE", "cmake")


def install_build(label):
    """The build installed with cmake --install into a temporary prefix, as
    a user installs it: (the temporary folder, to clean up, and the prefix)."""
    if not BUILD:
        raise AssertionError("LIRRA_BUILD_DIR must name the build folder")
    tmp = tempfile.TemporaryDirectory(prefix=f"lirra-{label}-")
    prefix = os.path.join(tmp.name, "prefix")
    done = subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix],
                          capture_output=True, text=True, check=False)
    if done.returncode != 0:
        tmp.cleanup()
        raise AssertionError(f"cmake --install failed:\n{done.stdout}{done.stderr}")
    return tmp, prefix
