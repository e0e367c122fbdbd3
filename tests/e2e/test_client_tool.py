"""The command-line client against a running simulation, and against a
program of another user that holds the front-end ports first."""

import os
import signal
import subprocess
import sys
import tempfile
import unittest

import frontend
from lirra_run import BIN, WAIT_TIMEOUT, LirraTestCase
from test_frontend_users import OTHER, as_user, can_switch_user

REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TOOL = os.path.join(REPO, "client", "lirra_client.py")

# Poses as a simulator: listens on both front-end ports, sends whoever
# connects to the event port a debug event, and prints, per connection, the
# port and the bytes it got before the other end closed.
IMPOSTOR = r"""
import select, socket, struct, sys
ports = {socket.create_server(("127.0.0.1", p)): p for p in (10584, 10585)}
print("listening", flush=True)
while True:
    ready, _, _ = select.select(list(ports), [], [])
    for server in ready:
        conn, _ = server.accept()
        if ports[server] == 10585:
            text = b"impostor's line\n".ljust(512, b"\0")
            conn.sendall(struct.pack(">HHqH", 0, 0, 0, len(text)) + text)
        got = b""
        while True:
            try:
                chunk = conn.recv(4096)
            except ConnectionResetError:  # closed with the event unread
                chunk = b""
            if not chunk:
                break
            got += chunk
        print(ports[server], got.hex() or "nothing", flush=True)
        conn.close()
"""


def tool(*args, **popen):
    return subprocess.Popen([sys.executable, TOOL, *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, **popen)


class ClientToolTest(LirraTestCase):
    def test_watch_wait_and_commands(self):
        running = self.start_lirra(["-gui", "-s=0", "2"], dbg="sim,boot,led")
        running.wait_for_line("SIM: Waiting for connection from GUI...\n")
        watch = tool("watch", "--count", "5")
        self.addCleanup(watch.kill)
        frontend.wait_for_output(running, r"^SIM: Got client connection fd \d+$")
        wait = tool("wait", r"Yellow o[nf]+\.$")
        self.addCleanup(wait.kill)
        frontend.wait_for_sockets(running, 4)  # two listening, two event clients

        on = tool("on", "1", "--at", "2.5")
        self.assertEqual(on.communicate(timeout=WAIT_TIMEOUT), ("", ""))
        self.assertEqual(on.returncode, 0)
        out, err = wait.communicate(timeout=WAIT_TIMEOUT)
        self.assertEqual((wait.returncode, out, err),
                         (0, "0:0:2.50000000 1 debug LEDS: Yellow off.\n", ""))
        out, err = watch.communicate(timeout=WAIT_TIMEOUT)
        self.assertEqual(watch.returncode, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[0], "0:0:0.00000000 65535 init numMotes=2")
        self.assertEqual(lines[1:], ["0:0:2.50000000 1 debug LEDS: initialized.",
                                     "0:0:2.50000000 1 debug LEDS: Red off.",
                                     "0:0:2.50000000 1 debug LEDS: Yellow off.",
                                     "0:0:2.50000000 1 debug LEDS: Green off."])
        frontend.wait_for_output(running, "^1: LEDS: Green off.$")
        running.send(signal.SIGINT)
        self.assertEndsWithSigint(running.finish())

    def test_errors_are_one_line(self):
        cases = [(["--timeout", "0.2", "on", "1"], "lirra_client.py: cannot connect to 127.0.0.1:10584: "
                               "Connection refused\n"),
                 (["uart", "1", "--data", "0g"],
                  "lirra_client.py: --data must be hex digits, two a byte: '0g'\n")]
        for args, line in cases:
            with self.subTest(args=args):
                run = tool(*args)
                self.assertEqual(run.communicate(timeout=WAIT_TIMEOUT), ("", line))
                self.assertEqual(run.returncode, 2)


@unittest.skipUnless(can_switch_user(),
                     "running a program under another user id needs root outside a user "
                     "namespace (setpriv)")
class ImpostorTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="lirra-impostor-")
        self.addCleanup(folder.cleanup)
        self.cwd = folder.name

    def test_ports_held_by_another_user_are_refused_before_a_byte(self):
        impostor = subprocess.Popen([*as_user(OTHER), sys.executable, "-c", IMPOSTOR],
                                    stdout=subprocess.PIPE, text=True)
        self.addCleanup(impostor.stdout.close)
        self.addCleanup(impostor.wait)
        self.addCleanup(impostor.kill)
        self.assertEqual(impostor.stdout.readline(), "listening\n")
        me = os.geteuid()
        cases = [  # command line, port, its one line
            ([sys.executable, TOOL, "watch", "--count", "1"], 10585,
             "lirra_client.py: refusing 127.0.0.1:10585: its listener belongs to user "
             f"{OTHER}, not to you (user {me})\n"),
            ([sys.executable, TOOL, "on", "1"], 10584,
             "lirra_client.py: refusing 127.0.0.1:10584: its listener belongs to user "
             f"{OTHER}, not to you (user {me})\n"),
            # The recorder on this machine's ports: its simulator waits for
            # them, and the files it names are never made.
            ([sys.executable, os.path.join(REPO, "tools", "record.py"), "--no-netns",
              "-o", os.path.join(self.cwd, "run.jsonl"), "--stdout",
              os.path.join(self.cwd, "run.out"), "--lirra", BIN, "--", "-t=5", "1"], 10585,
             "record: refusing 127.0.0.1:10585: its listener belongs to user "
             f"{OTHER}, not to you (user {me})\n"),
        ]
        for cmd, port, line in cases:
            with self.subTest(cmd=cmd[1:3]):
                done = subprocess.run(cmd, capture_output=True, text=True,
                                      stdin=subprocess.DEVNULL, timeout=WAIT_TIMEOUT)
                self.assertEqual((done.stdout, done.stderr), ("", line))
                self.assertNotEqual(done.returncode, 0)
                self.assertEqual(impostor.stdout.readline(), f"{port} nothing\n")
        self.assertEqual(os.listdir(self.cwd), [])


if __name__ == "__main__":
    unittest.main()
