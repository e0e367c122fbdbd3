"""Only the simulator's own user (and root) may watch or steer a run: the
ports are open to every local user, so each connection's user is checked."""

import math
import os
import re
import subprocess
import sys
import threading
import time
import unittest

import frontend
from frontend import COMMAND_PORT, EVENT_PORT, command_bytes, lirra_client
from lirra_run import TSAN_REPORT, WAIT_TIMEOUT, LirraTestCase

OTHER, ANOTHER = 65534, 65533

# A front end of its own: connects to a port, sends a turn-on command there
# when it is the command port, and says whether the simulator answered
# (an acknowledgement, or the start-up event of a -gui run) or closed.
CLIENT = """
import socket, sys
sock = socket.create_connection(("127.0.0.1", int(sys.argv[1])), 10)
sock.settimeout(10)
sock.sendall(bytes.fromhex(sys.argv[2]))
try:
    answer = sock.recv(1)
except ConnectionResetError:
    answer = b""
print("served" if answer else "closed")
"""

# Connects and closes at once, as often as asked, and says how often it got in.
FLOOD = """
import socket, sys
for _ in range(int(sys.argv[2])):
    socket.create_connection(("127.0.0.1", int(sys.argv[1])), 10).close()
print(sys.argv[2])
"""
# The listening sockets' backlog of one makes a connection now and then wait
# a second for the kernel to try again, so a flood is kept short.
FLOOD_SIZE = 40
SUMMARY = re.compile(r"^SIM: Refused (\d+) more connections? (on port \d+ (?:from user \d+|whose "
                     r"user cannot be told)|of other users)\.$")
FIRST = re.compile(r"^SIM: Refusing connection (on port \d+)(?:(: its user cannot be told)| "
                   r"(from user \d+): not the simulator's user)\.$")


def as_user(uid):
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]


def can_switch_user():
    try:
        return subprocess.run([*as_user(OTHER), "true"], capture_output=True).returncode == 0
    except OSError:
        return False


def front_end_of(uid, port):
    """What a front end run under `uid` gets on `port`: "served" or "closed"."""
    sent = command_bytes(lirra_client.AM_TURNONMOTECOMMAND, 0) if port == COMMAND_PORT else b""
    done = subprocess.run([*([] if uid is None else as_user(uid)), sys.executable, "-c", CLIENT,
                           str(port), sent.hex()],
                          capture_output=True, text=True, timeout=WAIT_TIMEOUT)
    return done.stdout.strip() or done.stderr


def flood(uid, port, count):
    done = subprocess.run([*as_user(uid), sys.executable, "-c", FLOOD, str(port), str(count)],
                          capture_output=True, text=True, timeout=10 * WAIT_TIMEOUT)
    return done.stdout.strip() or done.stderr


def refusals_said(output):
    """The refused connections that the lines of `output` account for, by
    user: each one's first refusal line, then the counts of its summaries."""
    said = {}
    for line in output.splitlines():
        if (m := FIRST.match(line)):
            who = m.group(1) + (" whose user cannot be told" if m.group(2) else " " + m.group(3))
            said.setdefault(who, []).append(1)
        elif (m := SUMMARY.match(line)):
            said.setdefault(m.group(2), []).append(int(m.group(1)))
    return said


def refusal(port, uid):
    return (f"SIM: Refusing connection on port {port} from user {uid}: "
            "not the simulator's user.\n")


@unittest.skipUnless(can_switch_user(),
                     "running a front end under another user id needs root outside a user "
                     "namespace (setpriv)")
