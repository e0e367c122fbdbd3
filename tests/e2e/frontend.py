"""What the front-end tests share: the client module and connecting to a run.

The simulator opens its ports during start-up, so a connection made right
after the process starts may be refused; `connect` and `client` retry until
the port listens.
"""

import os
import re
import socket
import sys
import time

from lirra_run import TSAN_REPORT, WAIT_TIMEOUT  # noqa: F401 (tests name TSAN_REPORT here)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "client"))

import lirra_client  # noqa: E402

COMMAND_PORT = lirra_client.COMMAND_PORT
EVENT_PORT = lirra_client.EVENT_PORT


def _retry(make):
    deadline = time.monotonic() + WAIT_TIMEOUT
    while True:
        try:
            return make()
        except ConnectionRefusedError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def connect(port):
    """A raw connection to one of the simulator's ports."""
    sock = _retry(lambda: socket.create_connection(("127.0.0.1", port), WAIT_TIMEOUT))
    sock.settimeout(WAIT_TIMEOUT)
    return sock


def client(**options):
    """A lirra_client.Client, once the simulator listens."""
    options.setdefault("timeout", WAIT_TIMEOUT)
    return _retry(lambda: lirra_client.Client(**options))


def is_closed(sock, within=WAIT_TIMEOUT):
    """True when the peer closes the connection within `within` seconds."""
    sock.settimeout(within)
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def events_until(front_end, mote, last_line):
    """Events up to and including node `mote`'s debug event of `last_line`."""
    events = []
    while True:
        event = front_end.next_event()
        events.append(event)
        if (event.type == lirra_client.AM_DEBUGMSGEVENT and event.mote == mote
                and event.fields["debugMessage"] == last_line):
            return events


def wait_for_output(running, pattern, count=1):
    """Waits until standard output has `count` lines matching `pattern` (re.search)."""
    regex = re.compile(pattern)
    deadline = time.monotonic() + WAIT_TIMEOUT
    while True:
        lines = [line for line in running.stdout().splitlines() if regex.search(line)]
        if len(lines) >= count:
            return lines
        if running.proc.poll() is not None or time.monotonic() > deadline:
            raise AssertionError(f"{pattern!r} printed {len(lines)} of {count} times; output:\n"
                                 + running.stdout()[-3000:])
        time.sleep(0.02)


def command_bytes(msg_type, mote, ticks=0, payload=b""):
    header = lirra_client.Header(msg_type, mote, ticks, len(payload))
    return lirra_client.encode_header(header) + payload


def settle():
    """Gives the accept thread a moment to take a connection just made: the
    connection is complete for the client before the simulator has it."""
    time.sleep(0.3)


def recv_exactly(sock, count):
    return lirra_client._recv_exactly(sock, count)


def wait_for_sockets(running, count):
    """Waits until the simulator holds `count` sockets: its two listening
    sockets and the connections it has accepted."""
    deadline = time.monotonic() + WAIT_TIMEOUT
    while True:
        held = sum(target.startswith("socket:") for target in running.open_files())
        if held >= count:
            return
        if running.proc.poll() is not None or time.monotonic() > deadline:
            raise AssertionError(f"the simulator holds {held} of {count} sockets")
        time.sleep(0.02)
