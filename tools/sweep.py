#!/usr/bin/env python3
"""Runs a grid of lirra experiments: seeds x node counts x connectivity x time limits.

  sweep.py run  GRID -o results.csv [-j 4] [--plot sweep.png]
  sweep.py one  GRID --index K
  sweep.py size GRID
  sweep.py header
  sweep.py plot results.csv -o sweep.png

"run" carries out the whole grid on this machine, several runs at a time, and
writes one CSV row per run as soon as it ends. Run the same command again
after an interruption (Ctrl-C, a reboot) and the runs that have a row are
skipped. "one" is the per-run command: it carries out the K-th run of the
grid (0 to size - 1) and prints its row; "run" uses it for every run, and so
can GNU parallel or a Slurm job array on many machines ("header" prints the
CSV header line that goes before their rows). Every run has a
network namespace of its own (unshare -rn), so the simulator's fixed
front-end ports never collide.

GRID options: --seeds 1-10 (LIRRA_SEED values: numbers and ranges, commas
between), --nodes 5,9,20, --connectivity cell,links.nss (cell is one
error-free cell; any other value names a lossy connectivity file for -rf=),
--time 60 (simulated seconds, -t=), and --arg to pass a further option
(--arg=-b=5) to every run. An --arg=-s=0 is refused: a run that boots no
node never ends. A run that the simulator refuses to start fails with the
simulator's own line.

Each row: seed, nodes, connectivity, time_limit, responders (node 0's final
count), reached_s (simulated time of its last count, when the simulator
reports events), converged (yes when that count, or the first --metric,
did not change in the last tenth of the run; empty without events to time
it), packets (radio packets sent), wall_s, sim_per_wall, and what
else defines the run: args (the --arg options, blanks between),
connectivity_sha256 (of the connectivity file's content, empty for cell),
lirra (the simulator's path) and lirra_sha256 (of the executable); the
hashes are the first 16 hexadecimal digits of SHA-256. A results file is
resumed only with rows of the same definition: one that holds rows of
another is refused, with a line that says how they differ. A sweep into a
results file that another sweep is writing waits for that one to end (a lock
file ".<name>.lock" beside it), then runs only the runs still missing. A FIFO
or a character device as -o is written straight through (nothing resumed).

Another application (--lirra build/lirra-collect): node 0's count is the
session protocol's, so responders and reached_s stay empty for runs whose
nodes send messages of another type. Measure such runs from their lines
with --metric NAME=REGEX (repeatable; NAME becomes the column): the pattern
is searched in every line of the run's standard output as the simulator
prints it ("0: COLLECT: Delivered reading ..."). Without a group the column
counts the matching lines; with one group it holds the number that group
captured in the last matching line (empty when none matched). --dbg gives
the debug categories the runs print for the patterns (DBG, default temp).
With --metric the rows hold seed, nodes, connectivity, time_limit, the
metrics in their order, packets, wall_s, sim_per_wall, the definition
columns, dbg and one <NAME>_pattern column per metric; a results file is
resumed only by a sweep of the same metrics. "header" takes the same
--metric and --dbg; "plot --metric NAME" plots a chosen column.

--per-node FILE also writes every run's per-node statistics (the
simulator's -stats=) to FILE, one row per node led by the run's key columns,
resumed like the results; "plot" of such a file draws a column and the energy
per node and the energy against the time limit. At the end "run" prints the
runs and, per parameter point, how many converged and the mean ± sd of every
measure; a results file written before the converged column is not resumed.

SIGTERM and SIGHUP (schedulers, a closed terminal) stop a sweep like Ctrl-C:
the rows written are kept and every run still going is stopped. No
simulator outlives the tool that started it, whatever signal ends the tool.
"""

import concurrent.futures
import csv
import fcntl
import hashlib
import itertools
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import cli
import debian_matplotlib
import frontend
import recording

PROG = "sweep"
# What defines a run beyond its grid point; every row carries it.
DEFINITION = ("args", "connectivity_sha256", "lirra", "lirra_sha256")
POINT = ("seed", "nodes", "connectivity", "time_limit")
MEASURED = ("packets", "wall_s", "sim_per_wall")  # in every row, whatever else it measures
COLUMNS = (*POINT, "responders", "reached_s", "converged", *MEASURED, *DEFINITION)
# Results files written before the converged column, and before that the
# definition columns: read for plots, never resumed.
UNCONVERGED_COLUMNS = (*POINT, "responders", "reached_s", *MEASURED, *DEFINITION)
OLD_COLUMNS = UNCONVERGED_COLUMNS[:9]
CONVERGED_SHARE = 0.9  # a measure unchanged after this share of the run has converged
MAX_RUNS = 1_000_000  # runs in one grid
CELL = "cell"
TICKS = recording.TICKS_PER_SECOND
MAX_NODES = recording.MAX_NODES
SENT_CRC = "DorsaHighSpeedRadioM: Send CRC calculated"
SOCKET_LINE = "SIM: Created server socket listening on port"
AM_INTMSG = 4  # the session protocol's one message type
METRIC_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\Z")
DEFAULT_DBG = "temp"
UNKNOWN_DBG = "Warning: Unknown debug option:"  # the simulator's line on standard error


# What a row holds ----------------------------------------------------------

class Metric:
    """--metric NAME=REGEX: a column counting the run's lines that match, or
    with one group, the number it captured in the last line that matched."""

    def __init__(self, given):
        name, eq, pattern = given.partition("=")
        if not eq or not METRIC_NAME.match(name):
            raise cli.BadValue(f"--metric {given}: give NAME=REGEX, the NAME of letters, digits "
                               f"and _ (not first a digit)")
        if not pattern:
            raise cli.BadValue(f"--metric {name}: the pattern is empty (it would match every "
                               f"line)")
        if "".join(pattern.splitlines()) != pattern:
            raise cli.BadValue(f"--metric {name}: the pattern holds a line break; a line never "
                               f"does")
        try:
            self.regex = re.compile(pattern)
        except re.error as e:
            raise cli.BadValue(f"--metric {name}: {pattern!r} is not a regular expression: "
                               f"{e}") from None
        if self.regex.groups > 1:
            raise cli.BadValue(f"--metric {name}: {self.regex.groups} groups; give one, whose "
                               f"last number is taken, or none to count lines (write the "
                               f"others as (?:...))")
        self.name, self.pattern, self.last = name, pattern, self.regex.groups == 1
        self.given = given

    def column(self):
        return f"{self.name}_pattern"


