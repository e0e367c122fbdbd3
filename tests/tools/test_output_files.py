"""Files the tools write: a missing or regular file is replaced once whole, a
symlink is followed (the link stays a link), a FIFO or a character device is
written straight through, anything else is refused before any work; nothing
is left beside the file when a tool fails or is killed."""

import json
import os
import signal
import socket
import stat
import subprocess
import sys
import threading
import time
import unittest
from unittest import mock

from manual import page
from toolrun import BIN, REPO, TIMEOUT, TOOLS, ToolTestCase, environment, run, tool

sys.path.insert(0, TOOLS)
import cli  # noqa: E402
import recording  # noqa: E402
import sweep  # noqa: E402

CLIENT = os.path.join(REPO, "client", "lirra_client.py")
REFUSAL = "is a socket; give a regular file, a FIFO or a character device"


class FifoReader:
    """Reads a FIFO to its end in a thread, from before the writer opens it."""

    def __init__(self, path):
        os.mkfifo(path)
        self.path = path
        self.data = None
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        with open(self.path, "rb") as f:
            self.data = f.read()

    def result(self):
        self.thread.join(TIMEOUT)
        if self.thread.is_alive():
            # Nobody opened it: let the reader go, and fail.
            os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
            self.thread.join(TIMEOUT)
        return self.data


