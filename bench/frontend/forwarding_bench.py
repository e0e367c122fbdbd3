#!/usr/bin/env python3
"""Cost of forwarding events to a front end: the same run with no client and
with one event client that acknowledges every event at once.

    python3 bench/frontend/forwarding_bench.py --bin build/lirra [--nodes 100]
        [--seconds 30] [--dbg led] [--repeat 3]

Each run happens in a network namespace of its own (unshare -rn), so the
front-end ports of other runs on the machine do not matter. Runs are
deterministic, so both runs raise the same events: their count comes from
the client's run, and events per wall-clock second are that count over each
run's wall time. Prints one table row per setting.
"""

import argparse
import os
import socket
import statistics
import struct
import subprocess
import sys
import time

HEADER = struct.Struct(">HHqH")


def recv_exactly(sock, count, buf):
    view = memoryview(buf)[:count]
    got = 0
    while got < count:
        n = sock.recv_into(view[got:], count - got)
        if n == 0:
            return False
        got += n
    return True


def acking_client(port=10585):
    """Connects, acknowledges every event at once, returns the count at the end."""
    deadline = time.monotonic() + 20
    while True:
        try:
            sock = socket.create_connection(("127.0.0.1", port))
            break
        except ConnectionRefusedError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.02)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buf = bytearray(14 + 512)
    count = 0
    while recv_exactly(sock, 14, buf):
        length = HEADER.unpack_from(buf)[3]
        if not recv_exactly(sock, length, buf):
            break
        sock.sendall(b"\0")
        count += 1
    return count


def one_run(args, with_client):
    env = dict(os.environ, DBG=args.dbg)
    cmd = [args.bin, f"-t={args.seconds}", str(args.nodes)]
    if with_client:
        cmd.insert(1, "-gui")  # no event is raised before the client is there
    began = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    count = acking_client() if with_client else None
    if proc.wait() != 0:
        sys.exit(f"{cmd} failed with status {proc.returncode}")
    return time.monotonic() - began, count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="the lirra executable")
    parser.add_argument("--nodes", type=int, default=100)
    parser.add_argument("--seconds", type=int, default=30, help="simulated seconds")
    parser.add_argument("--dbg", default="", help="DBG for the runs (default: empty)")
    parser.add_argument("--repeat", type=int, default=3, help="runs of each kind (median)")
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    if os.environ.get("LIRRA_PRIVATE_NET") != "1":
        os.execvp("unshare", ["unshare", "-rn", "sh", "-c",
                              'ip link set lo up && LIRRA_PRIVATE_NET=1 exec "$0" "$@"',
                              sys.executable, *sys.argv])
    alone = statistics.median(one_run(args, False)[0] for _ in range(args.repeat))
    runs = [one_run(args, True) for _ in range(args.repeat)]
    paced = statistics.median(wall for wall, _ in runs)
    events = runs[0][1]
    print(f"| {args.nodes} nodes, {args.seconds} simulated s, DBG={args.dbg!r} | {events} events "
          f"| no client: {alone:.2f} s, {events / alone:,.0f} events/s "
          f"| one acking client: {paced:.2f} s, {events / paced:,.0f} events/s "
          f"| {paced / alone:.1f}x |")


if __name__ == "__main__":
    main()
