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
bytes. Commands of the kinds the simulator queues (on, off, radio, uart) are
carried out exactly at their time, whatever comes before them in the file;
link and adc act at once in the simulator, so they are carried out at the
first event at or after their time. In a session file a line without a time
takes the time of the line before it (the start for the first), and times
must not go backwards; a typed command without a time is carried out at the
next event. The simulation is held at an event while a command is sent, and
the recording keeps the simulated time and the event at which each command
was carried out, so that replay.py can repeat the session exactly. A command
that will not be carried out (its time is not before the end that -t= sets,
the run ended first, or it was stopped) is named on standard error as soon
as that is known, one line each.

The files named by -o, --pcap and --stdout are replaced only once the run
has started (until then they are written into unnamed files beside them), a
FIFO or a character device (/dev/null) is written straight through, a
symlink stays a link to the file replaced, and a recording that ended
normally has an end line. Ctrl-C, SIGTERM and SIGHUP stop the simulator as
Ctrl-C does: its output to there, with its closing line, and every event it
sent are kept (the recording without an end line); one that has not ended 5
seconds later is killed, said in one line.
"""

import os
import re
import select
import subprocess
import sys

import cli
import frontend
import lirra_pcap
import recording

PROG = "record"
TICKS = recording.TICKS_PER_SECOND
# The latest time a command may name: its ticks must fit the signed 64-bit
# time of a command's header.
MAX_SECONDS = (2**63 - 1) // TICKS


# Session lines -------------------------------------------------------------

def _number(text, what, low, high):
    """A number of a session line, which may be hexadecimal (0xffff)."""
    return cli.whole_number(text, what, low, high, hexadecimal=True)


ARITY = {"on": 1, "off": 1, "radio": 4, "uart": 4, "link": 3, "adc": 3}


def command_text(line):
    """A session line as it names its command: without its comment, one blank
    between words."""
    return " ".join(line.split("#", 1)[0].split())


def parse_command(line, num_nodes):
    """One session line as a command entry without time and "after", with
    "at" (ticks, or None when the line names no time). None for a blank line
    or a comment."""
    words = line.split("#", 1)[0].split()
    if not words:
        return None
    at = None
    if words[0] == "at":
        if len(words) < 2:
            raise cli.BadValue("'at' needs a time in simulated seconds")
        try:
            seconds = float(words[1])
        except ValueError:
            raise cli.BadValue(f"time {words[1]!r} is not a number of seconds") from None
        if not 0 <= seconds <= MAX_SECONDS:
            raise cli.BadValue(f"time {words[1]} is outside 0 to {MAX_SECONDS} seconds")
        at = min(round(seconds * TICKS), 2**63 - 1)
        words = words[2:]
    if not words or words[0] not in ARITY:
        known = ", ".join(ARITY)
        raise cli.BadValue(f"unknown command {words[0] if words else '(none)'!r} (known: {known})")
    name, rest = words[0], words[1:]
    if len(rest) != ARITY[name]:
        raise cli.BadValue(f"{name} takes {ARITY[name]} values, not {len(rest)}")
    node = _number(rest[0], "node", 0, num_nodes - 1)
    command = {"command": name, "node": node, "at": at}
    if name in ("radio", "uart"):
        addr = _number(rest[1], "address", 0, 0xFFFF)
        msg_type = _number(rest[2], "message type", 0, 0xFF)
        try:
            data = bytes.fromhex(rest[3])
        except ValueError:
            raise cli.BadValue(f"data {rest[3]!r} is not hexadecimal bytes") from None
        if len(data) > 29:
            raise cli.BadValue(f"data of {len(data)} bytes: a message holds at most 29")
        raw = frontend.encode_msg(addr, msg_type, data)
        command.update(msg=frontend.decode_msg(raw), raw=raw.hex())
    elif name == "link":
        try:
            prob = float(rest[2])
        except ValueError:
            prob = -1.0
        if not 0.0 <= prob <= 1.0:
            raise cli.BadValue(f"probability {rest[2]!r} is not from 0 to 1")
        command.update(receiver=_number(rest[1], "node", 0, num_nodes - 1),
                       scaledProb=round(prob * 10000))
    elif name == "adc":
        command.update(port=_number(rest[1], "port", 0, 0xFF),
                       value=_number(rest[2], "value", 0, 0xFFFF))
    return command


def read_script(path, num_nodes):
    """The commands of a session file, every one with its time: a line
    without one takes the time of the line before it. Times going backwards
    are refused with the line's number."""
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as e:
        raise cli.BadValue(f"{path}: {e.strerror}") from None
    try:
        lines = raw.decode("utf-8").splitlines()
    except UnicodeDecodeError as e:
        number = raw[:e.start].count(b"\n") + 1
        raise cli.BadValue(f"{path}:{number}: not UTF-8 text") from None
    commands = []
    time, time_line = 0, None
    for number, line in enumerate(lines, 1):
        try:
            command = parse_command(line, num_nodes)
        except cli.Failure as e:
            raise cli.BadValue(f"{path}:{number}: {e}") from None
        if command is None:
            continue
        command["source"] = (f"{path}:{number}", command_text(line))
        if command["at"] is None:
            command["at"] = time
        elif command["at"] < time:
            raise cli.BadValue(f"{path}:{number}: time {command['at'] / TICKS:g} s comes before "
                               f"the {time / TICKS:g} s of line {time_line}; the times of a "
                               f"session file must not go backwards")
        else:
            time, time_line = command["at"], number
        commands.append(command)
    return commands