class Layout:
    """The columns of a results file: the session protocol's node 0 count,
    or the metrics a sweep was given."""

    def __init__(self, metrics=(), dbg=None):
        self.metrics = list(metrics)
        if dbg is not None and not self.metrics:
            raise cli.BadValue("--dbg: only with --metric, whose patterns read the lines it "
                               "turns on")
        if dbg is not None and (any(ch.isspace() for ch in dbg) or not dbg.strip(",")):
            raise cli.BadValue(f"--dbg {dbg!r}: give categories with commas between, "
                               f"e.g. temp,usr1")
        self.dbg = dbg or DEFAULT_DBG
        if not self.metrics:
            self.measures = ("responders", "reached_s")
            self.definition = DEFINITION
        else:
            self.measures = tuple(m.name for m in self.metrics)
            self.definition = (*DEFINITION, "dbg", *(m.column() for m in self.metrics))
        self.columns = (*POINT, *self.measures, "converged", *MEASURED, *self.definition)
        self.key = (*POINT, *self.definition)
        self.unconverged = False
        seen = set()
        for name in self.columns:
            if name in seen:
                raise cli.BadValue(f"--metric {name}: the results already have a column of "
                                   f"that name; give another")
            seen.add(name)

    def definition_of(self):
        """The definition columns the metrics add to a run's."""
        if not self.metrics:
            return {}
        return {"dbg": self.dbg, **{m.column(): m.pattern for m in self.metrics}}

    def options(self):
        """The metrics as options of sweep.py, for the per-run command."""
        if not self.metrics:
            return []
        return [*(f"--metric={m.given}" for m in self.metrics), f"--dbg={self.dbg}"]

    @classmethod
    def from_args(cls, args):
        return cls([Metric(given) for given in args.metric or []], args.dbg)

    @classmethod
    def of_header(cls, head):
        """The layout a results file's first line names, with its metrics'
        names (not their patterns), or None."""
        names = head.split(",")
        if head == ",".join(COLUMNS):
            return SESSION
        if head in (",".join(UNCONVERGED_COLUMNS), ",".join(OLD_COLUMNS)):
            layout = cls.__new__(cls)
            layout.metrics, layout.dbg = [], None
            layout.measures, layout.columns = SESSION.measures, tuple(names)
            layout.definition = SESSION.definition
            layout.key = SESSION.key
            layout.unconverged = True
            return layout
        for converged in (("converged",), ()):
            tail = (*converged, *MEASURED, *DEFINITION, "dbg")
            for count in range(1, len(names)):
                measures = names[len(POINT):len(POINT) + count]
                want = (*POINT, *measures, *tail, *(f"{n}_pattern" for n in measures))
                if tuple(names) == want:
                    # Read back, not run: the names alone, without their patterns.
                    layout = cls.__new__(cls)
                    layout.metrics, layout.dbg = [], None
                    layout.measures, layout.columns = tuple(measures), want
                    layout.definition = want[len(POINT) + count + len(converged) +
                                             len(MEASURED):]
                    layout.key = (*POINT, *layout.definition)
                    layout.unconverged = not converged
                    return layout
        return None


SESSION = Layout()


# The grid ------------------------------------------------------------------

def number_list(text, low, high, what):
    """'1-3,7' -> [1, 2, 3, 7]; every value from low to high, at most
    MAX_RUNS of them."""
    ranges = []
    for piece in text.split(","):
        first, dash, last = piece.partition("-")
        first = cli.whole(first.strip())
        last = cli.whole(last.strip()) if dash else first
        if first is None or last is None:
            raise cli.BadValue(f"{what}: {piece!r} is not a number or a range like 1-5")
        if last < first:
            raise cli.BadValue(f"{what}: the range {piece.strip()} runs backwards")
        for value in (first, last):
            cli.in_range(value, f"{what}:", low, high)
        ranges.append(range(first, last + 1))
    count = sum(len(r) for r in ranges)
    if count > MAX_RUNS:
        raise cli.BadValue(f"{what}: {count} values; a grid has at most {MAX_RUNS} runs")
    return [value for r in ranges for value in r]


def ranges_text(values):
    """[1, 2, 3, 7] -> '1-3,7': the values in their order, short enough for
    a command line however many there are."""
    pieces = []
    for value in values:
        if pieces and value == pieces[-1][1] + 1:
            pieces[-1][1] = value
        else:
            pieces.append([value, value])
    return ",".join(str(a) if a == b else f"{a}-{b}" for a, b in pieces)


def _leading_number(text):
    """A number as the simulator reads one: its leading digits, 0 without any."""
    m = re.match(r"\s*([+-]?\d+)", text)
    return int(m.group(1)) if m else 0


def file_hash(path):
    """The first 16 hexadecimal digits of the SHA-256 of a file's content."""
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()[:16]


class Grid:
    def __init__(self, seeds, nodes, connectivity, times, extra, layout=None):
        self.seeds = number_list(seeds, 0, 2**32 - 1, "--seeds")
        self.nodes = number_list(nodes, 1, MAX_NODES, "--nodes")
        self.times = number_list(times, 1, 10**7, "--time")
        self.connectivity = [c.strip() for c in connectivity.split(",")]
        self.connectivity_hash = {CELL: ""}
        for c in self.connectivity:
            if c != CELL:
                if not os.path.isfile(c):
                    raise cli.BadValue(f"--connectivity: {c}: no such file")
                self.connectivity_hash[c] = file_hash(c)
        if self.size() > MAX_RUNS:
            raise cli.BadValue(f"the grid has {self.size()} runs; at most {MAX_RUNS}")
        for arg in extra:
            if (not arg.startswith("-") or arg.split("=")[0] in ("-t", "-rf", "-r", "-gui")
                    or any(ch.isspace() for ch in arg)):
                raise cli.BadValue(f"--arg {arg}: give the time and connectivity through the "
                                   f"grid, and only options (without blanks)")
        starts = [arg for arg in extra if arg.startswith("-s=")]
        if starts and _leading_number(starts[-1][3:]) == 0:
            raise cli.BadValue(f"--arg {starts[-1]}: no node would boot, and a run without "
                               f"one never ends (it waits for a front end to turn nodes on)")
        self.extra = list(extra)
        self.lirra = self.lirra_hash = None
        self.layout = layout or SESSION

    def use_lirra(self, binary):
        """The simulator is part of every run's definition."""
        self.lirra, self.lirra_hash = binary, file_hash(binary)

    @classmethod
    def from_args(cls, args):
        return cls(args.seeds, args.nodes, args.connectivity, args.time, args.arg or [],
                   Layout.from_args(args))

    def definition(self, conn):
        """The columns that define a run beyond its grid point."""
        return {"args": " ".join(self.extra), "connectivity_sha256": self.connectivity_hash[conn],
                "lirra": self.lirra or "", "lirra_sha256": self.lirra_hash or "",
                **self.layout.definition_of()}

    def runs(self):
        """Every run's parameters, in index order."""
        for nodes, conn, limit, seed in itertools.product(self.nodes, self.connectivity,
                                                          self.times, self.seeds):
            yield {"seed": str(seed), "nodes": str(nodes), "connectivity": conn,
                   "time_limit": str(limit), **self.definition(conn)}

    def size(self):
        return len(self.seeds) * len(self.nodes) * len(self.connectivity) * len(self.times)

    def run(self, index):
        if not 0 <= index < self.size():
            raise cli.BadValue(f"--index {index}: the grid has runs 0 to {self.size() - 1}")
        return next(itertools.islice(self.runs(), index, None))

    def options(self):
        """The grid as options of sweep.py, for the per-run command."""
        out = ["--seeds", ranges_text(self.seeds), "--nodes", ranges_text(self.nodes),
               "--connectivity", ",".join(self.connectivity),
               "--time", ranges_text(self.times)]
        for arg in self.extra:
            out.append(f"--arg={arg}")
        return out + self.layout.options()