class UserTest(LirraTestCase):
    def test_another_users_front_end_is_refused_on_both_ports(self):
        running = self.start_lirra(["-gui", "-s=0", "1"], dbg="sim")
        running.wait_for_line("SIM: Waiting for connection from GUI...\n")
        for port in (COMMAND_PORT, EVENT_PORT):
            with self.subTest(port=port):
                self.assertEqual(front_end_of(OTHER, port), "closed")
                running.wait_for_line(refusal(port, OTHER))
        # Its command was never read, and the run still waits for its own
        # user's front end, which is served.
        self.assertNotIn("SIM: Got client connection", running.stdout())
        self.assertEqual(front_end_of(None, EVENT_PORT), "served")
        result = self.end(running)
        self.assertNotIn("SIM: Reading command", result.stdout)

    def test_the_simulators_own_user_and_root_are_served(self):
        os.chmod(self.cwd, 0o777)
        running = self.start_lirra(["-s=0", "1"], dbg="sim", prefix=as_user(OTHER))
        running.wait_for_line("SIM: event queue initialized.\n")
        for uid, answer in [(OTHER, "served"), (0, "served"), (ANOTHER, "closed")]:
            with self.subTest(uid=uid):
                self.assertEqual(front_end_of(uid, COMMAND_PORT), answer)
        result = self.end(running)
        self.assertEqual(result.stdout.count("SIM: Turning on mote 0\n"), 2)
        self.assertEqual(result.stdout.count("SIM: Refusing connection"), 1)
        self.assertIn(refusal(COMMAND_PORT, ANOTHER), result.stdout)

    def test_a_flood_of_refusals_is_counted_and_said_between_lines(self):
        # Node 0's first message is printed byte by byte, one event each:
        # the front end holds the run in the middle of that line, and the
        # flood comes then.
        running = self.start_lirra(["-gui", "-b=1", "-t=12", "3"], dbg="am")
        events = frontend.connect(EVENT_PORT)
        self.addCleanup(events.close)
        holding, release = threading.Event(), threading.Event()
        self.addCleanup(release.set)

        def front_end():
            after_sending = False
            try:
                while True:
                    header, payload = lirra_client.read_message(events)
                    if after_sending and not holding.is_set():
                        holding.set()
                        release.wait(WAIT_TIMEOUT)
                    after_sending = (header.type == lirra_client.AM_DEBUGMSGEVENT
                                     and payload.startswith(b"Sending message:"))
                    events.sendall(b"\0")
            except OSError:  # the run has ended
                return

        reader = threading.Thread(target=front_end, daemon=True)
        reader.start()
        self.assertTrue(holding.wait(WAIT_TIMEOUT))
        self.assertEqual(flood(OTHER, COMMAND_PORT, FLOOD_SIZE), str(FLOOD_SIZE))
        # Accepted after every connection of the flood, so each of those has
        # been refused by now.
        self.assertEqual(front_end_of(None, COMMAND_PORT), "served")
        self.assertNotIn("Refus", running.stdout())
        release.set()
        result = running.finish()
        reader.join(WAIT_TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn(TSAN_REPORT, result.stderr)

        lines = result.stdout.splitlines()
        self.assertEqual([line for line in lines if "Refus" in line and
                          not line.startswith("SIM: Refus")], [])
        said = refusals_said(result.stdout)
        self.assertEqual(sum(sum(counts) for counts in said.values()), FLOOD_SIZE, said)
        # One full line per user, and the rest in counts (the run ends within
        # a second or two of the flood: at the end, or at a second's mark).
        for who, counts in said.items():
            with self.subTest(who):
                self.assertLessEqual(len(counts), 3, counts)
        self.assertEqual(lines[-1], "Simulation of 3 motes completed.")

    def test_refusals_of_an_idle_run_are_one_line_then_counts(self):
        running = self.start_lirra(["-s=0", "1"], dbg="error")
        began = time.monotonic()
        self.assertEqual(flood(OTHER, COMMAND_PORT, FLOOD_SIZE), str(FLOOD_SIZE))
        self.assertEqual(front_end_of(None, COMMAND_PORT), "served")
        result = self.end(running)
        seconds = time.monotonic() - began
        said = refusals_said(result.stdout)
        self.assertEqual(sum(sum(counts) for counts in said.values()), FLOOD_SIZE, said)
        first = [line for line in result.stdout.splitlines()
                 if line.startswith("SIM: Refusing connection")]
        self.assertEqual(len(first), len(said), first)
        # After its first line, a count a second at most per user, and one
        # at the end.
        for who, counts in said.items():
            with self.subTest(who):
                self.assertLessEqual(len(counts), 2 + math.ceil(seconds), counts)

if __name__ == "__main__":
    unittest.main()
