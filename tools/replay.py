#!/usr/bin/env python3
"""Replays a recording: a fresh run of the same simulator options, DBG and
LIRRA_SEED, with every recorded command sent at the event at which it was
carried out and stamped with its recorded time.

  replay.py run.jsonl [--stdout replay.out]

The simulation is held at each of those events until the simulator has taken
the command, so the run repeats the recorded session exactly: its standard
output (passed through, or written to --stdout) is the recorded run's line
for line. Every event is compared with the recording as it arrives; the
first difference ends the replay with status 1 and says where.
"""

import os
import sys

import cli
import frontend
import record
import recording

PROG = "replay"


def describe(entry):
    if entry is None:
        return "nothing (the run ended)"
    fields = {k: v for k, v in entry.items() if k not in ("kind", "time", "node")}
    return f"{entry['kind']} of node {entry['node']} at tick {entry['time']} {fields}"


def plan(entries):
    """The recorded events, and the commands by the event they follow."""
    events = [e for e in entries if e["kind"] != "command"]
    commands = {}
    for e in entries:
        if e["kind"] == "command":
            if not 1 <= e["after"] <= len(events):
                raise cli.Failure(f"a command after event {e['after']}, but the recording "
                                  f"has {len(events)} events")
            commands.setdefault(e["after"], []).append(e)
    return events, commands


def replay(link, events, commands, check=True):
    """Drives the run; returns the number of events seen."""
    count = 0
    while True:
        event = link.next_event()
        if event is None:
            break
        count += 1
        got = frontend.entry(*event)
        want = events[count - 1] if count <= len(events) else None
        if check and got != want:
            raise cli.Failure(f"event {count} differs: the recording has {describe(want)}, "
                              f"the replay {describe(got)}")
        batch = commands.pop(count, [])
        for c in batch:
            link.send(frontend.COMMAND_CODES[c["command"]], c["node"], c["time"],
                      frontend.command_payload(c))
        if batch:
            # As the recorder did: no command connection stays open between
            # the events that carry commands.
            link.close_commands()
    if check and count != len(events):
        raise cli.Failure(f"the replay ended after {count} events; the recording has "
                          f"{len(events)}")
    return count


def parse(argv):
    p = cli.parser(PROG, __doc__)
    p.add_argument("recording", help="recording written by record.py")
    p.add_argument("--stdout", help="write the simulator's standard output here")
    p.add_argument("--lirra", help="the simulator (default $LIRRA_BIN, else the installed lirra, "
                                   "or build/lirra in a checkout)")
    p.add_argument("--no-check", action="store_true",
                   help="do not compare the events with the recording")
    p.add_argument("--no-netns", action="store_true",
                   help="use this machine's front-end ports instead of a namespace's")
    return p.parse_args(argv)


@cli.guarded(PROG)
def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    args = parse(argv)
    try:
        head, entries = recording.read(args.recording)
    except recording.RecordingError as e:
        raise cli.Failure(str(e)) from None
    run_args = head.get("args")
    if not isinstance(run_args, list) or not all(isinstance(a, str) for a in run_args):
        raise cli.Failure(f"{args.recording}:1: the header holds no simulator options "
                          f"(\"args\"); was it written by record.py?")
    record.node_count(run_args)
    events, commands = plan(entries)
    binary = cli.lirra_binary(args.lirra)
    if not args.no_netns:
        cli.in_own_namespace(__file__, argv)
    env = dict(os.environ)
    for name, key in (("DBG", "dbg"), ("LIRRA_SEED", "seed")):
        if head.get(key) is None:
            env.pop(name, None)
        else:
            env[name] = str(head[key])
    out = open(args.stdout, "wb") if args.stdout else None
    sim = None
    try:
        sim = record.Simulation(binary, run_args, env, out)
        replay(sim.link, events, commands, check=not args.no_check)
        sim.finish()
    except frontend.ConnectionLost as e:
        raise cli.Failure(str(e)) from None
    finally:
        if sim is not None:
            sim.kill()
        if out is not None:
            out.close()


if __name__ == "__main__":
    main()