def key(row, layout=SESSION):
    return tuple(row[name] for name in layout.key)


# One run -------------------------------------------------------------------

def lirra_command(binary, params, extra, with_front_end):
    args = [binary, *extra, f"-t={params['time_limit']}"]
    if params["connectivity"] != CELL:
        args.append(f"-rf={os.path.abspath(params['connectivity'])}")
    if with_front_end:
        args.append("-gui")
    return [*args, params["nodes"]]


def has_front_end(binary, env=None):
    """Whether this simulator opens the front-end ports: a one-node run of one
    simulated second shows it in its start-up lines."""
    try:
        done = subprocess.run([binary, "-t=1", "1"], env={**(env or os.environ), "DBG": "sim"},
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              errors="replace", timeout=60, **cli.child_options())
    except subprocess.TimeoutExpired:
        raise cli.Failure("a one-node run of one second did not end in 60 s; are the front-end "
                          "ports taken (leave out --no-netns)?") from None
    return SOCKET_LINE in done.stdout


class Outcome:
    def __init__(self, metrics=()):
        self.responders = 0
        self.reached = None  # ticks, known only from events
        self.packets = 0
        self.last_line = ""
        self.other_types = set()  # message types sent other than the session protocol's
        self.metrics = list(metrics)
        self.values = {m.name: (None if m.last else 0) for m in self.metrics}
        self.metric_error = None
        self.timed = False  # whether events told the times of the lines
        self.first_value = None  # the first metric, as the events give it
        self.first_changed = None  # ticks of its last change

    def line(self, line):
        """One line of standard output, for the metrics."""
        text = line.rstrip("\n")
        for metric in self.metrics:
            m = metric.regex.search(text)
            if m is None:
                continue
            if not metric.last:
                self.values[metric.name] += 1
                continue
            value = m.group(1)
            if value is None or not NUMBER.match(value):
                if self.metric_error is None:
                    self.metric_error = (f"--metric {metric.name}: the line {text!r} gives "
                                         f"{value!r}, not a number")
                continue
            self.values[metric.name] = value


def collect_events(link, outcome):
    """Reads every event until the simulator ends: node 0's count and its time
    from the debug events, packets and their types from the radio-sent
    events."""
    while True:
        event = link.next_event()
        if event is None:
            return
        msg_type, node, ticks, payload = event
        if msg_type == frontend.RADIO_SENT:
            outcome.packets += 1
            if len(payload) > 2 and payload[2] != AM_INTMSG:
                outcome.other_types.add(payload[2])
        elif msg_type == frontend.DEBUG and outcome.metrics:
            text = frontend.entry(msg_type, node, ticks, payload)["text"].rstrip("\n")
            first_changed(outcome, f"{node}: {text}", ticks)
        elif msg_type == frontend.DEBUG and node == 0:
            m = recording.COUNTER_LINE.match(frontend.entry(msg_type, node, ticks, payload)["text"])
            if m:
                outcome.responders, outcome.reached = int(m.group(1)), ticks


def first_changed(outcome, line, ticks):
    """Notes when the first metric changes, from a line an event carried:
    at every match of a count, at a new value of a captured number."""
    metric = outcome.metrics[0]
    m = metric.regex.search(line)
    if m is None:
        return
    if metric.last:
        if m.group(1) is None or m.group(1) == outcome.first_value:
            return
        outcome.first_value = m.group(1)
    outcome.first_changed = ticks


def collect_stdout(stream, outcome, count_from_lines):
    for line in stream:
        outcome.last_line = line
        if outcome.metrics:
            outcome.line(line)
        if not count_from_lines:
            continue
        if SENT_CRC in line:
            outcome.packets += 1
        elif line.startswith("0: "):
            m = recording.COUNTER_LINE.match(line[3:])
            if m:
                outcome.responders = int(m.group(1))


def failed_run(command, proc):
    """The failure of a run that has ended: the simulator's last line on
    standard error, or its status."""
    errors = proc.stderr.read().strip()
    why = errors.splitlines()[-1] if errors else f"status {proc.returncode}"
    return cli.Failure(f"run {' '.join(command[1:])} failed: {why}")


def carry_out(binary, params, extra, layout=SESSION, stats_path=None):
    """Runs the simulator once, here, and returns the run's row; with
    stats_path, the simulator writes its per-node statistics there."""
    with_front_end = has_front_end(binary)
    env = {**os.environ, "LIRRA_SEED": params["seed"]}
    # With a front end the events carry the simulated time; without one the
    # counts come from the debug lines on standard output.
    env["DBG"] = layout.dbg if with_front_end else f"{layout.dbg},crc"
    command = lirra_command(binary, params, extra, with_front_end)
    if stats_path is not None:
        command.insert(1, f"-stats={stats_path}")
    outcome = Outcome(layout.metrics)
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, errors="replace",
                            **cli.child_options())
    reader = threading.Thread(target=collect_stdout,
                              args=(proc.stdout, outcome, not with_front_end))
    reader.start()
    link = None
    try:
        if with_front_end:
            link = frontend.Link.open(wait=30, alive=lambda: proc.poll() is None)
            if link is None:
                if proc.poll() is None:
                    raise cli.Failure("the simulator's event port did not answer")
                # It ended first (a bad option): its own line says why.
                reader.join()
                raise failed_run(command, proc)
            outcome.timed = True
            collect_events(link, outcome)
        proc.wait()
        reader.join()
    finally:
        if link is not None:
            link.close()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    wall = time.monotonic() - start
    completed = f"Simulation of {params['nodes']} motes completed.\n"
    if proc.returncode != 0 or outcome.last_line != completed:
        raise failed_run(command, proc)
    if outcome.metric_error:
        raise cli.Failure(f"run {' '.join(command[1:])}: {outcome.metric_error}")
    if layout.metrics:
        # A category the simulator does not know would leave the metrics
        # silently at nothing.
        unknown = [line for line in proc.stderr.read().splitlines()
                   if line.startswith(UNKNOWN_DBG)]
        if unknown:
            raise cli.Failure(f"run {' '.join(command[1:])}: --dbg {layout.dbg}: {unknown[0]}")
    limit = int(params["time_limit"])
    return {**params, **measures(layout, outcome), "converged": converged(outcome, limit),
            "packets": str(outcome.packets),
            "wall_s": f"{wall:.3f}", "sim_per_wall": f"{limit / wall:.3f}" if wall > 0 else ""}