def due(command, now):
    """Whether a command goes out while the event at `now` is held. A queued
    command goes out at once, stamped with its time, so that the simulator
    carries it out exactly then; one that acts at once waits for the first
    event at or after its time."""
    if command["at"] is None or command["command"] not in frontend.IMMEDIATE:
        return True
    return now >= command["at"]


def stamp(command, now):
    """The time a command sent while the event at `now` is held carries: its
    own for a queued one (never in the past), else now."""
    if command["command"] in frontend.IMMEDIATE or command["at"] is None:
        return now
    return max(command["at"], now)


# The simulator -------------------------------------------------------------

def end_of_run(args):
    """The run's time limit in ticks as the simulator reads its -t= (the last
    one counts; only the options before the node count): the decimal number
    at the start of the text, the fraction rounded down to whole ticks, a
    positive limit at least one tick; None for no limit (none, or 0 or less)."""
    limit = None
    for arg in args[:-1]:
        if arg.startswith("-t="):
            limit = _limit_ticks(arg[3:])
    return limit or None


def _limit_ticks(text):
    m = re.match(r"[ \t\n\v\f\r]*([+-]?)([0-9]*)(?:\.([0-9]*))?", text)
    sign, whole, fraction = m.group(1), m.group(2), m.group(3) or ""
    seconds = int(whole or "0")
    if sign == "-" or (seconds == 0 and not fraction.strip("0")):
        return 0
    ticks = seconds * TICKS + int(fraction[:8].ljust(8, "0")) // 25
    return min(max(ticks, 1), 2**63 - 1)


def node_count(args):
    """The node count, the simulator's last argument."""
    count = cli.whole(args[-1]) if args else None
    if count is None:
        raise cli.BadValue("give the simulator's options and node count after --, "
                           "e.g. -- -t=30 5")
    return cli.in_range(count, "node count", 1, recording.MAX_NODES)


class Simulation:
    """A simulator run with -gui, and the event connection to it. The
    simulator dies with this process, whatever ends it."""

    def __init__(self, binary, args, env, stdout, stop=None):
        self.args = args
        self.proc = subprocess.Popen([binary, "-gui", *args], env=env, stdin=subprocess.DEVNULL,
                                     stdout=stdout, stderr=subprocess.PIPE, **cli.child_options())
        if stop is not None:
            stop.watch(self.proc)
        try:
            self.link = frontend.Link.open(wait=30, alive=lambda: self.proc.poll() is None)
        except BaseException:
            self.kill()
            raise
        if self.link is None:
            self.finish()
            raise cli.Failure("the simulator's event port did not answer")

    def finish(self):
        """Waits for the simulator to end; a failed run is a Failure."""
        if self.link is not None:
            self.link.close()
        self.end_within(60)
        errors = self.proc.stderr.read().decode(errors="replace").strip()
        if self.proc.returncode != 0:
            why = errors.splitlines()[-1] if errors else f"status {self.proc.returncode}"
            raise cli.Failure(f"the simulator failed: {why}")

    def end_within(self, seconds):
        """Waits for the simulator to end, and kills it once `seconds` have passed."""
        try:
            self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.kill()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def send(link, command, now, count):
    """Sends a command while the event at `now` is held; returns its entry."""
    ticks = stamp(command, now)
    entry = {"kind": "command", "time": ticks, "node": command["node"],
             "command": command["command"], "after": count,
             **{k: v for k, v in command.items() if k not in ("command", "node", "at", "source")}}
    link.send(frontend.COMMAND_CODES[entry["command"]], entry["node"], ticks,
              frontend.command_payload(entry))
    return entry


