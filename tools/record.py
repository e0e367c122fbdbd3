#!/usr/bin/env python3
"""Records a lirra run: every event, and every command sent to it.

  record.py -o run.jsonl [--pcap run.pcap] [--script session.txt] -- -t=30 5

Starts the simulator with the options after "--" (and -gui, so nothing is
missed) in a network namespace of its own, connects to it as its front end
and writes every event as one JSON line: debug lines (the categories of DBG),
radio and UART messages sent, the start-up event. The simulator's standard
output is passed through (or written to --stdout FILE). With --pcap the radio
and UART messages, and the messages injected, also go into a pcap file.

Commands come from a session file (--script FILE), or typed on standard input
(--script -), one a line:

  [at SECONDS] on NODE                      turn a node on
  [at SECONDS] off NODE                     turn a node off
  [at SECONDS] radio NODE ADDR TYPE HEX     inject a radio message into NODE
  [at SECONDS] uart NODE ADDR TYPE HEX      inject a UART message into NODE
  [at SECONDS] link FROM TO PROBABILITY     set a link's bit error probability
  [at SECONDS] adc NODE PORT VALUE          set an ADC port's value

Numbers may be hexadecimal (0xffff); HEX is the message data, up to 29
bytes. A command with a time is carried out at that simulated time (link and
adc, which act at once, at the first event from then on); one without, at
the next event. The simulation is held at an event while a command is sent,
and the recording keeps the simulated time and the event at which each
command was carried out, so that replay.py can repeat the session exactly.
"""

import os
import queue
import subprocess
import sys
import threading

import cli
import frontend
import lirra_pcap
import recording

PROG = "record"
TICKS = recording.TICKS_PER_SECOND


# Session lines -------------------------------------------------------------

def _number(text, what, low, high):
    try:
        value = int(text, 0)
    except ValueError:
        raise cli.Failure(f"{what} {text!r} is not a whole number") from None
    if not low <= value <= high:
        raise cli.Failure(f"{what} {value} is outside {low} to {high}")
    return value


ARITY = {"on": 1, "off": 1, "radio": 4, "uart": 4, "link": 3, "adc": 3}


def parse_command(line, num_nodes):
    """One session line as a command entry without time and "after", with
    "at" (ticks, or None for the next event). None for a blank or comment."""
    words = line.split("#", 1)[0].split()
    if not words:
        return None
    at = None
    if words[0] == "at":
        if len(words) < 2:
            raise cli.Failure("'at' needs a time in simulated seconds")
        try:
            seconds = float(words[1])
        except ValueError:
            raise cli.Failure(f"time {words[1]!r} is not a number of seconds") from None
        if not 0 <= seconds < 2**62 / TICKS:
            raise cli.Failure(f"time {words[1]} is out of range")
        at = round(seconds * TICKS)
        words = words[2:]
    if not words or words[0] not in ARITY:
        known = ", ".join(ARITY)
        raise cli.Failure(f"unknown command {words[0] if words else '(none)'!r} (known: {known})")
    name, rest = words[0], words[1:]
    if len(rest) != ARITY[name]:
        raise cli.Failure(f"{name} takes {ARITY[name]} values, not {len(rest)}")
    node = _number(rest[0], "node", 0, num_nodes - 1)
    command = {"command": name, "node": node, "at": at}
    if name in ("radio", "uart"):
        addr = _number(rest[1], "address", 0, 0xFFFF)
        msg_type = _number(rest[2], "message type", 0, 0xFF)
        try:
            data = bytes.fromhex(rest[3])
        except ValueError:
            raise cli.Failure(f"data {rest[3]!r} is not hexadecimal bytes") from None
        if len(data) > 29:
            raise cli.Failure(f"data of {len(data)} bytes: a message holds at most 29")
        raw = frontend.encode_msg(addr, msg_type, data)
        command.update(msg=frontend.decode_msg(raw), raw=raw.hex())
    elif name == "link":
        try:
            prob = float(rest[2])
        except ValueError:
            prob = -1.0
        if not 0.0 <= prob <= 1.0:
            raise cli.Failure(f"probability {rest[2]!r} is not from 0 to 1")
        command.update(receiver=_number(rest[1], "node", 0, num_nodes - 1),
                       scaledProb=round(prob * 10000))
    elif name == "adc":
        command.update(port=_number(rest[1], "port", 0, 0xFF),
                       value=_number(rest[2], "value", 0, 0xFFFF))
    return command


def read_script(path, num_nodes):
    with open(path, encoding="utf-8") as f:
        lines = f.readlines()
    commands = []
    for number, line in enumerate(lines, 1):
        try:
            command = parse_command(line, num_nodes)
        except cli.Failure as e:
            raise cli.Failure(f"{path}:{number}: {e}") from None
        if command is not None:
            commands.append(command)
    return commands


def due(command, now):
    """Whether a command goes out while the event at `now` is held. A queued
    command goes out at once, stamped with its time; one that acts at once
    waits for the first event at or after its time."""
    if command["at"] is None or command["command"] not in frontend.IMMEDIATE:
        return True
    return now >= command["at"]


# The simulator -------------------------------------------------------------

def node_count(args):
    """The node count, the simulator's last argument."""
    if not args or not args[-1].isdigit():
        raise cli.Failure("give the simulator's options and node count after --, "
                          "e.g. -- -t=30 5")
    count = int(args[-1])
    if not 1 <= count <= 1000:
        raise cli.Failure(f"node count {count} is outside 1 to 1000")
    return count