def converged(outcome, limit):
    """yes when node 0's count, or the first metric, did not change in the
    last tenth of the run; empty when no events told when it changed."""
    if not outcome.timed or (not outcome.metrics and outcome.other_types):
        return ""
    changed = outcome.first_changed if outcome.metrics else outcome.reached
    if changed is None or changed <= CONVERGED_SHARE * limit * TICKS:
        return "yes"
    return "no"


def measures(layout, outcome):
    """The columns a run measured beyond its packets and speed."""
    if layout.metrics:
        return {name: "" if value is None else str(value)
                for name, value in outcome.values.items()}
    if outcome.other_types:
        # Another application's run: node 0 counts no responders there.
        return {"responders": "", "reached_s": ""}
    return {"responders": str(outcome.responders),
            "reached_s": "" if outcome.reached is None else f"{outcome.reached / TICKS:.6f}"}


def row_text(row, layout=SESSION):
    return ",".join(_csv_field(row[c]) for c in layout.columns) + "\n"


def _csv_field(value):
    if any(ch in value for ch in ',"\n'):
        return '"' + value.replace('"', '""') + '"'
    return value


# Per-node rows -----------------------------------------------------------------

def per_node_columns(layout, stats_header):
    """A per-node file's columns: the run's key, then the simulator's."""
    return (*POINT, *layout.definition, *stats_header)


def per_node_rows(stats_path, row, layout):
    """The simulator's statistics file of a run as per-node rows that carry
    the run's key: (the simulator's header, [rows as dicts])."""
    with open(stats_path, newline="", encoding="utf-8") as f:
        lines = list(csv.reader(f))
    if not lines or lines[0][:1] != ["node"]:
        raise cli.Failure(f"{stats_path}: the simulator wrote no statistics")
    header = lines[0]
    keyed = {c: row[c] for c in (*POINT, *layout.definition)}
    return header, [{**keyed, **dict(zip(header, values))} for values in lines[1:]]


def read_text(path, what):
    """A file of this tool as text; one that is not UTF-8 is not one of them."""
    try:
        with open(path, newline="", encoding="utf-8") as f:
            return f.read()
    except UnicodeDecodeError:
        raise cli.BadValue(f"{path}: not {what} of this tool (not UTF-8 text)") from None


def per_node_text(rows, columns):
    return "".join(",".join(_csv_field(r[c]) for c in columns) + "\n" for r in rows)


def read_per_node(path, layout):
    """A per-node file's runs whose rows are all there: {key: [rows]}, its
    columns (None for a missing or empty file), and whether anything was
    dropped (a run cut short by an interruption, rewritten when resumed)."""
    if not os.path.exists(path):
        return {}, None, False
    text = read_text(path, "a per-node file")
    if not text:
        return {}, None, False
    lines = text.splitlines(keepends=True)
    columns = tuple(lines[0].rstrip("\r\n").split(","))
    lead = (*POINT, *layout.definition, "node")
    if columns[:len(lead)] != lead:
        raise cli.BadValue(f"{path}: not a per-node file of this sweep (its first line "
                           f"differs: a per-node file starts with {','.join(lead)})")
    cut = not lines[-1].endswith("\n")
    runs = {}
    for number, row in enumerate(csv.DictReader(lines[:-1] if cut else lines), 2):
        if None in row or any(row[c] is None for c in columns):
            raise cli.BadValue(f"{path}:{number}: not a row of {len(columns)} columns")
        runs.setdefault(key(row, layout), []).append({**row, "line": number})
    complete = {k: rows for k, rows in runs.items()
                if sorted(r["node"] for r in rows) ==
                sorted(str(n) for n in range(int(rows[0]["nodes"])))}
    return complete, columns, cut or len(complete) != len(runs)


def open_per_node(grid, path):
    """The runs already in the per-node file, its columns, and the file to
    append to (None until the first run tells the columns)."""
    done, columns, dropped = read_per_node(path, grid.layout)
    check_definition(grid, {k: rows[0] for k, rows in done.items()}, path)
    if columns is None:
        return done, None, None
    if not dropped:
        return done, columns, open(path, "a", encoding="utf-8")
    out = cli.Replacement(path, "w", encoding="utf-8")
    try:
        out.file.write(",".join(columns) + "\n")
        for rows in done.values():
            out.file.write(per_node_text(rows, columns))
        out.commit()
    except BaseException:
        out.close()
        raise
    return done, columns, out.file


# The whole grid here ---------------------------------------------------------

def read_rows(path, layout=SESSION, any_layout=False):
    """Rows already in a results file: {key: row}, whether its last line was
    cut short, and the file's layout. A last line cut short by an
    interruption is dropped (and rewritten when the file is resumed). With
    any_layout, a file of any layout of this tool is read (those of the
    earlier layout without the definition columns too)."""
    if not os.path.exists(path):
        return {}, False, layout
    text = read_text(path, "a results file")
    if not text:
        return {}, False, layout
    lines = text.splitlines(keepends=True)
    head = lines[0].rstrip("\r\n")
    found = Layout.of_header(head)
    if found is None:
        raise cli.BadValue(f"{path}: not a results file of this tool (its first line differs)")
    if not any_layout and found.unconverged:
        raise cli.BadValue(f"{path}: written before the converged column, so its rows "
                           f"cannot be resumed; give another -o (the old file stays as it is "
                           f"for plots)")
    if not any_layout and head != ",".join(layout.columns):
        if found.measures == layout.measures:  # the layout before the definition columns
            raise cli.BadValue(f"{path}: not a results file of this tool (its first line "
                               f"differs)")

        def named(columns):
            return ", ".join(columns) if columns else "none"

        raise cli.BadValue(f"{path}: its rows measure {named(found.measures)}, this sweep's "
                           f"{named(layout.measures)}; give another -o, or the same --metric "
                           f"options")
    layout = found
    columns = head.split(",")
    cut = not lines[-1].endswith("\n")
    rows = {}
    for number, row in enumerate(csv.DictReader(lines[:-1] if cut else lines), 2):
        if None in row or any(row[c] is None for c in columns):
            raise cli.BadValue(f"{path}:{number}: not a row of {len(columns)} columns")
        row = {**dict.fromkeys(DEFINITION, ""), **row, "line": number}
        rows[key(row, layout)] = row
    return rows, cut, layout