class Typed:
    """Commands typed on standard input. The input is read only when select()
    says something has come, in the thread that records, with no buffered
    reader: the tool can end whenever the run does, standard input still
    open or a line half typed."""

    def __init__(self, num_nodes, fd=0):
        self.num_nodes = num_nodes
        self.fd = fd
        self.open = True
        self._partial = b""
        self._number = 0

    def fileno(self):
        return self.fd

    def ready(self, timeout=0):
        if not self.open:
            return False
        try:
            return bool(select.select([self.fd], [], [], timeout)[0])
        except (OSError, ValueError):  # no standard input at all
            self.open = False
            return False

    def read(self):
        """The commands of the lines that have come (a bad line is reported and
        skipped, the session goes on); at the end of the input `open` turns
        False."""
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return []
        except OSError:
            data = b""
        if data:
            *lines, self._partial = (self._partial + data).split(b"\n")
        else:
            self.open = False
            lines = [self._partial] if self._partial else []
            self._partial = b""
        commands = []
        for raw in lines:
            self._number += 1
            where = f"standard input:{self._number}"
            try:
                try:
                    line = raw.decode("utf-8")
                except UnicodeDecodeError:
                    raise cli.BadValue("not UTF-8 text") from None
                command = parse_command(line, self.num_nodes)
            except cli.Failure as e:
                print(f"{PROG}: {where}: {e}", file=sys.stderr)
                continue
            if command is not None:
                command["source"] = (where, command_text(line))
                commands.append(command)
        return commands


class Session:
    """The commands still to send, from a session file and typed. A command
    that will not be carried out is named on standard error as soon as that
    is known, one line each, with why."""

    def __init__(self, commands, typed, limit):
        self.typed = typed
        self.limit = limit
        self.waiting = []
        for command in commands:
            self.add(command)

    @property
    def typing(self):
        return self.typed is not None and self.typed.open

    def add(self, command):
        if self.limit is not None and command["at"] is not None and command["at"] >= self.limit:
            self.drop(command, self.too_late())
        else:
            self.waiting.append(command)

    def too_late(self):
        return f"the run ends at {self.limit / TICKS:g} s, before it could act"

    def drop(self, command, why):
        where, text = command["source"]
        print(f"{PROG}: {where}: not carried out: {text} ({why})", file=sys.stderr, flush=True)

    def read_typed(self):
        for command in self.typed.read():
            self.add(command)

    def take_due(self, now):
        """The commands to send while the event at `now` is held, in the order
        given: a queued command behind one that waits for its time is not
        held up by it. One the simulator would take at or after the run's
        end is dropped."""
        due_now, self.waiting = ([c for c in self.waiting if due(c, now)],
                                 [c for c in self.waiting if not due(c, now)])
        sending = []
        for command in due_now:
            if self.limit is not None and stamp(command, now) >= self.limit:
                self.drop(command, self.too_late())
            else:
                sending.append(command)
        return sending

    def end(self, stopped):
        """The run has ended: what still waits is not carried out, nor what
        has been typed by now (one read: an input that never pauses must not
        keep the tool from ending)."""
        for command in self.waiting:
            self.drop(command, "the run was stopped" if stopped else "the run ended first")
        self.waiting = []
        if not stopped and self.typing and self.typed.ready(0):
            for command in self.typed.read():
                self.drop(command, "the run had ended")


