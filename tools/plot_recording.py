#!/usr/bin/env python3
"""PNG figures of a recording: the LEDs of every node over time, radio packets
per simulated second, and node 0's responder count over time.

The responder count is the session protocol's: a recording that does not
show that protocol's run (an IntMsg sent over the radio, or node 0's session
or count line), or whose nodes sent radio messages of another type (another
application's run), gets no responders.png, and a line on standard error
says why.

With --stats FILE, the statistics file the same run wrote (lirra
-stats=FILE) gives one more figure, nodes.png: each node's radio packets (and
its delivered readings, where the application counts them) and its energy in
its parts.

The recording is one written by record.py or the events written by the
client's record command. The output folder is created when it is missing;
each figure is replaced only once it is drawn (a symlink stays a link to the
figure; a FIFO or a character device is written straight through)."""

import csv
import os
import re
import sys

import cli
import debian_matplotlib
import recording

TICKS = recording.TICKS_PER_SECOND
# LED lines and the bit each colour has in the node's LED state.
LED_LINE = re.compile(r"LEDS: (Red|Green|Yellow) (on|off)\.\n?$")
LED_BITS = {"Red": 1, "Green": 2, "Yellow": 4}
LED_COLOURS = (("Red", "tab:red"), ("Yellow", "gold"), ("Green", "tab:green"))
LEDS_RESET = "LEDS: initialized.\n"
SESSION_LINE = re.compile(r"A new session started\. The sequence # is (-?\d+)\n?$")
FIGURES = ("leds.png", "packets.png", "responders.png")
AM_INTMSG = 4  # the session protocol's one message type


def no_responders(entries):
    """Why the recording gets no responder figure, or None: it must show the
    session protocol's run and no other application's messages."""
    types = {int(e["raw"][4:6], 16) for e in entries if e["kind"] == "radio"}
    others = sorted(types - {AM_INTMSG})
    if others:
        return (f"the nodes sent radio messages of type {', '.join(map(str, others))}, not the "
                f"session protocol's IntMsg ({AM_INTMSG}), so node 0 counts no responders")
    if AM_INTMSG in types or responder_steps(entries)[1:]:
        return None
    return ("the recording shows no run of the session protocol (no IntMsg sent, no session or "
            "count of node 0)")


def led_intervals(entries):
    """{node: [(colour, start tick, end tick or None while still on)]}."""
    on_since = {}  # (node, colour) -> tick
    intervals = {}
    for e in entries:
        if e["kind"] != "debug":
            continue
        node, text = e["node"], e["text"]
        if text == LEDS_RESET:
            changes = [(colour, "off") for colour in LED_BITS]
        else:
            m = LED_LINE.match(text)
            if not m:
                continue
            changes = [(m.group(1), m.group(2))]
        intervals.setdefault(node, [])
        for colour, state in changes:
            key = (node, colour)
            if state == "on":
                on_since.setdefault(key, e["time"])
            elif key in on_since:
                intervals[node].append((colour, on_since.pop(key), e["time"]))
    for (node, colour), start in on_since.items():
        intervals[node].append((colour, start, None))
    return intervals


def packets_per_second(entries):
    """Radio messages sent in each whole simulated second: [count of second 0, ...]."""
    counts = []
    for e in entries:
        if e["kind"] == "radio":
            second = max(e["time"], 0) // TICKS
            counts.extend([0] * (second + 1 - len(counts)))
            counts[second] += 1
    return counts


def responder_steps(entries):
    """Node 0's responder count as [(tick, count)]: each change, from 0 at the start."""
    steps = [(0, 0)]
    for e in entries:
        if e["kind"] != "debug" or e["node"] != 0:
            continue
        m = recording.COUNTER_LINE.match(e["text"])
        if m:
            steps.append((e["time"], int(m.group(1))))
        elif SESSION_LINE.match(e["text"]):
            steps.append((e["time"], 0))
    return steps


def end_time(entries):
    return max((e["time"] for e in entries), default=0)


def plot(pyplot, entries, out_dir, width, height, responders=True):
    """Writes leds.png, packets.png and (with `responders`) responders.png;
    returns their paths."""
    size = dict(figsize=(width / 100, height / 100), dpi=100)
    last = end_time(entries) / TICKS
    paths = []

    fig, ax = pyplot.subplots(**size)
    intervals = led_intervals(entries)
    for node, spans in intervals.items():
        for row, (colour, shade) in enumerate(LED_COLOURS):
            bars = [(start / TICKS, ((end if end is not None else end_time(entries)) - start) / TICKS)
                    for c, start, end in spans if c == colour]
            ax.broken_barh(bars, (node + row / 3, 1 / 3), facecolors=shade)
    ax.set_xlim(0, max(last, 1e-6))
    ax.set_ylim(0, max(intervals, default=0) + 1)
    ax.set_xlabel("simulated time (s)")
    ax.set_ylabel("node (red, yellow, green from the bottom)")
    ax.set_title("LEDs on")
    paths.append(_save(fig, out_dir, "leds.png"))

    fig, ax = pyplot.subplots(**size)
    counts = packets_per_second(entries)
    ax.bar(range(len(counts)), counts, width=1.0, align="edge")
    ax.set_xlabel("simulated second")
    ax.set_ylabel("radio packets sent")
    ax.set_title("Radio packets per simulated second")
    paths.append(_save(fig, out_dir, "packets.png"))
    if not responders:
        pyplot.close("all")
        return paths

    fig, ax = pyplot.subplots(**size)
    steps = responder_steps(entries)
    xs = [t / TICKS for t, _ in steps] + [last]
    ys = [c for _, c in steps] + [steps[-1][1]]
    ax.step(xs, ys, where="post")
    ax.set_xlabel("simulated time (s)")
    ax.set_ylabel("responders counted")
    ax.set_title("Node 0's responder count")
    paths.append(_save(fig, out_dir, "responders.png"))
    pyplot.close("all")
    return paths