_SAID = {"args": "--arg options", "connectivity_sha256": "connectivity file content (SHA-256)",
         "lirra": "simulator", "lirra_sha256": "simulator executable (SHA-256)",
         "dbg": "--dbg categories"}


def check_definition(grid, rows, path):
    """Refuses a results file holding rows of another run definition: the
    same options and simulator, the same content of each connectivity file."""
    for row in sorted(rows.values(), key=lambda r: r["line"]):
        conn = row["connectivity"]
        mine = grid.definition(conn) if conn in grid.connectivity_hash else \
            {**grid.definition(CELL), "connectivity_sha256": row["connectivity_sha256"]}
        for column in grid.layout.definition:
            if row[column] != mine[column]:
                def said(value):
                    return repr(value) if value else "none"

                what = _SAID.get(column) or f"--metric {column.removesuffix('_pattern')} pattern"
                raise cli.BadValue(
                    f"{path}:{row['line']}: a row of another run definition: its "
                    f"{what} {said(row[column])}, this sweep's {said(mine[column])}; "
                    f"give another -o, or the same options")


class Bar:
    """A progress line on standard error, drawn only when it is a terminal."""

    def __init__(self, total, done):
        self.total, self.done, self.running = total, done, 0
        self.done_before = done  # resumed: not this sweep's pace
        self.start = time.monotonic()
        self.shown = cli.interactive()

    def draw(self):
        if not self.shown:
            return
        width = 30
        filled = width * self.done // max(self.total, 1)
        elapsed = time.monotonic() - self.start
        sys.stderr.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {self.done}/{self.total} "
                         f"runs, {self.running} running, {elapsed:.0f} s{self.left(elapsed)}"
                         f"\x1b[K")
        sys.stderr.flush()

    def left(self, elapsed):
        """The time left at this sweep's pace so far, once a run has ended."""
        finished = self.done - self.done_before
        if finished <= 0 or self.done >= self.total:
            return ""
        return f", about {duration(elapsed / finished * (self.total - self.done))} left"

    def clear(self):
        if self.shown:
            sys.stderr.write("\r\x1b[K")
            sys.stderr.flush()


def duration(seconds):
    """A time to wait, as a person reads it: 45 s, 12 min, 3.5 h."""
    if seconds < 90:
        return f"{seconds:.0f} s"
    if seconds < 90 * 60:
        return f"{seconds / 60:.0f} min"
    return f"{seconds / 3600:.1f} h"


class ResultsLock:
    """Keeps other sweeps away from a results file while this one reads and
    writes it: an flock on ".<name>.lock" beside it (the results file itself
    is replaced when it is rewritten, and may not exist yet). A sweep that
    finds the lock held waits for it, then resumes from the rows the other
    wrote. The holder removes the lock file when it is done; a waiter that
    then holds a removed file tries again."""

    def __init__(self, target, shown_path):
        folder, name = os.path.split(target)
        self.path = os.path.join(folder, f".{name}.lock")
        told = False
        while True:
            fd = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
            try:
                try:
                    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                except BlockingIOError:
                    if not told:
                        holder = os.pread(fd, 32, 0).decode(errors="replace").strip()
                        who = f" (process {holder})" if holder.isdigit() else ""
                        print(f"{PROG}: another sweep{who} is writing {shown_path}; waiting "
                              f"for it to end", file=sys.stderr, flush=True)
                        told = True
                    fcntl.flock(fd, fcntl.LOCK_EX)
                try:
                    held = os.stat(self.path)
                except FileNotFoundError:
                    held = None
                mine = os.fstat(fd)
                if held is not None and (held.st_dev, held.st_ino) == (mine.st_dev, mine.st_ino):
                    break
            except BaseException:
                os.close(fd)
                raise
            os.close(fd)
        self.fd = fd
        try:
            os.ftruncate(fd, 0)
            os.pwrite(fd, f"{os.getpid()}\n".encode(), 0)
        except OSError:
            pass  # only the waiting line of another sweep would name it

    def release(self):
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass
        os.close(self.fd)


def open_results(grid, out_path, how):
    """The rows already done and the file to append the new ones to. A FIFO
    or character device is written straight through: nothing to resume."""
    if how == cli.THROUGH:
        done_rows, cut = {}, True
    else:
        done_rows, cut, _ = read_rows(out_path, grid.layout)
        check_definition(grid, done_rows, out_path)
    if not cut and done_rows:
        return done_rows, open(out_path, "a", encoding="utf-8")
    # Rewrite the file from its complete rows (or start it), beside it
    # first, so that an interruption here loses none of them.
    out = cli.Replacement(out_path, "w", encoding="utf-8")
    try:
        out.file.write(",".join(grid.layout.columns) + "\n")
        for row in done_rows.values():
            out.file.write(row_text(row, grid.layout))
        out.commit()
    except BaseException:
        out.close()
        raise
    return done_rows, out.file


class PerNode:
    """The per-node file of a sweep: the runs it holds, and where new runs'
    rows go, created with the first run's columns."""

    def __init__(self, grid, path):
        self.path = path
        self.done, self.columns, self.file = open_per_node(grid, path)

    def add(self, header, rows, layout):
        columns = per_node_columns(layout, header)
        if self.columns is None:
            out = cli.Replacement(self.path, "w", encoding="utf-8")
            try:
                out.file.write(",".join(columns) + "\n")
                out.commit()
            except BaseException:
                out.close()
                raise
            self.columns, self.file = columns, out.file
        if columns != self.columns:
            raise cli.Failure(f"{self.path}: a run's statistics have the columns "
                              f"{','.join(header)}, the file's runs others; give another "
                              f"--per-node")
        self.file.write(per_node_text(rows, columns))
        self.file.flush()

    def close(self):
        if self.file is not None:
            self.file.close()