class Outputs:
    """The files the user named, each moved into place when the run has
    started (its first event came): a run that fails to start leaves them as
    they were. A FIFO or a character device is written straight through."""

    def __init__(self, args):
        self.recording = cli.Replacement(args.out, "w", encoding="utf-8")
        self.others = []
        self.pcap = self.stdout = self.trace = None
        try:
            if args.pcap:
                self.pcap = cli.Replacement(args.pcap, "wb")
                self.others.append(self.pcap)
                self.trace = lirra_pcap.PcapWriter(self.pcap.file)
            if args.stdout:
                self.stdout = cli.Replacement(args.stdout, "wb")
                self.others.append(self.stdout)
        except BaseException:
            self.close()
            raise

    def commit(self):
        for output in (self.recording, *self.others):
            output.commit()

    def close(self):
        """Closes every file, even when one fails (a full disk); the first
        failure is raised."""
        # Messages injected for times the run never reached are in the
        # recording, and so in the trace.
        steps = [self.trace.finish] if self.trace is not None and self.pcap.committed else []
        steps += [output.close for output in (self.recording, *self.others)]
        failure = None
        for step in steps:
            try:
                step()
            except OSError as e:
                failure = failure or e
        if failure is not None:
            raise failure


def record(sim, writer, pcap, session, stop, started):
    """Writes every event and sends the commands until the run ends; returns
    the number of events and the last one's time. Once a stop is asked for,
    nothing more is sent or read from standard input, and the events go on
    being written until the simulator has ended."""
    link = sim.link
    count = 0
    last = 0
    while True:
        link.release()
        # Until the next event has begun to come, take what is typed.
        while session.typing and not stop.requested:
            if link in select.select([link, session.typed], [], [])[0]:
                break
            session.read_typed()
        event = link.next_event()
        if event is None:
            session.end(stop.requested)
            return count, last
        if count == 0:
            started()
        count += 1
        entry = frontend.entry(*event)
        last = entry["time"]
        writer.write(entry)
        if pcap is not None:
            lirra_pcap.write_entry(pcap, entry)
        if stop.requested:
            continue
        if session.typing and session.typed.ready(0):
            session.read_typed()
        for command in session.take_due(entry["time"]):
            sent = send(link, command, entry["time"], count)
            writer.write(sent)
            if pcap is not None:
                lirra_pcap.write_entry(pcap, sent)
        if not session.typing:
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
    cli.add_stdout_option(p)
    cli.add_lirra_option(p)
    cli.add_no_netns_option(p)
    p.add_argument("args", nargs="*", help="the simulator's options and node count, after --")
    return p.parse_args(argv)


def check_outputs(args):
    """The files to write: each in a folder that exists, none of them twice,
    none the session file."""
    named = [(flag, path) for flag, path in (("-o", args.out), ("--pcap", args.pcap),
                                             ("--stdout", args.stdout)) if path]
    for flag, path in named:
        cli.writable_folder(path, flag)
    inputs = [("--script", args.script)] if args.script and args.script != "-" else []
    for i, (flag, path) in enumerate(named):
        for other_flag, other in named[i + 1:] + inputs:
            if cli.same_file(path, other):
                raise cli.BadValue(f"{flag} and {other_flag} name the same file {path}")


@cli.guarded(PROG)
def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    args = parse(argv)
    num_nodes = node_count(args.args)
    if "-gui" in args.args:
        raise cli.BadValue("-gui is added by the recorder; leave it out")
    check_outputs(args)
    binary = cli.lirra_binary(args.lirra)
    commands = []
    if args.script and args.script != "-":
        commands = read_script(args.script, num_nodes)
    cli.own_namespace_unless(args, __file__, argv)
    env, extra = environment_of_run()
    session = Session(commands, Typed(num_nodes) if args.script == "-" else None,
                      end_of_run(args.args))
    outputs = Outputs(args)
    sim = None
    try:
        # The executable too: replay.py runs the same application by default.
        writer = recording.Writer(outputs.recording.file, args=args.args, lirra=binary, **extra)
        pcap = outputs.trace
        with cli.GentleStop(PROG) as stop:
            sim = Simulation(binary, args.args, env,
                             outputs.stdout.file if outputs.stdout else None, stop)
            count, last = record(sim, writer, pcap, session, stop, outputs.commit)
            sim.finish()
        if not count:
            raise cli.Failure("the simulator ended without sending its start-up event")
        writer.end(last, count)
    finally:
        if sim is not None:
            sim.kill()
        outputs.close()


if __name__ == "__main__":
    main()
