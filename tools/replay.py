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

The simulator is the one the recording names (record.py notes the
executable it ran, lirra or another application's), unless --lirra gives
another; when that one is no longer there, the usual one is taken and a
line says so.

A recording without an end line stopped early (its recorder was interrupted
or failed): the replay goes up to its last event, stops the simulator there
and says that the recording ends early; its status is 0 when everything up
to there matched. Ctrl-C, SIGTERM and SIGHUP stop the simulator as Ctrl-C
does, keeping its output to there with its closing line.
"""

import os
import signal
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


def plan(entries, num_nodes):
    """The recorded events, and the commands by the event they follow."""
    events = [e for e in entries if e["kind"] != "command"]
    commands = {}
    for e in entries:
        if e["kind"] == "command":
            if not 1 <= e["after"] <= len(events):
                raise cli.BadValue(f"a command after event {e['after']}, but the recording "
                                   f"has {len(events)} events")
            for name in ("node", "receiver"):
                if name in e and e[name] >= num_nodes:
                    raise cli.BadValue(f"the {e['command']} command after event {e['after']} "
                                       f"names node {e[name]}, but the run has nodes 0 to "
                                       f"{num_nodes - 1}")
            commands.setdefault(e["after"], []).append(e)
    return events, commands


def replay(link, events, commands, check=True, stop_after=None, started=lambda: None,
           stop=None):
    """Drives the run; returns the number of events seen. With stop_after,
    returns once that many events have come and their commands are sent.
    Once `stop` (a cli.GentleStop) is requested, no command is sent and the
    events are read to the run's end."""
    count = 0
    stopping = (lambda: stop.requested) if stop is not None else (lambda: False)
    while stop_after is None or count < stop_after:
        event = link.next_event()
        if event is None:
            break
        if count == 0:
            started()
        count += 1
        got = frontend.entry(*event)
        want = events[count - 1] if count <= len(events) else None
        if check and got != want:
            raise cli.Failure(f"event {count} differs: the recording has {describe(want)}, "
                              f"the replay {describe(got)}")
        batch = [] if stopping() else commands.pop(count, [])
        for c in batch:
            link.send(frontend.COMMAND_CODES[c["command"]], c["node"], c["time"],
                      frontend.command_payload(c))
        if batch:
            # As the recorder did: no command connection stays open between
            # the events that carry commands.
            link.close_commands()
    wanted = len(events) if stop_after is None else stop_after
    if check and count != wanted and not stopping():
        raise cli.Failure(f"the replay ended after {count} events; the recording has "
                          f"{len(events)}")
    return count


def stop(sim):
    """Ends a run held at an event: SIGINT, then the held acknowledgement, so
    that the simulator prints its last lines and its SIGINT line."""
    sim.proc.send_signal(signal.SIGINT)
    sim.link.close()
    sim.end_within(30)


def simulator(explicit, recorded):
    """The executable to replay with: --lirra, else the recording's own while
    it is there, else the usual one, with a line to say so."""
    if explicit or not isinstance(recorded, str):
        return cli.lirra_binary(explicit), None
    if os.path.isfile(recorded) and os.access(recorded, os.X_OK):
        return recorded, None
    binary = cli.lirra_binary()
    return binary, f"the recording's simulator {recorded} is not there; replaying with {binary}"


def parse(argv):
    p = cli.parser(PROG, __doc__)
    p.add_argument("recording", help="recording written by record.py")
    cli.add_stdout_option(p)
    cli.add_lirra_option(p)
    p.add_argument("--no-check", action="store_true",
                   help="do not compare the events with the recording")
    cli.add_no_netns_option(p)
    return p.parse_args(argv)


@cli.guarded(PROG)
def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    args = parse(argv)
    head, entries, end = recording.read_all(args.recording)
    run_args = head.get("args")
    if not isinstance(run_args, list) or not all(isinstance(a, str) for a in run_args):
        raise cli.BadValue(f"{args.recording}:1: the header holds no simulator options "
                           f"(\"args\"); was it written by record.py?")
    num_nodes = record.node_count(run_args)
    events, commands = plan(entries, num_nodes)
    if end is not None and end["events"] != len(events):
        raise cli.BadValue(f"{args.recording}: the end line counts {end['events']} events, "
                           f"the recording holds {len(events)}")
    # Version 1 recordings have no end line: they are taken as whole runs.
    early = end is None and head["version"] >= 2
    if early and not events:
        raise cli.BadValue(f"{args.recording}: the recording stopped before its first event")
    if args.stdout:
        cli.writable_folder(args.stdout, "--stdout")
        if cli.same_file(args.stdout, args.recording):
            raise cli.BadValue(f"--stdout {args.stdout} is the recording itself")
    binary, note = simulator(args.lirra, head.get("lirra"))
    cli.own_namespace_unless(args, __file__, argv)
    if note:
        print(f"{PROG}: {note}", file=sys.stderr)
    env = dict(os.environ)
    for name, key in (("DBG", "dbg"), ("LIRRA_SEED", "seed")):
        if head.get(key) is None:
            env.pop(name, None)
        else:
            env[name] = str(head[key])
    out = cli.Replacement(args.stdout, "wb") if args.stdout else None
    sim = None
    try:
        with cli.GentleStop(PROG) as stopping:
            sim = record.Simulation(binary, run_args, env, out.file if out else None, stopping)
            count = replay(sim.link, events, commands, check=not args.no_check,
                           stop_after=len(events) if early else None,
                           started=out.commit if out else lambda: None, stop=stopping)
            if early and not stopping.requested:
                stop(sim)
            else:
                sim.finish()
        if early:
            last = events[-1]["time"]
            print(f"{PROG}: the recording ends early (it has no end line): replayed up to its "
                  f"last event, {count} events to tick {last} "
                  f"({last / recording.TICKS_PER_SECOND:.6f} s)"
                  + (", all as recorded" if not args.no_check else ""), file=sys.stderr)
    finally:
        if sim is not None:
            sim.kill()
        if out is not None:
            out.close()


if __name__ == "__main__":
    main()
