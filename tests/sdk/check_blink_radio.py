#!/usr/bin/env python3
"""Runs a blink-radio simulator (examples/blink_radio) and checks that every
receiver's LEDs follow the counters it hears: each counter heard was sent
before by the node it names, and the receiver's next three LED lines show
its low three bits. Exits non-zero with the reason when anything is off.

    check_blink_radio.py [--nodes N] [--seconds S] <blink-radio executable>
"""

import argparse
import os
import re
import subprocess
import sys

# The simulator listens on fixed front-end ports: a network namespace of its
# own keeps it apart from any other simulator on the machine.
NETNS = ["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$@"', "netns"]
LINE = re.compile(r"^(\d+): (COUNTER: sent (\d+)\.|SHOW: heard (\d+) from (\d+)\."
                  r"|LEDS: (Red|Green|Yellow) (on|off)\.)$")
LEDS = ["Red", "Green", "Yellow"]


def check(output, nodes):
    """The faults found in one run's standard output, as lines of text."""
    faults = []
    lines = output.splitlines()
    if not lines or lines[-1] != f"Simulation of {nodes} motes completed.":
        faults.append(f"the run did not complete: its last line is {lines[-1:]!r}")
    sent = {n: set() for n in range(nodes)}
    heard = {n: {} for n in range(nodes)}  # receiver -> sender -> counters
    expect = {n: [] for n in range(nodes)}  # LED lines still due, in order
    for number, line in enumerate(lines, 1):
        m = LINE.match(line)
        if not m:
            continue
        node = int(m.group(1))
        if m.group(3):
            sent[node].add(int(m.group(3)))
        elif m.group(4):
            counter, src = int(m.group(4)), int(m.group(5))
            if expect[node]:
                faults.append(f"line {number}: node {node} heard {counter} before showing the last")
            if src == node or counter not in sent.get(src, ()):
                faults.append(f"line {number}: node {node} heard {counter} from {src}, "
                              "which that node never sent")
            heard[node].setdefault(src, set()).add(counter)
            expect[node] = [f"LEDS: {led} {'on' if counter >> bit & 1 else 'off'}."
                            for bit, led in enumerate(LEDS)]
        elif expect[node]:
            due = expect[node].pop(0)
            if line != f"{node}: {due}":
                faults.append(f"line {number}: node {node} shows {line.split(': ', 1)[1]!r} "
                              f"where it should show {due!r}")
    for node in range(nodes):
        if len(sent[node]) < 8:
            faults.append(f"node {node} sent {len(sent[node])} counters, fewer than 8")
        for src in range(nodes):
            got = heard[node].get(src, set())
            # Eight counters in a row light every pattern of the three LEDs.
            if src != node and len({c & 7 for c in got}) < 8:
                faults.append(f"node {node} heard {len(got)} counters from node {src}, "
                              "not every pattern of the three LEDs")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("executable")
    parser.add_argument("--nodes", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=12)
    args = parser.parse_args()
    env = {**os.environ, "DBG": "led,usr1"}
    env.pop("LIRRA_SEED", None)
    command = [*NETNS, os.path.abspath(args.executable), "-b=1", f"-t={args.seconds}",
               str(args.nodes)]
    try:
        done = subprocess.run(command, env=env, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=120, check=False)
    except subprocess.TimeoutExpired:
        sys.exit(f"check_blink_radio: {args.executable} did not end within 120 s")
    if done.returncode != 0:
        sys.exit(f"check_blink_radio: {args.executable} ended with status {done.returncode}:\n"
                 f"{done.stderr}")
    faults = check(done.stdout, args.nodes)
    if faults:
        sys.exit("check_blink_radio: the LEDs do not follow the counters heard:\n  "
                 + "\n  ".join(faults[:20]))
    print(f"check_blink_radio: {args.nodes} nodes for {args.seconds} s: every LED shows the "
          "counter heard")


if __name__ == "__main__":
    main()
