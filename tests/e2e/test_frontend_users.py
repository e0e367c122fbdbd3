"""Only the simulator's own user (and root) may watch or steer a run: the
ports are open to every local user, so each connection's user is checked."""

import os
import subprocess
import sys
import unittest

from frontend import COMMAND_PORT, EVENT_PORT, command_bytes, lirra_client
from lirra_run import WAIT_TIMEOUT, LirraTestCase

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


if __name__ == "__main__":
    unittest.main()