class Simulation:
    """A simulator run with -gui, and the event connection to it."""

    def __init__(self, binary, args, env, stdout):
        self.args = args
        self.proc = subprocess.Popen([binary, "-gui", *args], env=env, stdin=subprocess.DEVNULL,
                                     stdout=stdout, stderr=subprocess.PIPE)
        self.link = frontend.Link.open(wait=30, alive=lambda: self.proc.poll() is None)
        if self.link is None:
            self.finish()
            raise cli.Failure("the simulator's event port did not answer")

    def finish(self):
        """Waits for the simulator to end; a failed run is a Failure."""
        if self.link is not None:
            self.link.close()
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        errors = self.proc.stderr.read().decode(errors="replace").strip()
        if self.proc.returncode != 0:
            why = errors.splitlines()[-1] if errors else f"status {self.proc.returncode}"
            raise cli.Failure(f"the simulator failed: {why}")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def send(link, command, now, count):
    """Sends a command while the event at `now` is held; returns its entry."""
    if command["command"] in frontend.IMMEDIATE or command["at"] is None:
        ticks = now
    else:
        ticks = max(command["at"], now)
    entry = {"kind": "command", "time": ticks, "node": command["node"],
             "command": command["command"], "after": count,
             **{k: v for k, v in command.items() if k not in ("command", "node", "at")}}
    link.send(frontend.COMMAND_CODES[entry["command"]], entry["node"], ticks,
              frontend.command_payload(entry))
    return entry


END_OF_INPUT = None


def typed_commands(num_nodes, into):
    """Reads commands typed on standard input into a queue, and END_OF_INPUT
    at its end; a bad line is reported and skipped, the session goes on."""
    for line in sys.stdin:
        try:
            command = parse_command(line, num_nodes)
        except cli.Failure as e:
            print(f"{PROG}: {e}", file=sys.stderr)
            continue
        if command is not None:
            into.put(command)
    into.put(END_OF_INPUT)


def record(sim, writer, pcap, commands, typed):
    """Writes every event and sends the commands; returns the commands left
    unsent when the run ended."""
    link = sim.link
    count = 0

    def take_typed():
        nonlocal typed
        while typed is not None and not typed.empty():
            command = typed.get()
            if command is END_OF_INPUT:
                # Nobody types any more: let the run end as it would alone.
                typed = None
                link.close_commands()
            else:
                commands.append(command)

    while True:
        link.release()
        while typed is not None and not link.readable(0.2):
            take_typed()
        event = link.next_event()
        if event is None:
            return commands
        count += 1
        entry = frontend.entry(*event)
        writer.write(entry)
        if pcap is not None:
            lirra_pcap.write_entry(pcap, entry)
        take_typed()
        while commands and due(commands[0], entry["time"]):
            sent = send(link, commands.pop(0), entry["time"], count)
            writer.write(sent)
            if pcap is not None:
                lirra_pcap.write_entry(pcap, sent)
        if typed is None:
            # Nothing more to send now. While a command connection is open the
            # simulator would wait for commands once its queue is empty,
            # instead of ending; the connection opens again for the next one.
            link.close_commands()


def environment_of_run():
    env = dict(os.environ)
    return env, {"dbg": env.get("DBG"), "seed": env.get("LIRRA_SEED")}


def parse(argv):
    p = cli.parser(PROG, __doc__)
    p.add_argument("-o", "--out", required=True, help="recording to write (JSON lines)")
    p.add_argument("--pcap", help="also write the messages into this pcap file")
    p.add_argument("--script", help="session file of commands, or - for standard input")
    p.add_argument("--stdout", help="write the simulator's standard output here")
    p.add_argument("--lirra", help="the simulator (default $LIRRA_BIN, else the installed lirra, "
                                   "or build/lirra in a checkout)")
    p.add_argument("--no-netns", action="store_true",
                   help="use this machine's front-end ports instead of a namespace's")
    p.add_argument("args", nargs="*", help="the simulator's options and node count, after --")
    return p.parse_args(argv)


@cli.guarded(PROG)
def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    args = parse(argv)
    num_nodes = node_count(args.args)
    if "-gui" in args.args:
        raise cli.Failure("-gui is added by the recorder; leave it out")
    binary = cli.lirra_binary(args.lirra)
    commands = []
    if args.script and args.script != "-":
        commands = read_script(args.script, num_nodes)
    if not args.no_netns:
        cli.in_own_namespace(__file__, argv)
    env, extra = environment_of_run()
    typed = None
    if args.script == "-":
        typed = queue.Queue()
        threading.Thread(target=typed_commands, args=(num_nodes, typed), daemon=True).start()
    out = open(args.stdout, "wb") if args.stdout else None
    pcap_file = open(args.pcap, "wb") if args.pcap else None
    sim = None
    try:
        with recording.Writer(args.out, args=args.args, **extra) as writer:
            pcap = lirra_pcap.PcapWriter(pcap_file) if pcap_file else None
            sim = Simulation(binary, args.args, env, out)
            left = record(sim, writer, pcap, commands, typed)
            sim.finish()
        if left:
            print(f"{PROG}: the run ended before {len(left)} commands could be sent",
                  file=sys.stderr)
    except frontend.ConnectionLost as e:
        raise cli.Failure(str(e)) from None
    finally:
        if sim is not None:
            sim.kill()
        for f in (out, pcap_file):
            if f is not None:
                f.close()


if __name__ == "__main__":
    main()
