#!/usr/bin/env python3
"""Writes a lossy connectivity file for -rf= from where the nodes stand.

  topology.py grid ROWSxCOLS [--spacing METRES] -o FILE.nss [--positions FILE.csv] [--seed N]
  topology.py random N --area WxH -o FILE.nss [--positions FILE.csv] [--seed N]
  topology.py positions FILE.csv -o FILE.nss [--positions FILE.csv] [--seed N]

"grid" numbers the nodes row by row from the corner at (0, 0), columns along
x; "random" places them uniformly in a W x H rectangle; "positions" reads a
CSV with the header node,x,y and one row for each of the nodes 0 to N-1.
Coordinates are metres; "grid" and "random" round them to millimetres.

Every ordered pair of nodes (sender, receiver) gets a bit-error probability
from the distance d between them:

  path loss    PL = L0 + 10 n log10(d / 1 m) + X,  X drawn from N(0, sigma^2)
               for each direction on its own (d below 1 m counts as 1 m)
  SNR          P_tx - PL - noise floor, in dB; the noise floor is taken over
               a bandwidth equal to the bit rate, so that SNR = Eb/N0
  bit errors   1/2 exp(-SNR/2), SNR as a ratio: on-off keying received by
               envelope detection (non-coherent), Eb the mean energy a bit

A pair whose probability is above --max-ber gets no link. The defaults stand
for an on-off keyed 916.5 MHz transceiver at 40 kbit/s, its antenna near the
ground; the manual page (docs/topology.md) gives their sources.

The connectivity file (-o; "-" for standard output) holds one entry
"sender:receiver probability" a line, senders then receivers in order, each
probability rounded to 15 decimals. --positions writes the positions as a
CSV (node,x,y). The same arguments and seed give the same bytes. A summary
(nodes, links, mean degree, how many nodes node 0 reaches over the links and
in how many hops at most) goes to standard output, or to standard error
when -o or --positions is standard output ("-", /dev/stdout).
"""

import argparse
import collections
import math
import os
import random
import re
import sys

import cli

PROG = "topology"
MAX_NODES = 1000  # the simulator's node numbers run below this
MAX_METRES = 10**5  # the largest coordinate, spacing or side: 100 km

# The defaults (docs/topology.md says where each comes from).
TX_POWER_DBM = 0.0
EXPONENT = 4.0
REFERENCE_LOSS_DB = 31.7  # free-space loss at 1 m at 916.5 MHz
SIGMA_DB = 4.0
NOISE_FLOOR_DBM = -105.0
MAX_BER = 0.008  # a 36-byte frame (288 bits) then arrives whole one time in ten
SPACING_M = 20.0
SEED = 1

PROBABILITY_DECIMALS = 15  # within what the simulator reads as an exact fraction
STDOUT = "-"

_DECIMAL = re.compile(r"[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?", re.ASCII)


# Numbers --------------------------------------------------------------------

def decimal(text, what, low, high, low_open=False):
    """The finite number `text` spells (digits, a point, an exponent), from
    low to high (above low when low_open); else a BadValue naming `what`."""
    if not _DECIMAL.fullmatch(text):
        raise cli.BadValue(f"{what} {text!r} is not a number".lstrip())
    value = float(text)
    if low_open and value <= low:
        raise cli.BadValue(f"{what} {text} is not above {low:g}".lstrip())
    if not (math.isfinite(value) and low <= value <= high):
        raise cli.BadValue(f"{what} {text} is outside {low:g} to {high:g}".lstrip())
    return value


def decimal_option(low, high, low_open=False):
    """decimal as an argparse type: argparse names the option."""

    def parse(text):
        try:
            return decimal(text, "", low, high, low_open)
        except cli.BadValue as e:
            raise argparse.ArgumentTypeError(str(e)) from None

    return parse


def pair(text, what, parse):
    """'AxB' -> (parse(A), parse(B))."""
    first, x, second = text.partition("x")
    if not x or not first or not second:
        raise cli.BadValue(f"{what} {text!r} is not of the form AxB")
    return parse(first), parse(second)


def coordinate_text(value):
    """The shortest text that reads back as `value` ("20.0", "13.457")."""
    return repr(value + 0.0)  # -0.0 as 0.0