class Terminal:
    """A pseudo-terminal: its slave is a character device that is safe to
    name as an output (a tool that replaced it by mistake could not), and
    what is written there is read from the master in a thread."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        self.data = bytearray()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO once no slave is open
                return
            if not chunk:
                return
            self.data.extend(chunk)

    def result(self):
        """What came, once every writer has closed the slave."""
        os.close(self.slave)
        self.thread.join(TIMEOUT)
        os.close(self.master)
        return bytes(self.data)


def unix_socket(path):
    sock = socket.socket(socket.AF_UNIX)
    sock.bind(path)
    return sock


def leftovers(folder):
    """Names beside the outputs that a tool may have left."""
    return sorted(n for n in os.listdir(folder) if n.endswith(".part") or n.endswith(".lock"))


class ReplacementTest(ToolTestCase):
    """The shared helper, in this process."""

    def put(self, path, data=b"new content"):
        out = cli.Replacement(path, "wb")
        try:
            out.file.write(data)
            out.commit()
        finally:
            out.close()

    def test_each_kind_of_path(self):
        def regular(p):
            with open(p, "w") as f:
                f.write("old")

        def link_to(target, make=None):
            def make_link(p):
                if make:
                    make(self.path(target))
                os.symlink(target, p)
            return make_link

        # How the path is made, what it is afterwards and where the content went.
        cases = [
            ("regular", regular, stat.S_ISREG, "out"),
            ("missing", None, stat.S_ISREG, "out"),
            ("symlink to a regular file", link_to("target", regular), stat.S_ISLNK, "target"),
            ("dangling symlink", link_to("target"), stat.S_ISLNK, "target"),
            ("symlink to a symlink", link_to("middle", link_to("target", regular)),
             stat.S_ISLNK, "target"),
        ]
        for name, make, kind, holder in cases:
            with self.subTest(name):
                self.setUp()
                out = self.path("out")
                if make:
                    make(out)
                before = sorted(os.listdir(self.cwd))
                writing = cli.Replacement(out, "wb")
                writing.file.write(b"new content")
                writing.file.flush()
                # Until the commit the folder is as it was: nothing beside.
                self.assertEqual(sorted(os.listdir(self.cwd)), before)
                writing.commit()
                writing.close()
                self.assertTrue(kind(os.lstat(out).st_mode))
                with open(self.path(holder), "rb") as f:
                    self.assertEqual(f.read(), b"new content")
                self.assertEqual(sorted(os.listdir(self.cwd)), sorted({*before, holder}))
                self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o666 & ~cli._umask())

    def test_fifo_and_character_device_are_written_through(self):
        reader = FifoReader(self.path("fifo"))
        self.put(self.path("fifo"), b"to the reader")
        self.assertEqual(reader.result(), b"to the reader")
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("fifo")).st_mode))
        # Through a symlink the device is opened as named too.
        os.symlink("/dev/null", self.path("null"))
        for path in ("/dev/null", self.path("null")):
            with self.subTest(path=path):
                self.put(path)
                self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))
        self.assertTrue(os.path.islink(self.path("null")))
        self.assertEqual(sorted(os.listdir(self.cwd)), ["fifo", "null"])

    def test_other_kinds_are_refused(self):
        sock = unix_socket(self.path("sock"))
        self.addCleanup(sock.close)
        os.mkdir(self.path("folder"))
        os.symlink("sock", self.path("to_sock"))
        cases = [
            ("sock", f"-o sock: {REFUSAL}"),
            ("to_sock", f"-o to_sock: {REFUSAL}"),
            ("folder", "-o folder: is a folder"),
            ("gone/out", f"-o gone/out: the folder {self.path('gone')} does not exist"),
        ]
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.cwd)
        for path, message in cases:
            with self.subTest(path=path):
                with self.assertRaises(cli.BadValue) as caught:
                    cli.writable_folder(path, "-o")
                self.assertEqual(str(caught.exception), message)
                self.assertRaises(cli.BadValue, cli.Replacement, path, "wb")
        self.assertEqual(sorted(os.listdir(self.cwd)), ["folder", "sock", "to_sock"])

    def test_nothing_is_left_when_writing_stops_before_the_commit(self):
        # Unnamed files where the file system has them, else a named
        # temporary file beside, which close() removes.
        for unnamed in (True, False):
            with self.subTest(unnamed=unnamed), \
                    mock.patch.object(cli.Replacement, "_unnamed",
                                      cli.Replacement._unnamed if unnamed else lambda self: None):
                out = self.path("out")
                with open(out, "w") as f:
                    f.write("old")
                writing = cli.Replacement(out, "wb")
                self.assertEqual(writing.temporary is None, unnamed)
                writing.file.write(b"half")
                writing.close()
                self.assertEqual(os.listdir(self.cwd), ["out"])
                with open(out) as f:
                    self.assertEqual(f.read(), "old")


def user_namespaces():
    return subprocess.run(["unshare", "-rm", "true"], capture_output=True).returncode == 0


# Runs a command with a small full file system (a tmpfs in a mount namespace
# of its own) at $1, holding the file "out" copied from $4 before it filled
# up; then lists what is in it into $2 and copies "out" to $3.
FULL_DISK = """
full=$1 listing=$2 copy=$3 seed=$4; shift 4
mount -t tmpfs -o size=64k lirra-full "$full" || exit 99
cp "$seed" "$full/out"
head -c 1048576 /dev/zero > "$full/filler" 2>/dev/null
"$@"; status=$?
ls -A "$full" > "$listing"
cp "$full/out" "$copy"
exit $status
"""


@unittest.skipUnless(user_namespaces(), "unprivileged user namespaces are not available")
class FullDiskTest(ToolTestCase):
    def on_full_disk(self, command, content):
        """Runs a command whose output file is <full>/out, holding `content`
        before: (status, stderr, what the folder holds after, the content of
        out after)."""
        full = self.path("full")
        os.mkdir(full)
        with open(self.path("seed"), "w") as f:
            f.write(content)
        done = run(["unshare", "-rm", "sh", "-c", FULL_DISK, "sh", full, self.path("listing"),
                    self.path("copy"), self.path("seed"), *command(os.path.join(full, "out"))],
                   self.cwd)
        self.assertNotEqual(done.returncode, 99, done.stderr)
        with open(self.path("listing")) as f:
            listing = f.read().split()
        with open(self.path("copy")) as f:
            return done.returncode, done.stderr, listing, f.read()

    def test_a_tool_that_runs_out_of_space_leaves_nothing_beside(self):
        many = self.path("many.jsonl")
        with open(many, "w") as f:
            f.write(json.dumps(recording.header()) + "\n")
            for i in range(2000):  # 128 kB of pcap
                f.write(json.dumps({"kind": "radio", "time": i, "node": 0, "msg": {},
                                    "raw": "00" * 44}) + "\n")
        self.need_bin()
        cases = [
            ("lirra_pcap", lambda out: [*tool("lirra_pcap.py"), many, out]),
            ("sweep", lambda out: [*tool("sweep.py"), "run", "--nodes", "2", "--time", "1",
                                   "--lirra", BIN, "-o", out]),
            ("helper, named temporary", lambda out: [
                sys.executable, "-c",
                "import sys; sys.path.insert(0, sys.argv[1]); import cli\n"
                "cli.Replacement._unnamed = lambda self: None\n"
                "out = cli.Replacement(sys.argv[2], 'wb')\n"
                "try:\n out.file.write(bytes(1 << 17)); out.commit()\n"
                "finally:\n out.close()", TOOLS, out]),
        ]
        # A results file cut in its last line is rewritten before any run.
        kept = {"sweep": ",".join(sweep.COLUMNS) + "\n1,2,ce"}
        for name, command in cases:
            with self.subTest(name):
                self.setUp()
                before = kept.get(name, "kept")
                status, err, listing, content = self.on_full_disk(command, before)
                self.assertEqual(status, 1, err)
                self.assertIn("No space left on device", err)
                self.assertEqual(listing, ["filler", "out"])
                self.assertEqual(content, before)


class ToolOutputsTest(ToolTestCase):
    """Every tool that writes files, run as a user would."""

    def setUp(self):
        super().setUp()
        self.rec = self.path("run.jsonl")
        raw = (bytes(2) + b"\x04" + bytes(41)).hex()  # an IntMsg, all else zero
        with open(self.rec, "w") as f:
            f.write(json.dumps({**recording.header(), "args": ["-t=1", "2"]}) + "\n")
            for entry in ({"kind": "init", "time": 0, "node": 0xFFFF, "numMotes": 2},
                          {"kind": "debug", "time": 5, "node": 0, "text": "LEDS: Red on.\n"},
                          {"kind": "radio", "time": 10, "node": 1, "msg": {}, "raw": raw}):
                f.write(json.dumps(entry) + "\n")
        self.sock = unix_socket(self.path("sock"))
        self.addCleanup(self.sock.close)

    def refused(self, command, prog, flag):
        before = sorted(os.listdir(self.cwd))
        done = run(command, self.cwd)
        self.assertEqual((done.returncode, done.stderr),
                         (2, f"{prog}: {flag}{' ' if flag else ''}sock: {REFUSAL}\n"))
        self.assertEqual(sorted(os.listdir(self.cwd)), before)

    def link(self, name, target):
        with open(self.path(target), "w") as f:
            f.write("old")
        os.symlink(self.path(target), self.path(name))

    def assert_linked(self, name, target):
        self.assertEqual(os.readlink(self.path(name)), self.path(target))
        with open(self.path(target), "rb") as f:
            content = f.read()
        self.assertNotEqual(content, b"old")
        self.assertEqual(leftovers(self.cwd), [])
        return content

    def test_pcap(self):
        self.refused([*tool("lirra_pcap.py"), self.rec, "sock"], "lirra_pcap", "pcap file")
        # The manual's example of a refusal, as it stands there.
        example = page("docs/tools.md").block("$ tools/lirra_pcap.py run.jsonl ")
        command, said = example.splitlines()
        name = command.split()[-1]
        self.addCleanup(unix_socket(self.path(name)).close)
        done = run([*tool("lirra_pcap.py"), *command.split()[2:]], self.cwd)
        self.assertEqual((done.returncode, done.stderr), (2, said + "\n"))
        done = run([*tool("lirra_pcap.py"), self.rec, "plain.pcap"], self.cwd)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        with open(self.path("plain.pcap"), "rb") as f:
            plain = f.read()
        reader = FifoReader(self.path("fifo"))
        done = run([*tool("lirra_pcap.py"), self.rec, "fifo"], self.cwd)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(reader.result(), plain)
        self.link("trace.pcap", "real.pcap")
        done = run([*tool("lirra_pcap.py"), self.rec, "trace.pcap"], self.cwd)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(self.assert_linked("trace.pcap", "real.pcap"), plain)

    def test_figures(self):
        os.mkdir(self.path("figures"))
        os.symlink("../sock", self.path("figures/packets.png"))
        before = sorted(os.listdir(self.path("figures")))
        done = run([*tool("plot_recording.py"), self.rec, "-o", "figures"], self.cwd)
        self.assertEqual((done.returncode, done.stderr),
                         (2, f"plot_recording: figure figures/packets.png: {REFUSAL}\n"))
        self.assertEqual(sorted(os.listdir(self.path("figures"))), before)
        os.unlink(self.path("figures/packets.png"))
        self.link("figures/leds.png", "leds.png")
        os.symlink("/dev/null", self.path("figures/packets.png"))
        done = run([*tool("plot_recording.py"), self.rec, "-o", "figures"], self.cwd)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertTrue(self.assert_linked("figures/leds.png", "leds.png").startswith(b"\x89PNG"))
        self.assertEqual(os.readlink(self.path("figures/packets.png")), "/dev/null")
        self.assertEqual(sorted(os.listdir(self.path("figures"))),
                         ["leds.png", "packets.png", "responders.png"])

    def test_sweep(self):
        self.need_bin()
        grid = ["--nodes", "2", "--time", "1", "--lirra", BIN]
        self.refused([*tool("sweep.py"), "run", *grid, "-o", "sock"], "sweep", "-o")
        self.link("results.csv", "real.csv")
        os.unlink(self.path("real.csv"))  # the link dangles until the sweep writes
        reader = FifoReader(self.path("plot.png"))
        done = run([*tool("sweep.py"), "run", *grid, "-o", "results.csv", "--plot", "plot.png"],
                   self.cwd)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertTrue(os.path.islink(self.path("results.csv")))
        with open(self.path("real.csv")) as f:
            self.assertEqual(len(f.read().splitlines()), 2)
        self.assertTrue(reader.result().startswith(b"\x89PNG"))
        self.assertEqual(leftovers(self.cwd), [])
        # Straight through a FIFO: the header and the row as they come.
        reader = FifoReader(self.path("rows"))
        done = run([*tool("sweep.py"), "run", *grid, "-o", "rows"], self.cwd)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        header, row = reader.result().decode().splitlines()
        self.assertTrue(header.startswith("seed,nodes,"))
        self.assertTrue(row.startswith("1,2,cell,1,"))
        terminal = Terminal()
        done = run([*tool("sweep.py"), "run", *grid, "-o", terminal.path, "--plot", "p.png"],
                   self.cwd)
        self.assertEqual((done.returncode, done.stderr),
                         (2, f"sweep: --plot: the results go straight through {terminal.path}, "
                             f"so there is no file to plot them from\n"))
        self.assertEqual(terminal.result(), b"")

    def test_record_and_replay(self):
        self.need_bin()
        record = [*tool("record.py"), "--lirra", BIN]
        for flag in ("-o", "--pcap", "--stdout"):
            with self.subTest(refused=flag):
                outputs = {"-o": "r.jsonl", flag: "sock"}
                self.refused([*record, *[a for f, p in outputs.items() for a in (f, p)], "--",
                              "-t=1", "2"], "record", flag)
        self.refused([*tool("replay.py"), self.rec, "--lirra", BIN, "--stdout", "sock"],
                     "replay", "--stdout")
        self.link("rec.jsonl", "real.jsonl")
        reader = FifoReader(self.path("trace"))
        terminal = Terminal()
        done = run([*record, "-o", "rec.jsonl", "--pcap", "trace", "--stdout", terminal.path,
                    "--", "-b=1", "-t=12", "2"], self.cwd, environment(DBG="led"))
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertTrue(terminal.result().endswith(b"Simulation of 2 motes completed.\r\n"))
        self.assert_linked("rec.jsonl", "real.jsonl")
        _, entries = recording.read(self.path("rec.jsonl"))
        trace = reader.result()
        # The trace holds the recording's radio messages (64 bytes each after
        # the 24 of the file header).
        radio = [e for e in entries if e["kind"] == "radio"]
        self.assertGreater(len(radio), 0)
        self.assertEqual(len(trace), 24 + 64 * len(radio))

    def test_client_record(self):
        self.need_bin()
        client = [sys.executable, CLIENT, "--command-port", "1", "--event-port", "1"]
        self.refused([*client, "record", "sock"], "lirra_client.py", "")
        self.link("events.jsonl", "real.jsonl")
        # The simulator and the client in a network namespace of their own.
        script = ('ip link set lo up && (DBG=led "$1" -gui -b=1 -t=2 2 > /dev/null &) && '
                  'shift && exec "$@"')
        done = run(["unshare", "-rn", "sh", "-c", script, "netns", BIN, sys.executable, CLIENT,
                    "record", "events.jsonl"], self.cwd)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assert_linked("events.jsonl", "real.jsonl")
        _, entries = recording.read(self.path("events.jsonl"))
        self.assertEqual(entries[0]["kind"], "init")


# Stands in for the simulator: says it started, then waits to be killed.
STARTED_AND_WAITING = """#!/bin/sh
touch "$LIRRA_STARTED"
i=0
while [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
"""


class KilledTest(ToolTestCase):
    def test_a_record_killed_before_its_run_starts_leaves_nothing_beside(self):
        wrapper = self.path("lirra")
        with open(wrapper, "w") as f:
            f.write(STARTED_AND_WAITING)
        os.chmod(wrapper, 0o755)
        for name in ("run.jsonl", "run.out"):
            with open(self.path(name), "w") as f:
                f.write("kept")
        started = self.path("started")
        proc = subprocess.Popen([*tool("record.py"), "--lirra", wrapper, "-o", "run.jsonl",
                                 "--pcap", "run.pcap", "--stdout", "run.out", "--", "3"],
                                cwd=self.cwd, env=environment(LIRRA_STARTED=started),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + TIMEOUT
            while not os.path.exists(started) and proc.poll() is None \
                    and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertTrue(os.path.exists(started), proc.stderr.read() if proc.poll() else "")
            proc.send_signal(signal.SIGKILL)
            proc.wait(TIMEOUT)
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.stderr.close()
        self.assertEqual(sorted(os.listdir(self.cwd)), ["lirra", "run.jsonl", "run.out",
                                                        "started"])
        for name in ("run.jsonl", "run.out"):
            with open(self.path(name)) as f:
                self.assertEqual(f.read(), "kept")


if __name__ == "__main__":
    unittest.main()
