"""Fingerprints of reference runs whose whole output is too long to read.

A fingerprint is the sha256 of the whole output, which any changed byte
alters, with the output's line counts by node and by kind and a short digest
of each kind's lines, which say where a change lies. A line's kind is its
text after the node prefix with every number written as "#" ("Set bit # of
port #"); the bytes of a message, printed on a line that starts with a tab,
are one kind. Beside the fingerprint an excerpt keeps the lines a reader
looks for (the start-up, the run's story, the last line) exactly, each with
its line number.
"""

import hashlib
import json
import re

NODE_PREFIX = re.compile(r"(\d+): ")
# Decimal and hexadecimal numbers, "0x" or not: a word with a digit in it.
NUMBER = re.compile(r"\b(?:0x[0-9a-fA-F]+|[0-9a-fA-F]*[0-9][0-9a-fA-F]*)\b")
MESSAGE_BYTES = "<message bytes>"
NO_NODE = "none"
KIND_DIGEST = 16  # hex digits: enough to tell two versions of a kind's lines apart
HEAD = 40  # the excerpt's first lines: start-up and the first boot


def lines_of(text):
    """The lines of `text`, each with its newline; only "\\n" ends a line."""
    return re.findall(r"[^\n]*\n|[^\n]+\Z", text)


def _split(line):
    prefix = NODE_PREFIX.match(line)
    if prefix is None:
        return NO_NODE, line
    return prefix.group(1), line[prefix.end():]


def kind(line):
    """The line's kind: its text after the node prefix, numbers as "#"."""
    text = _split(line)[1].rstrip("\n")
    if text.startswith("\t"):
        return MESSAGE_BYTES
    return NUMBER.sub("#", text)


def _node_order(item):
    node = item[0]
    return (1, 0) if node == NO_NODE else (0, int(node))


def fingerprint(text):
    lines = lines_of(text)
    by_node, by_kind, hashes = {}, {}, {}
    for line in lines:
        node = _split(line)[0]
        by_node[node] = by_node.get(node, 0) + 1
        k = kind(line)
        by_kind[k] = by_kind.get(k, 0) + 1
        hashes.setdefault(k, hashlib.sha256()).update(line.encode("utf-8"))
    return {
        "sha256": hashlib.sha256(text.encode("utf-8")).hexdigest(),
        "lines": len(lines),
        # Sorted, so that a changed count changes one line of the file.
        "by node": dict(sorted(by_node.items(), key=_node_order)),
        "by kind": dict(sorted(by_kind.items())),
        # Which kind changed when no count did: a short digest of its lines.
        "digest by kind": {k: hashes[k].hexdigest()[:KIND_DIGEST] for k in sorted(hashes)},
    }


def excerpt(text, story):
    """(line number, line) of the first HEAD lines, of every line whose text
    after the node prefix matches the regular expression `story`, and of the
    last line."""
    lines = lines_of(text)
    pattern = re.compile(story)
    return [(number, line) for number, line in enumerate(lines, start=1)
            if number <= HEAD or number == len(lines) or pattern.search(_split(line)[1])]


def format_fingerprint(fp):
    return json.dumps(fp, indent=1, ensure_ascii=False) + "\n"


def parse_fingerprint(text):
    return json.loads(text)


def format_excerpt(lines):
    return "".join(f"{number:6d}  {line}" for number, line in lines)


def parse_excerpt(text):
    return [(int(line[:6]), line[8:]) for line in lines_of(text)]


def _counts(label, got, expected):
    changes = []
    for key in sorted(set(got) | set(expected), key=str):
        g, e = got.get(key, 0), expected.get(key, 0)
        if g != e:
            changes.append(f"  {label} {key!r}: {g}, expected {e} ({g - e:+d})")
    return changes


def differences(text, expected_fp, expected_excerpt, story):
    """What a reader needs to know about how `text` differs from the
    fingerprinted output; empty when it is the same, byte for byte."""
    got = fingerprint(text)
    report = []
    if got["sha256"] != expected_fp["sha256"]:
        report.append(f"the output's sha256 is {got['sha256']}, expected {expected_fp['sha256']}")
        counts = []
        if got["lines"] != expected_fp["lines"]:
            counts.append(f"  lines: {got['lines']}, expected {expected_fp['lines']} "
                          f"({got['lines'] - expected_fp['lines']:+d})")
        counts += _counts("node", got["by node"], expected_fp["by node"])
        counts += _counts("kind", got["by kind"], expected_fp["by kind"])
        for k, digest in got["digest by kind"].items():
            if k in expected_fp["by kind"] and got["by kind"][k] == expected_fp["by kind"][k] \
                    and digest != expected_fp["digest by kind"][k]:
                counts.append(f"  kind {k!r}: {got['by kind'][k]} as expected, but other lines")
        report += counts or ["  every kind's lines are as expected: they come in another order"]
    got_excerpt = excerpt(text, story)
    for (g_number, g_line), (e_number, e_line) in zip(got_excerpt, expected_excerpt):
        if (g_number, g_line) != (e_number, e_line):
            report.append(f"  excerpt: line {g_number} is {g_line!r}, "
                          f"expected line {e_number} {e_line!r}")
            break
    else:
        if len(got_excerpt) != len(expected_excerpt):
            report.append(f"  excerpt: {len(got_excerpt)} lines, expected {len(expected_excerpt)}")
    return report
