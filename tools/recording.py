"""The recording format: one JSON object a line.

The first line is the header, {"recording": "lirra", "version": 2, ...}, which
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
  end      the last line of a recording that ended normally: "events" (how
           many there were); its time is the last event's, its node 65535

The time of a command is the simulated time at which the simulator carried
it out. Events appear in the order the front end received them. A recording
without an end line stopped early (the recorder was interrupted or failed);
version 1 recordings never have one.

The client's `record` command writes events only, one JSON object a line
({"type", "mote", "time", "fields"}, no header); read() takes those files too,
as recordings of events without commands.
"""

import json
import re
import struct

import cli

FORMAT = "lirra"
VERSION = 2
TICKS_PER_SECOND = 4_000_000
MSG_BYTES = 44  # a KES_Msg image
AM_GROUP = 0x7D  # the simulator sets this group on every injected message
MAX_NODES = 1000
NO_NODE = 0xFFFF  # the node of the start-up event and of the end line
MSG_FIELDS = ("addr", "type", "group", "length", "data", "crc", "strength", "ack", "time",
              "sendSecurityMode", "receiveSecurityMode")
COMMANDS = ("on", "off", "radio", "uart", "link", "adc")
# The debug line in which a node gives its responder count (category temp).
COUNTER_LINE = re.compile(r"Counter: Value is (-?\d+)\n?$")

# Fields each kind of entry needs beyond kind, time and node, with their
# types, or for numbers the range they must lie in.
_NEEDS = {
    "init": {"numMotes": (1, MAX_NODES)},
    "debug": {"text": str},
    "radio": {"msg": dict, "raw": str},
    "uart": {"msg": dict, "raw": str},
    "adc": {"port": (0, 0xFF), "data": (0, 0xFFFF)},
    "end": {"events": (0, 2**63)},
}
_COMMAND_NEEDS = {
    "on": {},
    "off": {},
    "radio": {"msg": dict, "raw": str},
    "uart": {"msg": dict, "raw": str},
    "link": {"receiver": (0, MAX_NODES - 1), "scaledProb": (0, 10000)},
    "adc": {"port": (0, 0xFF), "value": (0, 0xFFFF)},
}
_TIMES = (-2**63, 2**63 - 1)
_COMMAND_TIMES = (0, 2**63 - 1)


class RecordingError(cli.BadValue):
    """A recording that cannot be read; the message names the file and line."""


def header(**extra):
    return {"recording": FORMAT, "version": VERSION, **extra}


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _check_value(entry, name, need):
    value = entry.get(name)
    if isinstance(need, tuple):
        if not _is_int(value):
            return f'"{name}" missing or not a number'
        if not need[0] <= value <= need[1]:
            return f'"{name}" {value} is outside {need[0]} to {need[1]}'
    elif not isinstance(value, need):
        return f'"{name}" missing or not {need.__name__}'
    return None


def _check_fields(entry, needs):
    for name, need in needs.items():
        problem = _check_value(entry, name, need)
        if problem:
            return problem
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
    is_command = kind == "command"
    problem = (_check_value(entry, "time", _COMMAND_TIMES if is_command else _TIMES)
               or _check_value(entry, "node", (0, MAX_NODES - 1) if is_command else (0, 0xFFFF)))
    if problem:
        return problem
    if is_command:
        command = entry.get("command")
        if command not in _COMMAND_NEEDS:
            return f"unknown command {command!r}"
        if not _is_int(entry.get("after")) or entry["after"] < 0:
            return '"after" missing or not a count'
        return _check_fields(entry, _COMMAND_NEEDS[command])
    return _check_fields(entry, _NEEDS[kind])


def _client_entry(item):
    """A line of the client's `record` as a recording entry, or None when it
    is not one."""
    if not (isinstance(item, dict) and _is_int(item.get("type")) and _is_int(item.get("mote"))
            and _is_int(item.get("time")) and isinstance(item.get("fields"), dict)):
        return None
    base = {"time": item["time"], "node": item["mote"]}
    fields = item["fields"]
    kind = {0: "debug", 1: "radio", 2: "uart", 3: "adc", 4: "init"}.get(item["type"])
    if kind == "debug":
        return {"kind": kind, **base, "text": fields.get("debugMessage")}
    if kind in ("radio", "uart"):
        msg = fields.get("message")
        try:
            raw = _image(msg)
        except (TypeError, ValueError, KeyError):
            return {"kind": kind, **base, "msg": None, "raw": None}
        return {"kind": kind, **base, "msg": dict(msg, data=raw[5:5 + 29].hex()), "raw": raw.hex()}
    if kind == "adc":
        return {"kind": kind, **base, "port": fields.get("port"), "data": fields.get("data")}
    if kind == "init":
        return {"kind": kind, **base, "numMotes": fields.get("numMotes")}
    return {"kind": f"type {item['type']}", **base}


def _image(msg):
    """The 44-byte KES_Msg image of a message's fields (data in hex)."""

    data = bytes.fromhex(msg["data"])
    if len(data) > 29:
        raise ValueError("data")
    return struct.pack("<HBBB29sHHBxHBB", msg["addr"], msg["type"], msg["group"], msg["length"],
                       data, msg["crc"], msg["strength"], msg["ack"], msg["time"],
                       msg["sendSecurityMode"], msg["receiveSecurityMode"])


def read_all(path):
    """Reads a whole recording: (header, entries, end line or None).

    A recording without an end line was interrupted: a last line cut short
    in the middle is then left out. Raises RecordingError."""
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
    end = None
    client = False
    for number, line in enumerate(lines, 1):
        try:
            item = json.loads(line)
        except json.JSONDecodeError as e:
            if number == len(lines) and number > 1 and not line.endswith("\n"):
                break  # the line being written when the recorder was stopped
            raise RecordingError(f"{path}:{number}: not JSON ({e.msg})") from None
        if number == 1:
            converted = _client_entry(item)
            if converted is not None:
                client = True
                head = {"recording": FORMAT, "version": VERSION, "client": True}
            elif (not isinstance(item, dict) or item.get("recording") != FORMAT
                    or not _is_int(item.get("version"))):
                raise RecordingError(f"{path}:1: not a lirra recording header")
            elif item["version"] > VERSION:
                raise RecordingError(f"{path}:1: recording version {item['version']} is newer "
                                     f"than this tool's {VERSION}")
            else:
                head = item
                continue
        if client:
            item = _client_entry(item)
            if item is None:
                raise RecordingError(f"{path}:{number}: not an event of the client's record")
        if end is not None:
            raise RecordingError(f"{path}:{number}: an entry after the end line")
        problem = check_entry(item)
        if problem:
            raise RecordingError(f"{path}:{number}: {problem}")
        if item["kind"] == "end":
            end = item
        else:
            entries.append(item)
    return head, entries, end


def read(path):
    """Reads a whole recording: (header, entries), the end line left out."""
    head, entries, _ = read_all(path)
    return head, entries


class Writer:
    """Writes a recording line by line into an open text file, each line
    flushed as it is written, so an interrupted recorder leaves every entry
    it had."""

    def __init__(self, file, **extra):
        self._file = file
        self.write(header(**extra))

    def write(self, entry):
        self._file.write(json.dumps(entry, separators=(",", ":")) + "\n")
        self._file.flush()

    def end(self, last_time, events):
        """The end line of a recording that ended normally."""
        self.write({"kind": "end", "time": last_time, "node": NO_NODE, "events": events})