ENERGY_PARTS = (("energy_radio_mj", "radio"), ("energy_mcu_mj", "MCU"), ("energy_leds_mj", "LEDs"))


def read_stats(path):
    """The rows of a statistics file of -stats=, checked to be one."""
    try:
        with open(path, newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
    except FileNotFoundError:
        raise cli.BadValue(f"--stats {path}: No such file or directory") from None
    except UnicodeDecodeError:
        raise cli.BadValue(f"--stats {path}: not a statistics file (not UTF-8 text)") from None
    need = ("node", "packets_sent", "packets_received", *(c for c, _ in ENERGY_PARTS))
    if not rows or any(c not in rows[0] for c in need):
        raise cli.BadValue(f"--stats {path}: not a statistics file of lirra -stats= with rows "
                           f"(it needs the columns {', '.join(need)})")
    columns = [*need, *(["delivered"] if "delivered" in rows[0] else [])]
    try:
        return [{c: float(r[c]) for c in columns} for r in rows]
    except (TypeError, ValueError):
        raise cli.BadValue(f"--stats {path}: a row holds a value that is not a number") from None


def plot_nodes(pyplot, rows, out_dir, width, height):
    """nodes.png: packets (and deliveries) per node, and energy per node by part."""
    fig, (top, bottom) = pyplot.subplots(2, 1, figsize=(width / 100, height / 100), dpi=100)
    nodes = [int(r["node"]) for r in rows]
    counts = [("packets_sent", "sent"), ("packets_received", "received (good CRC)")]
    if "delivered" in rows[0]:
        counts.append(("delivered", "delivered to node 0"))
    bar = 0.8 / len(counts)
    for number, (column, label) in enumerate(counts):
        top.bar([n - 0.4 + bar * (number + 0.5) for n in nodes], [r[column] for r in rows], bar,
                label=label)
    top.set_ylabel("packets")
    top.set_title("Packets per node")
    top.legend(fontsize="small")
    below = [0.0] * len(rows)
    for column, label in ENERGY_PARTS:
        values = [r[column] for r in rows]
        bottom.bar(nodes, values, 0.8, bottom=below, label=label)
        below = [b + v for b, v in zip(below, values)]
    bottom.set_xlabel("node")
    bottom.set_ylabel("estimated energy (mJ)")
    bottom.set_title("Energy per node")
    bottom.legend(fontsize="small")
    fig.tight_layout()
    return _save(fig, out_dir, "nodes.png")


def _save(fig, out_dir, name):
    path = os.path.join(out_dir, name)
    cli.save_png(fig, path)
    return path


@cli.guarded("plot_recording")
def main(argv=None):
    parser = cli.parser("plot_recording", __doc__)
    parser.add_argument("recording", help="recording (JSON lines) written by record.py or by "
                                          "the client's record command")
    parser.add_argument("-o", "--out", default=".",
                        help="folder for leds.png, packets.png, responders.png (default: .; "
                             "created when missing)")
    pixels = cli.whole_number_option(50, 10000)
    parser.add_argument("--width", type=pixels, default=1000, help="pixels (default 1000)")
    parser.add_argument("--height", type=pixels, default=600, help="pixels (default 600)")
    parser.add_argument("--stats", metavar="FILE",
                        help="the run's statistics file (lirra -stats=FILE): also nodes.png")
    args = parser.parse_args(argv)
    _, entries = recording.read(args.recording)
    stats = read_stats(args.stats) if args.stats is not None else None
    if os.path.exists(args.out) and not os.path.isdir(args.out):
        raise cli.BadValue(f"{args.out}: not a folder")
    if os.path.isdir(args.out):
        for name in (*FIGURES, *(["nodes.png"] if stats is not None else [])):
            cli.writable_folder(os.path.join(args.out, name), "figure")
    pyplot = debian_matplotlib.pyplot_or_exit("plot_recording")
    os.makedirs(args.out, exist_ok=True)
    why = no_responders(entries)
    paths = plot(pyplot, entries, args.out, args.width, args.height, responders=why is None)
    if stats is not None:
        pyplot = debian_matplotlib.pyplot_or_exit("plot_recording")
        paths.append(plot_nodes(pyplot, stats, args.out, args.width, args.height))
        pyplot.close("all")
    if why:
        print(f"plot_recording: no responders.png: {why}", file=sys.stderr)
    if cli.interactive():
        print("wrote " + ", ".join(paths), file=sys.stderr)


if __name__ == "__main__":
    main()