def probability_text(p):
    """The probability with at most PROBABILITY_DECIMALS decimals, without
    an exponent (the simulator reads digits and a point only)."""
    text = f"{p:.{PROBABILITY_DECIMALS}f}".rstrip("0")
    return text + "0" if text.endswith(".") else text


# The model -----------------------------------------------------------------

class Model:
    """Received power and bit errors from distance, with the seeded draws."""

    def __init__(self, tx_power, exponent, reference_loss, sigma, noise_floor, max_ber):
        self.tx_power = tx_power
        self.exponent = exponent
        self.reference_loss = reference_loss
        self.sigma = sigma
        self.noise_floor = noise_floor
        self.max_ber = max_ber

    def path_loss(self, distance, shadowing=0.0):
        """Loss in dB over `distance` metres, `shadowing` dB added."""
        return (self.reference_loss + 10 * self.exponent * math.log10(max(distance, 1.0))
                + shadowing)

    def snr(self, distance, shadowing=0.0):
        """Signal-to-noise ratio in dB at the receiver."""
        return self.tx_power - self.path_loss(distance, shadowing) - self.noise_floor

    @staticmethod
    def ber(snr_db):
        """Bit-error probability of non-coherent on-off keying at Eb/N0 = snr_db."""
        return 0.5 * math.exp(-0.5 * 10 ** (snr_db / 10))

    def min_snr(self):
        """The SNR in dB at which the bit-error probability is max_ber."""
        return 10 * math.log10(2 * math.log(0.5 / self.max_ber))


class Normal:
    """Standard normal draws by Box and Muller from random(), whose sequence
    for a seed stays the same across Python versions (gauss() may not)."""

    def __init__(self, rng):
        self.rng = rng
        self.spare = None

    def draw(self):
        if self.spare is not None:
            value, self.spare = self.spare, None
            return value
        radius = math.sqrt(-2.0 * math.log(1.0 - self.rng.random()))  # 1 - random() > 0
        angle = 2.0 * math.pi * self.rng.random()
        self.spare = radius * math.sin(angle)
        return radius * math.cos(angle)


def links(positions, model, rng):
    """[(sender, receiver, probability)] for every ordered pair that gets a
    link, in order; one shadowing draw per ordered pair, in that order."""
    normal = Normal(rng)
    found = []
    for i, (xi, yi) in enumerate(positions):
        for j, (xj, yj) in enumerate(positions):
            if i == j:
                continue
            shadowing = model.sigma * normal.draw()
            p = model.ber(model.snr(math.hypot(xj - xi, yj - yi), shadowing))
            if p <= model.max_ber:
                found.append((i, j, p))
    return found


def hops_from_zero(count, found):
    """Hop counts from node 0 along the links' direction (None: unreached)."""
    heard_by = [[] for _ in range(count)]
    for sender, receiver, _ in found:
        heard_by[sender].append(receiver)
    hops = [None] * count
    hops[0] = 0
    queue = collections.deque([0])
    while queue:
        node = queue.popleft()
        for receiver in heard_by[node]:
            if hops[receiver] is None:
                hops[receiver] = hops[node] + 1
                queue.append(receiver)
    return hops


# Placements ----------------------------------------------------------------

def grid_positions(shape, spacing):
    rows, cols = pair(shape, "grid", lambda t: cli.whole_number(t, "grid:", 1, MAX_NODES))
    if rows * cols > MAX_NODES:
        raise cli.BadValue(f"grid {shape} has {rows * cols} nodes; at most {MAX_NODES}")
    return [(round(c * spacing, 3), round(r * spacing, 3))
            for r in range(rows) for c in range(cols)]


def placement_generator(seed):
    """The generator of random placement, apart from the shadowing's
    (random.Random(seed)), so that the positions a run wrote, read back with
    the same seed, give the same links."""
    return random.Random(seed + 2**32)


def random_positions(count, area, rng):
    width, height = pair(area, "--area", lambda t: decimal(t, "--area:", 0, MAX_METRES, True))
    positions = []
    for _ in range(count):
        x = round(rng.random() * width, 3)
        positions.append((x, round(rng.random() * height, 3)))
    return positions


