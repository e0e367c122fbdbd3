#!/usr/bin/env python3
"""Simulated seconds per wall-clock second of `lirra -fast`, of a normal
`lirra` run and of a packet-level peer simulator, side by side, at the same
node counts and with the peer's traffic matched to lirra's.

    python3 bench/peer_compare.py --lirra build/lirra --peer /path/to/wsn --nodes 100,300,1000

The peer is any program that takes `--nodes=N --simTime=S --rate=R` and
simulates N nodes in one cell, each broadcasting R frames per simulated
second (the ns-3 peer's `wsn`, built outside this tree as its README says).
R is matched to lirra: a normal run `DBG=crc lirra -t=S N` counts the radio
sends ("Send CRC calculated" lines), and R = sends / (N x S); give
--rate N=R,... to use known rates instead. Then, for each node count, the
three runs go in turn (lirra -fast, lirra, peer; the first one moves to the
end every round) for --rounds rounds, each timed from outside as a whole
process, lirra in a network namespace of its own for its ports, DBG empty.
Prints, for each node count and program, the median and range of simulated
seconds per wall-clock second, and the ratios taken round by round.

This is a benchmark: its figures depend on the machine. Nothing here
asserts a speed."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time


def fail(message):
    print(f"peer_compare: {message}", file=sys.stderr)
    sys.exit(2)


def node_counts(text):
    try:
        counts = [int(x) for x in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a list of node counts: {text!r}") from None
    if not counts or any(n < 2 or n > 1000 for n in counts):
        raise argparse.ArgumentTypeError(f"node counts must lie in 2..1000: {text!r}")
    return counts


def rates(text):
    out = {}
    for item in text.split(","):
        nodes, sep, rate = item.partition("=")
        try:
            if not sep:
                raise ValueError
            out[int(nodes)] = float(rate)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not N=R,...: {text!r}") from None
        if not out[int(nodes)] > 0:
            raise argparse.ArgumentTypeError(f"a rate must be above 0: {item!r}")
    return out


def positive(kind):
    def parse(text):
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
        if value <= 0:
            raise argparse.ArgumentTypeError(f"must be above 0: {text!r}")
        return value
    return parse


def in_namespace(argv):
    """argv run in a network namespace of its own, with its loopback up."""
    return ["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$@"', "sh", *argv]


def lirra_env(dbg):
    env = dict(os.environ)
    env["DBG"] = dbg
    return env


def matched_rate(lirra, nodes, seconds):
    """Radio sends per node per simulated second of `lirra -t=seconds nodes`."""
    proc = subprocess.Popen(in_namespace([lirra, f"-t={seconds}", str(nodes)]),
                            env=lirra_env("crc"), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    sends = sum(1 for line in proc.stdout if b"Send CRC calculated" in line)
    if proc.wait() != 0:
        fail(f"the counting run of {nodes} nodes ended with status {proc.returncode}")
    if sends == 0:
        fail(f"the counting run of {nodes} nodes sent nothing: no traffic to match")
    return sends / (nodes * seconds)


def wall_seconds(argv, env=None):
    start = time.perf_counter()
    done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        fail(f"{' '.join(argv)} ended with status {done.returncode}: "
             f"{done.stderr.decode(errors='replace').strip()[-300:]}")
    return wall


def spread(values, digits):
    values = sorted(values)
    return (f"{statistics.median(values):.{digits}f} "
            f"({values[0]:.{digits}f}-{values[-1]:.{digits}f})")


def main():
    parser = argparse.ArgumentParser(
        description="lirra -fast, a normal lirra run and a packet-level peer side by side, "
                    "in interleaved rounds, with the peer's traffic matched.")
    parser.add_argument("--lirra", required=True, help="the lirra executable")
    parser.add_argument("--peer", required=True,
                        help="the peer's executable (--nodes=N --simTime=S --rate=R)")
    parser.add_argument("--nodes", type=node_counts, default=[100, 300, 1000],
                        help="node counts, comma-separated (default 100,300,1000)")
    parser.add_argument("--seconds", type=positive(int), default=60,
                        help="simulated seconds of every run (default 60)")
    parser.add_argument("--rounds", type=positive(int), default=5,
                        help="rounds of the three runs for each node count (default 5)")
    parser.add_argument("--rate", type=rates, default={},
                        help="known matched rates, N=R,... (otherwise counted from lirra)")
    args = parser.parse_args()
    for name, path in (("--lirra", args.lirra), ("--peer", args.peer)):
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            fail(f"{name}: not an executable file: {path}")
    if shutil.which("unshare") is None:
        fail("unshare (util-linux) is needed to give each lirra run its own ports")
    lirra, peer, secs = os.path.abspath(args.lirra), os.path.abspath(args.peer), args.seconds

    rows = []
    for n in args.nodes:
        rate = args.rate.get(n)
        if rate is None:
            rate = matched_rate(lirra, n, secs)
        runs = {
            "-fast": (in_namespace([lirra, "-fast", f"-t={secs}", str(n)]), lirra_env("")),
            "normal": (in_namespace([lirra, f"-t={secs}", str(n)]), lirra_env("")),
            "peer": ([peer, f"--nodes={n}", f"--simTime={secs}", f"--rate={rate:.4f}"], None),
        }
        order = list(runs)
        speed = {name: [] for name in runs}
        for r in range(args.rounds):
            for name in order[r % 3:] + order[:r % 3]:
                argv, env = runs[name]
                speed[name].append(secs / wall_seconds(argv, env))
            if sys.stderr.isatty():
                print(f"\r{n} nodes: round {r + 1} of {args.rounds}", end="", file=sys.stderr)
        if sys.stderr.isatty():
            print("\r\x1b[K", end="", file=sys.stderr)
        ratio = {
            "-fast / peer": [f / p for f, p in zip(speed["-fast"], speed["peer"])],
            "normal / peer": [a / p for a, p in zip(speed["normal"], speed["peer"])],
            "-fast / normal": [f / a for f, a in zip(speed["-fast"], speed["normal"])],
        }
        rows.append((n, rate, speed, ratio))
        print(f"{n} nodes, rate {rate:.4f}: " +
              ", ".join(f"{k} {spread(v, 2)}" for k, v in speed.items()), flush=True)

    print()
    print(f"| nodes, {secs} s, {args.rounds} rounds | peer's rate | normal run | `-fast` | peer "
          "| `-fast` / peer | normal / peer | `-fast` / normal |")
    print("|---|---|---|---|---|---|---|---|")
    for n, rate, speed, ratio in rows:
        print(f"| {n} | {rate:.4f} | {spread(speed['normal'], 1)} | {spread(speed['-fast'], 1)} "
              f"| {spread(speed['peer'], 1)} | {spread(ratio['-fast / peer'], 2)} "
              f"| {spread(ratio['normal / peer'], 2)} | {spread(ratio['-fast / normal'], 2)} |")


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(130)
