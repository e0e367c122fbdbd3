"""The recording format: one JSON object a line.

The first line is the header, {"recording": "lirra", "version": 1, ...}, which
may also hold the simulator's "args" and "dbg" when the recorder knew them.
Every further line is one entry with a "kind", the simulated "time" in ticks
and the "node" it concerns:

  init     the start-up event: "numMotes"
  debug    a debug line as the front end receives it: "text" (no node prefix)
  radio    a radio message sent: "msg" (the KES_Msg fields) and "raw" (its
  uart     44-byte image in hex); uart is the same for a UART message
  adc      "port" and "data"
  command  a command the recorder sent: "command" (on, off, radio, uart,
           link, adc), "after" (how many events had arrived when it was
           sent) and its fields: "msg" and "raw" for radio and uart,
           "receiver" and "scaledProb" for link, "port" and "value" for adc

The time of a command is the simulated time at which the simulator carried
it out. Events appear in the order the front end received them.
"""

import json

FORMAT = "lirra"
VERSION = 1
TICKS_PER_SECOND = 4_000_000
MSG_BYTES = 44  # a KES_Msg image
AM_GROUP = 0x7D  # the simulator sets this group on every injected message
MSG_FIELDS = ("addr", "type", "group", "length", "data", "crc", "strength", "ack", "time",
              "sendSecurityMode", "receiveSecurityMode")
COMMANDS = ("on", "off", "radio", "uart", "link", "adc")

# Fields each kind of entry needs beyond kind, time and node, with their types.
_NEEDS = {
    "init": {"numMotes": int},
    "debug": {"text": str},
    "radio": {"msg": dict, "raw": str},
    "uart": {"msg": dict, "raw": str},
    "adc": {"port": int, "data": int},
}
_COMMAND_NEEDS = {
    "on": {},
    "off": {},
    "radio": {"msg": dict, "raw": str},
    "uart": {"msg": dict, "raw": str},
    "link": {"receiver": int, "scaledProb": int},
    "adc": {"port": int, "value": int},
}


class RecordingError(Exception):
    """A recording that cannot be read; the message names the file and line."""


def header(**extra):
    return {"recording": FORMAT, "version": VERSION, **extra}


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _check_fields(entry, needs):
    for name, kind in needs.items():
        value = entry.get(name)
        if not (_is_int(value) if kind is int else isinstance(value, kind)):
            return f'"{name}" missing or not {"a number" if kind is int else kind.__name__}'
    raw = entry.get("raw")
    if raw is not None:
        try:
            if len(bytes.fromhex(raw)) != MSG_BYTES:
                return f'"raw" is not {MSG_BYTES} bytes'
        except ValueError:
            return '"raw" is not hexadecimal'
    return None


def check_entry(entry):
    """Returns what is wrong with one entry, or None."""
    if not isinstance(entry, dict):
        return "not a JSON object"
    kind = entry.get("kind")
    if kind != "command" and kind not in _NEEDS:
        return f"unknown kind {kind!r}"
    for name in ("time", "node"):
        if not _is_int(entry.get(name)):
            return f'"{name}" missing or not a number'
    if kind == "command":
        command = entry.get("command")
        if command not in _COMMAND_NEEDS:
            return f"unknown command {command!r}"
        if not _is_int(entry.get("after")) or entry["after"] < 0:
            return '"after" missing or not a count'
        return _check_fields(entry, _COMMAND_NEEDS[command])
    return _check_fields(entry, _NEEDS[kind])


def read(path):
    """Reads a whole recording: (header, entries). Raises RecordingError."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.readlines()
    except OSError as e:
        raise RecordingError(f"{path}: {e.strerror}") from None
    except UnicodeDecodeError:
        raise RecordingError(f"{path}: not a text file") from None
    if not lines:
        raise RecordingError(f"{path}: empty, not a recording")
    entries = []
    head = None
    for number, line in enumerate(lines, 1):
        try:
            item = json.loads(line)
        except json.JSONDecodeError as e:
            raise RecordingError(f"{path}:{number}: not JSON ({e.msg})") from None
        if number == 1:
            if (not isinstance(item, dict) or item.get("recording") != FORMAT
                    or not _is_int(item.get("version"))):
                raise RecordingError(f"{path}:1: not a lirra recording header")
            if item["version"] > VERSION:
                raise RecordingError(f"{path}:1: recording version {item['version']} is newer "
                                     f"than this tool's {VERSION}")
            head = item
            continue
        problem = check_entry(item)
        if problem:
            raise RecordingError(f"{path}:{number}: {problem}")
        entries.append(item)
    return head, entries


class Writer:
    """Writes a recording line by line, each line flushed as it is written, so
    an interrupted recorder leaves every entry it had."""

    def __init__(self, path, **extra):
        self._file = open(path, "w", encoding="utf-8")
        self.write(header(**extra))

    def write(self, entry):
        self._file.write(json.dumps(entry, separators=(",", ":")) + "\n")
        self._file.flush()

    def close(self):
        self._file.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