def run_grid(grid, out_path, jobs, binary, per_node_path=None):
    how, target = cli.output_target(out_path, "-o")
    held = ResultsLock(target, out_path) if how == cli.REPLACE else None
    results = None
    per_node = None
    try:
        done_rows, results = open_results(grid, out_path, how)
        if per_node_path is not None:
            per_node = PerNode(grid, per_node_path)
        run_todo(grid, out_path, jobs, binary, done_rows, results, per_node)
    finally:
        try:
            if results is not None:
                results.close()
            if per_node is not None:
                per_node.close()
        finally:
            if held is not None:
                held.release()


def run_todo(grid, out_path, jobs, binary, done_rows, results, per_node=None):
    # A run is done once it has its row, and its per-node rows when asked for.
    todo = [(i, p) for i, p in enumerate(grid.runs())
            if key(p, grid.layout) not in done_rows or
            (per_node is not None and key(p, grid.layout) not in per_node.done)]
    uncounted = []  # runs of another application, without node 0's count
    bar = Bar(grid.size(), grid.size() - len(todo))
    scratch = tempfile.TemporaryDirectory(prefix="sweep-") if per_node is not None else None
    failures = []
    children = set()
    lock = threading.Lock()
    stopping = threading.Event()

    def one(index):
        if stopping.is_set():
            return None
        command = [sys.executable, os.path.abspath(__file__), "one", *grid.options(),
                   "--index", str(index), "--lirra", binary]
        stats_path = None
        if scratch is not None:
            stats_path = os.path.join(scratch.name, f"{index}.csv")
            command += ["--per-node", stats_path]
        # A session of its own: Ctrl-C reaches this process only, which then
        # ends every run it started.
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, start_new_session=True,
                                **cli.child_options())
        with lock:
            children.add(proc)
            bar.running += 1
            bar.draw()
        out, err = proc.communicate()
        with lock:
            children.discard(proc)
            bar.running -= 1
        if stopping.is_set():
            return None
        if proc.returncode != 0:
            why = err.strip().splitlines()[-1] if err.strip() else \
                f"run {index} ended with status {proc.returncode}"
            failures.append(why.removeprefix(f"{PROG}: "))
        else:
            with lock:
                row_key = key(dict(zip(grid.layout.columns, next(csv.reader([out])))),
                              grid.layout)
                # The per-node rows first: a run cut off between the two is
                # carried out again, and its rows then written only where missing.
                if stats_path is not None and row_key not in per_node.done:
                    with open(stats_path, newline="", encoding="utf-8") as f:
                        lines = list(csv.reader(f))
                    header = lines[0][len(POINT) + len(grid.layout.definition):]
                    rows = [dict(zip(lines[0], values)) for values in lines[1:]]
                    per_node.add(header, rows, grid.layout)
                    per_node.done[row_key] = rows
                if row_key not in done_rows:
                    results.write(out)
                    results.flush()
                bar.done += 1
                if not grid.layout.metrics and next(csv.reader([out]))[4] == "":
                    uncounted.append(index)
        with lock:
            bar.draw()
        return None

    bar.draw()
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)
    try:
        futures = [pool.submit(one, i) for i, _ in todo]
        for future in futures:
            while True:
                try:
                    future.result(timeout=0.5)
                    break
                except concurrent.futures.TimeoutError:
                    with lock:
                        bar.draw()  # the elapsed time goes on
    except (KeyboardInterrupt, cli.Stopped) as stop:
        stopping.set()
        with lock:
            for proc in children:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        pool.shutdown(wait=True, cancel_futures=True)
        bar.clear()
        print(f"{PROG}: interrupted; {bar.done} of {grid.size()} runs are in {out_path}; "
              f"the same command carries on with the rest", file=sys.stderr)
        sys.exit(stop.status if isinstance(stop, cli.Stopped) else cli.INTERRUPTED)
    pool.shutdown(wait=True)
    bar.clear()
    if scratch is not None:
        scratch.cleanup()
    if uncounted:
        print(f"{PROG}: {len(uncounted)} runs sent messages other than the session protocol's "
              f"IntMsg, so their responders and reached_s are empty; measure another "
              f"application's runs with --metric NAME=REGEX", file=sys.stderr)
    if failures:
        raise cli.Failure(f"{len(failures)} of {len(todo)} runs failed; the first: {failures[0]}")


# The summary at the end ------------------------------------------------------

def summary(grid, out_path):
    """Lines for each parameter point of the grid (node count, connectivity,
    time limit): its runs, how many converged, and the mean ± sd (over the
    seeds) of every measure."""
    rows, _, _ = read_rows(out_path, grid.layout)
    mine = [rows[key(p, grid.layout)] for p in grid.runs() if key(p, grid.layout) in rows]
    lines = [f"{PROG}: {len(mine)} runs in {out_path}"]
    points = {}
    for row in mine:
        points.setdefault((int(row["nodes"]), row["connectivity"], row["time_limit"]),
                          []).append(row)
    for (nodes, conn, limit), runs in sorted(points.items()):
        known = [r["converged"] for r in runs if r["converged"]]
        parts = [f"{len(runs)} runs"]
        if known:
            parts.append(f"{known.count('yes')} converged")
        for column in (*grid.layout.measures, *MEASURED):
            values = [float(r[column]) for r in runs if r[column] and NUMBER.match(r[column])]
            if values:
                sd = statistics.stdev(values) if len(values) > 1 else 0.0
                parts.append(f"{column} {statistics.fmean(values):.6g} ± {sd:.3g}")
        lines.append(f"  {nodes} nodes, {conn}, {limit} s: " + ", ".join(parts))
    return "\n".join(lines) + "\n"


# The summary plot ------------------------------------------------------------

def _number(text):
    return float(text) if text else None


def plot_columns(results):
    """The columns a results file can be plotted by: its measures, then the
    packets and the speed."""
    _, _, layout = read_rows(results, any_layout=True)
    return (*layout.measures, *MEASURED)