def read_positions(path):
    """The positions of nodes 0 to N-1 from a CSV with the header node,x,y."""
    try:
        with open(path, encoding="utf-8", newline="") as f:
            text = f.read()
    except UnicodeDecodeError:
        raise cli.BadValue(f"{path}: not UTF-8 text") from None
    except OSError as e:
        raise cli.BadValue(f"{path}: {e.strerror}") from None
    lines = text.removeprefix("\ufeff").splitlines()
    header = [field.strip() for field in lines[0].split(",")] if lines else []
    if header != ["node", "x", "y"]:
        raise cli.BadValue(f"{path}:1: the header must be node,x,y")
    found = {}
    for number, line in enumerate(lines[1:], start=2):
        if not line.strip():
            continue
        where = f"{path}:{number}:"
        if len(found) == MAX_NODES:
            raise cli.BadValue(f"{where} more than {MAX_NODES} nodes")
        fields = [field.strip() for field in line.split(",")]
        if len(fields) != 3:
            raise cli.BadValue(f"{where} {len(fields)} fields; a row is node,x,y")
        node = cli.whole_number(fields[0], f"{where} node", 0, MAX_NODES - 1)
        if node in found:
            raise cli.BadValue(f"{where} node {node} again (first on line {found[node][0]})")
        x = decimal(fields[1], f"{where} x", -MAX_METRES, MAX_METRES)
        y = decimal(fields[2], f"{where} y", -MAX_METRES, MAX_METRES)
        found[node] = (number, (x, y))
    if not found:
        raise cli.BadValue(f"{path}: no nodes")
    missing = [node for node in range(len(found)) if node not in found]
    if missing:
        shown = ", ".join(map(str, missing[:10])) + (", ..." if len(missing) > 10 else "")
        raise cli.BadValue(f"{path}: {len(found)} rows, but no row for node {shown}; the "
                           f"nodes are 0 to {len(found) - 1}, each once")
    return [found[node][1] for node in range(len(found))]


# The command line ----------------------------------------------------------

def parse(argv):
    p = cli.parser(PROG, __doc__)
    commands = p.add_subparsers(dest="placement", required=True, metavar="PLACEMENT")
    grid = commands.add_parser("grid", help="ROWSxCOLS nodes, --spacing apart")
    grid.add_argument("shape", metavar="ROWSxCOLS")
    grid.add_argument("--spacing", type=decimal_option(0, MAX_METRES, True), default=SPACING_M,
                      metavar="METRES", help=f"between neighbours in a row or column "
                                             f"(default {SPACING_M:g})")
    uniform = commands.add_parser("random", help="N nodes uniformly in a rectangle")
    uniform.add_argument("count", metavar="N", type=cli.whole_number_option(1, MAX_NODES))
    uniform.add_argument("--area", required=True, metavar="WxH",
                         help="the rectangle's width (x) and height (y) in metres")
    given = commands.add_parser("positions", help="the nodes of a CSV (node,x,y)")
    given.add_argument("csv", metavar="FILE.csv")
    for sub in (grid, uniform, given):
        sub.add_argument("-o", "--output", required=True, metavar="FILE.nss",
                         help="the connectivity file for -rf= ('-': standard output)")
        sub.add_argument("--positions", metavar="FILE.csv",
                         help="also write the positions here (node,x,y)")
        sub.add_argument("--seed", type=cli.whole_number_option(0, 2**32 - 1), default=SEED,
                         help=f"for the shadowing and random placement (default {SEED})")
        model = sub.add_argument_group("the model")
        model.add_argument("--tx-power", type=decimal_option(-100, 100), default=TX_POWER_DBM,
                           metavar="DBM", help=f"transmit power (default {TX_POWER_DBM:g})")
        model.add_argument("--exponent", type=decimal_option(1, 10), default=EXPONENT,
                           metavar="N", help=f"path-loss exponent (default {EXPONENT:g})")
        model.add_argument("--reference-loss", type=decimal_option(0, 200),
                           default=REFERENCE_LOSS_DB, metavar="DB",
                           help=f"path loss at 1 m (default {REFERENCE_LOSS_DB:g})")
        model.add_argument("--sigma", type=decimal_option(0, 30), default=SIGMA_DB, metavar="DB",
                           help=f"shadowing's standard deviation (default {SIGMA_DB:g})")
        model.add_argument("--noise-floor", type=decimal_option(-200, 0), default=NOISE_FLOOR_DBM,
                           metavar="DBM", help=f"noise power at the receiver (default "
                                               f"{NOISE_FLOOR_DBM:g})")
        model.add_argument("--max-ber", type=decimal_option(0, 0.5, True), default=MAX_BER,
                           metavar="P", help=f"the highest bit-error probability a link may "
                                             f"have (default {MAX_BER:g})")
    return p.parse_args(argv)