def plot(results, out_path, width=1200, height=500, metric=None):
    """Panels by node count, one colour per connectivity and time limit. Of
    the session protocol's results (no metric chosen): node 0's final count,
    the simulated second it was reached (when the runs had events to tell
    it), and the speed; of a chosen metric (the first of the sweep's metrics
    by default), that column and the speed. Dots are runs (seeds), lines
    their means."""
    if not os.path.isfile(results):
        raise cli.BadValue(f"{results}: No such file or directory")
    rows, _, layout = read_rows(results, any_layout=True)
    if metric is None and layout.measures != SESSION.measures:
        metric = layout.measures[0]
    if metric is not None and metric not in (*layout.measures, *MEASURED):
        raise cli.BadValue(f"--metric {metric}: {results} has no such column; it has "
                           f"{', '.join((*layout.measures, *MEASURED))}")
    if not rows:
        raise cli.BadValue(f"{results}: no rows to plot")
    if metric is None:
        panels = (("responders", "node 0's final responder count", "Responders"),
                  ("reached_s", "simulated s of node 0's last count", "Last count reached"))
    else:
        panels = ((metric, metric, metric),)
    panels = (*panels, ("sim_per_wall", "simulated s per wall-clock s", "Speed"))
    try:
        for row in rows.values():
            int(row["nodes"])
            for column, _, _ in panels:
                _number(row[column])
    except ValueError:
        raise cli.BadValue(f"{results}: a row holds a value that is not a number") from None
    pyplot = debian_matplotlib.pyplot_or_exit(PROG)
    fig, axes = pyplot.subplots(1, len(panels), figsize=(width / 100, height / 100), dpi=100)
    series = sorted({(r["connectivity"], r["time_limit"]) for r in rows.values()})
    for number, (conn, limit) in enumerate(series):
        mine = [r for r in rows.values() if (r["connectivity"], r["time_limit"]) == (conn, limit)]
        colour = f"C{number % 10}"
        for ax, (column, _, _) in zip(axes, panels):
            points = [(int(r["nodes"]), _number(r[column])) for r in mine
                      if _number(r[column]) is not None]
            if not points:
                continue
            ax.scatter(*zip(*points), alpha=0.5, color=colour, label=f"{conn}, {limit} s")
            nodes = sorted({n for n, _ in points})
            means = [sum(v for n2, v in points if n2 == n) / sum(1 for n2, _ in points if n2 == n)
                     for n in nodes]
            ax.plot(nodes, means, color=colour)
    if panels[0][0] == "responders":
        every = sorted({int(r["nodes"]) for r in rows.values()})
        axes[0].plot(every, [n - 1 for n in every], linestyle=":", color="grey",
                     label="every other node")
    for ax, (column, label, title) in zip(axes, panels):
        ax.set_xlabel("nodes")
        ax.set_ylabel(label)
        ax.set_title(title)
        if not ax.collections:
            why = "no times: the runs reported no events" if column == "reached_s" else \
                "no values: no run has one"
            ax.text(0.5, 0.5, why, ha="center", transform=ax.transAxes)
    if axes[0].collections:
        axes[0].legend(fontsize="small")
    axes[-1].set_yscale("log")
    fig.tight_layout()
    cli.save_png(fig, out_path)
    pyplot.close("all")


def is_per_node(path):
    """Whether a file is a per-node file of this tool, by its first line."""
    try:
        with open(path, encoding="utf-8") as f:
            head = f.readline().rstrip("\r\n").split(",")
    except (OSError, UnicodeDecodeError):
        return False
    return head[:len(POINT)] == list(POINT) and "node" in head and "energy_mj" in head


def plot_per_node(path, out_path, width=1200, height=500, metric=None):
    """Three panels of a per-node file: the chosen column (delivered, or the
    packets received) and the energy of each node, as bars of the mean over
    the runs of each parameter point with their sd; and the mean energy of a
    node against the runs' time limit, one line per node count and
    connectivity."""
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    if not rows:
        raise cli.BadValue(f"{path}: no rows to plot")
    columns = list(rows[0])
    if metric is None:
        metric = "delivered" if "delivered" in columns else "packets_received"
    if metric not in columns[columns.index("node") + 1:]:
        raise cli.BadValue(f"--metric {metric}: {path} has no such per-node column; it has "
                           f"{', '.join(columns[columns.index('node') + 1:])}")
    try:
        values = [(r, int(r["node"]), _number(r[metric]), float(r["energy_mj"])) for r in rows]
    except ValueError:
        raise cli.BadValue(f"{path}: a row holds a value that is not a number") from None
    pyplot = debian_matplotlib.pyplot_or_exit(PROG)
    fig, axes = pyplot.subplots(1, 3, figsize=(width / 100, height / 100), dpi=100)
    points = sorted({(int(r["nodes"]), r["connectivity"], r["time_limit"]) for r in rows})
    bar = 0.8 / len(points)
    for number, point in enumerate(points):
        mine = [v for v in values if (int(v[0]["nodes"]), v[0]["connectivity"],
                                      v[0]["time_limit"]) == point]
        label = f"{point[0]} nodes, {point[1]}, {point[2]} s"
        for ax, index in ((axes[0], 2), (axes[1], 3)):
            by_node = {}
            for v in mine:
                if v[index] is not None:
                    by_node.setdefault(v[1], []).append(v[index])
            if not by_node:
                continue
            nodes = sorted(by_node)
            means = [statistics.fmean(by_node[n]) for n in nodes]
            sds = [statistics.stdev(by_node[n]) if len(by_node[n]) > 1 else 0 for n in nodes]
            ax.bar([n - 0.4 + bar * (number + 0.5) for n in nodes], means, bar, yerr=sds,
                   color=f"C{number % 10}", label=label)
    lines = sorted({(int(r["nodes"]), r["connectivity"]) for r in rows})
    for number, (nodes, conn) in enumerate(lines):
        limits = sorted({int(r["time_limit"]) for r in rows
                         if (int(r["nodes"]), r["connectivity"]) == (nodes, conn)})
        means = [statistics.fmean(v[3] for v in values
                                  if (int(v[0]["nodes"]), v[0]["connectivity"],
                                      int(v[0]["time_limit"])) == (nodes, conn, t))
                 for t in limits]
        axes[2].plot(limits, means, marker="o", color=f"C{number % 10}",
                     label=f"{nodes} nodes, {conn}")
    for ax, xlabel, ylabel, title in (
            (axes[0], "node", f"{metric}, mean over the runs", f"{metric} per node"),
            (axes[1], "node", "mJ, mean over the runs", "Energy per node"),
            (axes[2], "simulated s (the run's -t=)", "mJ per node, mean", "Energy over time")):
        ax.set_xlabel(xlabel)
        ax.set_ylabel(ylabel)
        ax.set_title(title)
        if not ax.patches and not ax.lines:
            ax.text(0.5, 0.5, "no values: no run has one", ha="center", transform=ax.transAxes)
    if axes[1].patches:
        axes[1].legend(fontsize="small")
    fig.tight_layout()
    cli.save_png(fig, out_path)
    pyplot.close("all")