def on_standard_output(path):
    """Whether `path` is "-" or names the file standard output goes to
    (/dev/stdout, or the file it is redirected to)."""
    if path == STDOUT:
        return True
    try:
        named, ours = os.stat(path), os.fstat(sys.stdout.fileno())
    except (OSError, ValueError):
        return False
    return (named.st_dev, named.st_ino) == (ours.st_dev, ours.st_ino)


def check_outputs(args):
    """Refuses, before any work, outputs that cannot be written or that
    would overwrite each other or the positions read."""
    outputs = [("-o", args.output)] + ([("--positions", args.positions)]
                                       if args.positions is not None else [])
    if sum(on_standard_output(path) for _, path in outputs) > 1:
        raise cli.BadValue("-o and --positions cannot both be standard output")
    for what, path in outputs:
        if path != STDOUT:
            cli.writable_folder(path, what)
    if (len(outputs) == 2 and STDOUT not in (args.output, args.positions)
            and cli.same_file(args.output, args.positions)):
        raise cli.BadValue(f"-o and --positions name one file, {args.output}")
    if args.placement == "positions":
        for what, path in outputs:
            if path != STDOUT and cli.same_file(args.csv, path):
                raise cli.BadValue(f"{what} {path} is the positions file read")


def connectivity_text(found):
    return "".join(f"{i}:{j} {probability_text(p)}\n" for i, j, p in found)


def positions_text(positions):
    return "node,x,y\n" + "".join(f"{node},{coordinate_text(x)},{coordinate_text(y)}\n"
                                  for node, (x, y) in enumerate(positions))


def summary(positions, found):
    count = len(positions)
    hops = hops_from_zero(count, found)
    reached = [h for h in hops if h is not None]
    lines = [f"nodes: {count}", f"links: {len(found)}",
             f"mean degree: {len(found) / count:.2f}"]
    if len(reached) == count:
        lines.append(f"node 0 reaches: every node ({count})")
    else:
        unreached = [node for node, h in enumerate(hops) if h is None]
        shown = ", ".join(map(str, unreached[:10])) + (", ..." if len(unreached) > 10 else "")
        lines.append(f"node 0 reaches: {len(reached)} of {count} nodes (not {shown})")
    lines.append(f"hops from node 0: at most {max(reached)}")
    return "".join(line + "\n" for line in lines)


def write_all(texts):
    """Writes every (path, text) and only then moves the files into place,
    so that a failure or a stop leaves none of them half written."""
    outs = []
    try:
        for path, text in texts:
            if path == STDOUT:
                continue
            out = cli.Replacement(path)
            outs.append(out)
            out.file.write(text)
        for path, text in texts:
            if path == STDOUT:
                sys.stdout.write(text)
                sys.stdout.flush()
        for out in outs:
            out.commit()
    finally:
        for out in outs:
            out.close()


@cli.guarded(PROG)
def main(argv=None):
    args = parse(sys.argv[1:] if argv is None else argv)
    check_outputs(args)
    model = Model(args.tx_power, args.exponent, args.reference_loss, args.sigma,
                  args.noise_floor, args.max_ber)
    if args.placement == "grid":
        positions = grid_positions(args.shape, args.spacing)
    elif args.placement == "random":
        positions = random_positions(args.count, args.area, placement_generator(args.seed))
    else:
        positions = read_positions(args.csv)
    found = links(positions, model, random.Random(args.seed))
    texts = [(args.output, connectivity_text(found))]
    if args.positions is not None:
        texts.append((args.positions, positions_text(positions)))
    # The summary stays out of a file written to standard output; asked
    # before the files are replaced, which gives them new inodes.
    report = sys.stderr if any(on_standard_output(path) for path, _ in texts) else sys.stdout
    write_all(texts)
    report.write(summary(positions, found))


if __name__ == "__main__":
    main()