def check_plot_path(path, results):
    """Refuses, before any run, a plot path that cannot take the PNG. A FIFO
    or a character device (/dev/stdout) takes it whatever its name."""
    how, _ = cli.output_target(path, "the plot")
    if how == cli.REPLACE and not path.lower().endswith(".png"):
        raise cli.BadValue(f"the plot {path}: give a file name ending in .png")
    if cli.same_file(path, results):
        raise cli.BadValue(f"the plot {path} is the results file")


# Command line ----------------------------------------------------------------

def add_grid(p):
    p.add_argument("--seeds", default="1", help="LIRRA_SEED values, e.g. 1-10,20 (default 1)")
    p.add_argument("--nodes", required=True, help="node counts, e.g. 5,9,20")
    p.add_argument("--connectivity", default=CELL,
                   help="'cell' and/or lossy connectivity files, commas between (default cell)")
    p.add_argument("--time", default="60", help="simulated seconds, -t= (default 60)")
    p.add_argument("--arg", action="append", metavar="OPTION",
                   help="a further simulator option for every run, e.g. --arg=-b=5")
    cli.add_lirra_option(p)
    add_metrics(p)


def add_metrics(p):
    p.add_argument("--metric", action="append", metavar="NAME=REGEX",
                   help="a column measured from the run's lines: the count of lines the "
                        "pattern matches, or with one group the number it captured in the last "
                        "(repeatable)")
    p.add_argument("--dbg", metavar="CATEGORIES",
                   help=f"with --metric: the debug categories the runs print (DBG, default "
                        f"{DEFAULT_DBG})")


def parse(argv):
    top = cli.parser(PROG, __doc__)
    sub = top.add_subparsers(dest="command", metavar="{run,one,size,header,plot}",
                             parser_class=cli.Parser)
    sub.required = True
    p = sub.add_parser("run", help="run the whole grid here, in parallel, resuming")
    add_grid(p)
    p.add_argument("-o", "--out", required=True, help="results CSV (resumed when it exists)")
    p.add_argument("-j", "--jobs", type=cli.whole_number_option(), default=os.cpu_count() or 1,
                   help="runs at a time (default: the number of processors)")
    p.add_argument("--plot", metavar="PNG", help="also draw the summary plot here")
    p.add_argument("--per-node", metavar="FILE",
                   help="also write every run's per-node statistics here (resumed too)")
    p = sub.add_parser("one", help="carry out one run of the grid and print its CSV row")
    add_grid(p)
    p.add_argument("--index", type=cli.whole_number_option(), required=True,
                   help="which run, from 0 to size - 1")
    p.add_argument("--per-node", metavar="FILE",
                   help="also write the run's per-node statistics here, with a header")
    cli.add_no_netns_option(p)
    p = sub.add_parser("size", help="print the number of runs in the grid")
    add_grid(p)
    p = sub.add_parser("header", help="print the CSV header line of the rows")
    add_metrics(p)
    p = sub.add_parser("plot", help="draw the summary plot of a results file")
    p.add_argument("results", help="results CSV")
    p.add_argument("-o", "--out", required=True, help="PNG to write")
    p.add_argument("--metric", metavar="NAME",
                   help="the column to plot by node count (default: node 0's count and its "
                        "time, or the first metric)")
    return top.parse_args(argv)


@cli.guarded(PROG)
def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    args = parse(argv)
    if args.command == "plot":
        check_plot_path(args.out, args.results)
        if os.path.isfile(args.results) and is_per_node(args.results):
            debian_matplotlib.pyplot_or_exit(PROG)
            plot_per_node(args.results, args.out, metric=args.metric)
            return
        if args.metric is not None and os.path.isfile(args.results):
            columns = plot_columns(args.results)
            if args.metric not in columns:
                raise cli.BadValue(f"--metric {args.metric}: {args.results} has no such column; "
                                   f"it has {', '.join(columns)}")
    elif getattr(args, "plot", None):
        check_plot_path(args.plot, args.out)
        if cli.output_target(args.out, "-o")[0] == cli.THROUGH:
            raise cli.BadValue(f"--plot: the results go straight through {args.out}, so there "
                               f"is no file to plot them from")
    if args.command == "plot" or getattr(args, "plot", None):
        # Before any run: without matplotlib here this may start the tool
        # again under the system's Python.
        debian_matplotlib.pyplot_or_exit(PROG)
    if args.command == "plot":
        plot(args.results, args.out, metric=args.metric)
        return
    if args.command == "header":
        print(",".join(Layout.from_args(args).columns))
        return
    grid = Grid.from_args(args)
    if args.command == "size":
        print(grid.size())
        return
    if args.command == "one":
        grid.run(args.index)  # a bad index is refused before anything starts
        binary = cli.lirra_binary(args.lirra)
        cli.own_namespace_unless(args, __file__, argv)
        grid.use_lirra(binary)
        # SIGTERM (GNU parallel, Slurm) ends the simulator with this process
        # (cli.guarded); SIGKILL too, through the simulator's death signal.
        if args.per_node is None:
            sys.stdout.write(row_text(carry_out(binary, grid.run(args.index), grid.extra,
                                                grid.layout), grid.layout))
            return
        cli.writable_folder(args.per_node, "--per-node")
        with tempfile.TemporaryDirectory(prefix="sweep-",
                                         dir=os.path.dirname(os.path.abspath(args.per_node))) \
                as scratch:
            stats_path = os.path.join(scratch, "stats.csv")
            row = carry_out(binary, grid.run(args.index), grid.extra, grid.layout, stats_path)
            header, rows = per_node_rows(stats_path, row, grid.layout)
            columns = per_node_columns(grid.layout, header)
            out = cli.Replacement(args.per_node, "w", encoding="utf-8")
            try:
                out.file.write(",".join(columns) + "\n" + per_node_text(rows, columns))
                out.commit()
            finally:
                out.close()
        sys.stdout.write(row_text(row, grid.layout))
        return
    cli.in_range(args.jobs, "--jobs", 1)
    binary = cli.lirra_binary(args.lirra)
    cli.writable_folder(args.out, "-o")
    if args.per_node is not None:
        cli.writable_folder(args.per_node, "--per-node")
        if cli.same_file(args.per_node, args.out):
            raise cli.BadValue(f"--per-node {args.per_node} is the results file")
        if cli.output_target(args.per_node, "--per-node")[0] == cli.THROUGH:
            raise cli.BadValue(f"--per-node {args.per_node}: give a file, which is resumed")
    grid.use_lirra(binary)
    run_grid(grid, args.out, args.jobs, binary, args.per_node)
    if cli.output_target(args.out, "-o")[0] == cli.REPLACE:
        sys.stdout.write(summary(grid, args.out))
    if args.plot:
        plot(args.out, args.plot)


if __name__ == "__main__":
    main()
