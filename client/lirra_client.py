#!/usr/bin/env python3
"""A front end for a running lirra simulation: watch its events, send commands.

lirra listens on 127.0.0.1, port 10584 for commands and port 10585 for
events. Every message on either connection is a 14-byte header in network
byte order (type, node, time in ticks, payload length) followed by a payload
that is a fixed little-endian record per type. Every event must be answered
with one byte, and the simulation waits for that answer; every command is
answered by the simulator with one byte.

Module API (standard library only):

Wire format
  TICKS_PER_SECOND, COMMAND_PORT, EVENT_PORT, HEADER_LENGTH
  AM_DEBUGMSGEVENT ... AM_SETADCPORTVALUECOMMAND   the type codes 0 to 10
  TYPES                      code -> (name, record name, payload length)
  Header(type, mote, time, length)          a decoded header
  encode_header(header) -> bytes, decode_header(bytes) -> Header
  KesMsg(addr, type, group, length, data, crc, strength, ack, time,
         sendSecurityMode, receiveSecurityMode)      the 44-byte message
      .encode() -> bytes, KesMsg.decode(bytes)
  encode_record(record_name, fields) -> bytes
  decode_record(record_name, payload) -> dict of fields
      field names as in the records (debugMessage, message, numMotes, port,
      data, moteReceiver, scaledProb, value); message fields are KesMsg
  encode_message(type, mote, time, fields) -> bytes    header and payload
  Event(type, mote, time, fields)     a decoded event; str(event) is a text line,
      event.to_json() a JSON-ready dict (a message's data as hex)
  read_message(sock) -> (Header, payload bytes), reading until all has come
  decode_event(header, payload) -> Event
  time_text(ticks) -> "H:M:S.hundred-millionths", as the simulator prints times

Client
  Client(host="127.0.0.1", command_port=COMMAND_PORT, event_port=EVENT_PORT,
         events=True, commands=True, timeout=10.0, max_events=10000,
         hold_when_full=False)
      Connects, trying again while the port refuses, up to `timeout` seconds
      (wall-clock, as every time-out here), and raises ForeignListener (a
      PermissionError) before a byte goes either way when a port is held by
      another user's program (check_listener). With events, a background thread
      reads every event, acknowledges it and keeps it for next_event and
      wait_for, at most `max_events` of them: when that many are unread, the
      oldest unread is dropped and counted in .dropped (an EventsDropped
      warning says so once), or, with hold_when_full, the acknowledgement
      waits for room, which holds the simulation until the events are read.
      .received      the number of events received so far
      .dropped       the number of unread events dropped for want of room
      .next_event(timeout=None) -> Event   the next unread event
      .wait_for(pattern, timeout=None, since=None) -> Event   the first debug
          event whose line matches the regular expression (re.search) among
          the events that arrive after the call, or with since=N among the
          events from number N on (N a value of .received taken earlier,
          e.g. before sending a command); next_event then goes on after it
      Both raise TimeoutError when nothing came in time, and ConnectionEnded
      (a ConnectionError) once the simulator has closed the event connection
      and every event before the end has been read.
      .turn_on(mote, time=0), .turn_off(mote, time=0)
      .inject_radio(mote, msg, time=0), .inject_uart(mote, msg, time=0)
      .set_link_prob(sender, receiver, probability, time=0)
      .set_adc(mote, port, value, time=0)
      .send_command(type, mote, time=0, payload=b"")   any command, raw
          Each command returns once the simulator has acknowledged it.
          A time is in ticks; a time already past means now.
      .close(); a Client is also a context manager.

Owner of the other end
  check_listener(sock)    raises ForeignListener unless the socket that sock
      is connected to belongs to this process's effective user
  listener_owner(tables, peer, local) -> user id or None, from the texts of
      /proc/net/tcp and /proc/net/tcp6

Command line: python3 lirra_client.py --help
"""

import argparse
import collections
import errno
import ipaddress
import json
import math
import os
import re
import signal
import socket
import stat
import struct
import sys
import tempfile
import threading
import warnings
from time import monotonic, sleep

TICKS_PER_SECOND = 4_000_000
MAX_NODES = 1000  # nodes 0 to 999
COMMAND_PORT = 10584
EVENT_PORT = 10585
HEADER_LENGTH = 14

AM_DEBUGMSGEVENT = 0
AM_RADIOMSGSENTEVENT = 1
AM_UARTMSGSENTEVENT = 2
AM_ADCDATAREADYEVENT = 3
AM_VANTRELINITEVENT = 4
AM_TURNONMOTECOMMAND = 5
AM_TURNOFFMOTECOMMAND = 6
AM_RADIOMSGSENDCOMMAND = 7
AM_UARTMSGSENDCOMMAND = 8
AM_SETLINKPROBCOMMAND = 9
AM_SETADCPORTVALUECOMMAND = 10

TYPES = {
    AM_DEBUGMSGEVENT: ("AM_DEBUGMSGEVENT", "DebugMsgEvent", 512),
    AM_RADIOMSGSENTEVENT: ("AM_RADIOMSGSENTEVENT", "RadioMsgSentEvent", 44),
    AM_UARTMSGSENTEVENT: ("AM_UARTMSGSENTEVENT", "UARTMsgSentEvent", 44),
    AM_ADCDATAREADYEVENT: ("AM_ADCDATAREADYEVENT", "ADCDataReadyEvent", 4),
    AM_VANTRELINITEVENT: ("AM_VANTRELINITEVENT", "VantrelInitEvent", 4),
    AM_TURNONMOTECOMMAND: ("AM_TURNONMOTECOMMAND", "TurnOnMoteCommand", 0),
    AM_TURNOFFMOTECOMMAND: ("AM_TURNOFFMOTECOMMAND", "TurnOffMoteCommand", 0),
    AM_RADIOMSGSENDCOMMAND: ("AM_RADIOMSGSENDCOMMAND", "RadioMsgSendCommand", 44),
    AM_UARTMSGSENDCOMMAND: ("AM_UARTMSGSENDCOMMAND", "UARTMsgSendCommand", 44),
    AM_SETLINKPROBCOMMAND: ("AM_SETLINKPROBCOMMAND", "SetLinkProbCommand", 8),
    AM_SETADCPORTVALUECOMMAND: ("AM_SETADCPORTVALUECOMMAND", "SetADCPortValueCommand", 4),
}
_RECORD_TYPES = {record: code for code, (_, record, _) in TYPES.items()}

_HEADER = struct.Struct(">HHqH")
# KES_Msg: addr, type, group, length, data[29], crc, strength, ack, one
# padding byte, time, sendSecurityMode, receiveSecurityMode.
_KES_MSG = struct.Struct("<HBBB29sHHBxHBB")
DATA_LENGTH = 29

Header = collections.namedtuple("Header", "type mote time length")


def encode_header(header):
    return _HEADER.pack(header.type, header.mote, header.time, header.length)


def decode_header(data):
    return Header(*_HEADER.unpack(bytes(data[:HEADER_LENGTH])))


_KES_FIELDS = ("addr", "type", "group", "length", "data", "crc", "strength", "ack", "time",
               "sendSecurityMode", "receiveSecurityMode")


class KesMsg(collections.namedtuple("KesMsg", _KES_FIELDS,
                                    defaults=(0, 0, 0, 0, b"", 0, 0, 0, 0, 0, 0))):
    """The 44-byte message buffer; `data` holds up to 29 bytes (zero-filled)."""

    def encode(self):
        if len(self.data) > DATA_LENGTH:
            raise ValueError(f"a message holds at most {DATA_LENGTH} data bytes")
        return _KES_MSG.pack(self.addr, self.type, self.group, self.length,
                             bytes(self.data).ljust(DATA_LENGTH, b"\0"), self.crc,
                             self.strength, self.ack, self.time, self.sendSecurityMode,
                             self.receiveSecurityMode)

    @classmethod
    def decode(cls, data):
        return cls(*_KES_MSG.unpack(bytes(data[:_KES_MSG.size])))


_SIMPLE_RECORDS = {
    # record name: (struct, field names)
    "ADCDataReadyEvent": (struct.Struct("<BxH"), ("port", "data")),
    "VantrelInitEvent": (struct.Struct("<i"), ("numMotes",)),
    "SetLinkProbCommand": (struct.Struct("<H2xI"), ("moteReceiver", "scaledProb")),
    "SetADCPortValueCommand": (struct.Struct("<BxH"), ("port", "value")),
}
_MESSAGE_RECORDS = ("RadioMsgSentEvent", "UARTMsgSentEvent", "RadioMsgSendCommand",
                    "UARTMsgSendCommand")
_EMPTY_RECORDS = ("TurnOnMoteCommand", "TurnOffMoteCommand")


def encode_record(record, fields):
    """The payload bytes of a record given as a dict of its fields."""
    if record == "DebugMsgEvent":
        text = fields["debugMessage"].encode()[:511]
        return text.ljust(512, b"\0")
    if record in _MESSAGE_RECORDS:
        return fields["message"].encode()
    if record in _EMPTY_RECORDS:
        return b""
    layout, names = _SIMPLE_RECORDS[record]
    return layout.pack(*(fields[name] for name in names))


def decode_record(record, payload):
    """The fields of a record from its payload; padding bytes are ignored."""
    if record == "DebugMsgEvent":
        return {"debugMessage": bytes(payload).split(b"\0", 1)[0].decode(errors="replace")}
    if record in _MESSAGE_RECORDS:
        return {"message": KesMsg.decode(payload)}
    if record in _EMPTY_RECORDS:
        return {}
    layout, names = _SIMPLE_RECORDS[record]
    if len(payload) < layout.size:
        raise ValueError(f"{record} needs {layout.size} bytes, got {len(payload)}")
    return dict(zip(names, layout.unpack(bytes(payload[:layout.size]))))


def encode_message(msg_type, mote, time, fields):
    """A whole message: header and payload of the type's record."""
    payload = encode_record(TYPES[msg_type][1], fields)
    return encode_header(Header(msg_type, mote, time, len(payload))) + payload


def time_text(ticks):
    """Simulated time as the simulator prints it: H:M:S and hundred-millionths."""
    fraction = ticks % TICKS_PER_SECOND * 25
    seconds = ticks // TICKS_PER_SECOND
    minutes = seconds // 60
    return f"{minutes // 60}:{minutes % 60}:{seconds % 60}.{fraction:08d}"


class Event(collections.namedtuple("Event", "type mote time fields")):
    """A decoded event; str() gives one line of text for it."""

    @property
    def name(self):
        return TYPES.get(self.type, (f"type {self.type}",))[0]

    def __str__(self):
        head = f"{time_text(self.time)} {self.mote}"
        if self.type == AM_DEBUGMSGEVENT:
            return f"{head} debug {self.fields['debugMessage'].rstrip(chr(10))}"
        if "message" in self.fields:
            kind = "radio" if self.type == AM_RADIOMSGSENTEVENT else "uart"
            return f"{head} {kind} {_message_text(self.fields['message'])}"
        if self.type == AM_VANTRELINITEVENT:
            return f"{head} init numMotes={self.fields['numMotes']}"
        text = " ".join(f"{k}={v}" for k, v in self.fields.items())
        return f"{head} {self.name.lower()} {text}".rstrip()

    def to_json(self):
        """The event as a JSON-ready dict (a message's data as hex)."""
        fields = dict(self.fields)
        if "message" in fields:
            fields["message"] = dict(fields["message"]._asdict(),
                                     data=fields["message"].data.hex())
        return {"type": self.type, "mote": self.mote, "time": self.time, "fields": fields}


def _message_text(msg):
    length = min(msg.length, DATA_LENGTH)
    return (f"addr={msg.addr} type={msg.type} group={msg.group} length={msg.length} "
            f"data={msg.data[:length].hex()} crc={msg.crc} ack={msg.ack}")


def _recv_exactly(sock, count):
    data = bytearray()
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise ConnectionError("the simulator closed the connection")
        data.extend(chunk)
    return bytes(data)


def read_message(sock):
    """Reads one message, however it is split: (Header, payload bytes)."""
    header = decode_header(_recv_exactly(sock, HEADER_LENGTH))
    return header, _recv_exactly(sock, header.length)


def decode_event(header, payload):
    record = TYPES.get(header.type, (None, None))[1]
    fields = decode_record(record, payload) if record else {"payload": payload.hex()}
    return Event(header.type, header.mote, header.time, fields)


def _connect(host, port, timeout):
    # A simulator that is still starting refuses: try again until the time-out.
    deadline = monotonic() + timeout
    while True:
        try:
            return socket.create_connection((host, port), timeout)
        except ConnectionRefusedError as error:
            if monotonic() < deadline:
                sleep(0.05)
                continue
            failure = error
        except OSError as error:
            failure = error
        raise type(failure)(failure.errno, f"cannot connect to {host}:{port}: "
                                           f"{failure.strerror or failure}") from None


# Whose is the listener -------------------------------------------------------
#
# Any local user can take a free port first and pose as the simulator, so
# before a byte goes either way the socket at the other end is looked up in
# the kernel's table of TCP sockets and must belong to this process's user.

TCP_TABLES = ("/proc/net/tcp", "/proc/net/tcp6")
_TCP_ESTABLISHED = 0x01
_TCP_LISTEN = 0x0A


class ForeignListener(PermissionError):
    """The socket a connection reached belongs to another user, or its user
    cannot be told; nothing was sent or read."""


def _table_endpoint(field, byteorder):
    """An "ADDR:PORT" field of a TCP table as (address, port). The address
    is printed as 32-bit words in the host's byte order; an IPv4 address
    mapped into IPv6 comes back as the IPv4 one."""
    addr, port = field.split(":")
    if len(addr) not in (8, 32):
        raise ValueError(field)
    raw = b"".join(int(addr[i:i + 8], 16).to_bytes(4, byteorder)
                   for i in range(0, len(addr), 8))
    ip = ipaddress.ip_address(raw)
    if ip.version == 6 and ip.ipv4_mapped is not None:
        ip = ip.ipv4_mapped
    return ip, int(port, 16)


def listener_owner(tables, peer, local, byteorder=sys.byteorder):
    """The user id of the socket that the connection from `local` reached at
    `peer` (each an (ip_address, port)), from the texts of the TCP tables;
    None when it cannot be told.

    The connection's other end, once the listening program has accepted it,
    is the entry from `peer` to `local`; until then that entry belongs to no
    process, and the listener on the port, which will accept it, answers.
    An entry without an inode is left out: its program has not taken it yet
    or has closed it, and the table then shows it as root's, whoever's it was."""
    listeners = {}  # preference -> user ids: the peer's address, then a wildcard
    for table in tables:
        for line in table.splitlines()[1:]:
            fields = line.split()
            if len(fields) < 10:
                continue
            try:
                mine = _table_endpoint(fields[1], byteorder)
                theirs = _table_endpoint(fields[2], byteorder)
                state, uid, inode = int(fields[3], 16), int(fields[7]), int(fields[9])
            except ValueError:
                continue
            if inode == 0:
                continue
            if state == _TCP_ESTABLISHED and mine == peer and theirs == local:
                return uid
            if state != _TCP_LISTEN or mine[1] != peer[1]:
                continue
            address = mine[0]
            if address == peer[0]:
                rank = 0
            elif address.is_unspecified and address.version == peer[0].version:
                rank = 1
            elif address.is_unspecified and peer[0].version == 4:
                rank = 2  # a dual-stack listener on [::]
            else:
                continue
            listeners.setdefault(rank, set()).add(uid)
    for rank in sorted(listeners):
        uids = listeners[rank]
        return next(iter(uids)) if len(uids) == 1 else None
    return None


def _socket_endpoint(name):
    return ipaddress.ip_address(name[0].split("%", 1)[0]), name[1]


def _closed(sock):
    """Whether the other end has closed the connection; what it may have sent
    is left unread."""
    try:
        return sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def check_listener(sock):
    """Raises ForeignListener unless the socket that `sock` is connected to
    belongs to this process's effective user. Call it before anything is
    sent or read on `sock`."""
    peer = _socket_endpoint(sock.getpeername())
    local = _socket_endpoint(sock.getsockname())
    tables = []
    for path in TCP_TABLES:
        try:
            with open(path, encoding="ascii", errors="replace") as f:
                tables.append(f.read())
        except OSError:
            pass  # no IPv6 here, or no /proc: then the user cannot be told
    owner = listener_owner(tables, peer, local)
    where = f"{peer[0]}:{peer[1]}" if peer[0].version == 4 else f"[{peer[0]}]:{peer[1]}"
    me = os.geteuid()
    if owner is None and _closed(sock):
        # Not a listener of another user's: one that has gone (a simulator
        # that ended as it started), which leaves nothing in the tables.
        raise ConnectionResetError(errno.ECONNRESET, f"{where} closed the connection")
    if owner is None:
        raise ForeignListener(errno.EACCES, f"refusing {where}: the user of its listener "
                                            f"cannot be told")
    if owner != me:
        raise ForeignListener(errno.EACCES, f"refusing {where}: its listener belongs to user "
                                            f"{owner}, not to you (user {me})")


class ConnectionEnded(ConnectionError):
    """The simulator has closed the event connection (the run ended)."""


class EventsDropped(UserWarning):
    """Unread events were dropped because the client's queue was full."""


class Client:
    """Connections to a running simulation; see the module's docstring."""

    def __init__(self, host="127.0.0.1", command_port=COMMAND_PORT, event_port=EVENT_PORT,
                 events=True, commands=True, timeout=10.0, max_events=10_000,
                 hold_when_full=False):
        if max_events < 1:
            raise ValueError("max_events must be at least 1")
        self.timeout = timeout
        self.max_events = max_events
        self.hold_when_full = hold_when_full
        self.dropped = 0
        # Events numbered from 0 in arrival order; _kept holds those from
        # number _first on, _cursor is the next one next_event returns.
        self._kept = collections.deque()
        self._first = 0
        self._cursor = 0
        self._received = 0
        self._ended = False
        self._closing = False
        self._changed = threading.Condition()
        self._command = None
        self._event = None
        self._reader = None
        try:
            if commands:
                self._command = _connect(host, command_port, timeout)
                check_listener(self._command)
            if events:
                self._event = _connect(host, event_port, timeout)
                check_listener(self._event)
                self._event.settimeout(None)
                self._reader = threading.Thread(target=self._read_events, daemon=True)
                self._reader.start()
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def received(self):
        with self._changed:
            return self._received

    def close(self):
        with self._changed:
            self._closing = True
            self._changed.notify_all()
        for sock in (self._command, self._event):
            if sock is not None:
                try:
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                sock.close()
        if self._reader is not None:
            self._reader.join(self.timeout)
        self._command = self._event = self._reader = None

    def _keep(self, event):
        """Stores one event, making room first: events already read go
        silently; unread ones are waited for or dropped and counted."""
        with self._changed:
            while len(self._kept) >= self.max_events:
                if self._first < self._cursor:
                    self._kept.popleft()
                    self._first += 1
                elif self.hold_when_full and not self._closing:
                    self._changed.wait()
                else:
                    self._kept.popleft()
                    self._first += 1
                    self._cursor = self._first
                    self.dropped += 1
                    if self.dropped == 1:
                        warnings.warn(f"the client's queue holds {self.max_events} unread "
                                      f"events; older ones are being dropped (see .dropped)",
                                      EventsDropped, stacklevel=2)
            self._kept.append(event)
            self._received += 1
            self._changed.notify_all()

    def _read_events(self):
        sock = self._event
        try:
            while True:
                header, payload = read_message(sock)
                # Kept before the acknowledgement: the event is stored before
                # the simulation goes on.
                self._keep(decode_event(header, payload))
                sock.sendall(b"\0")
        except (OSError, ConnectionError, ValueError):
            pass
        with self._changed:
            self._ended = True
            self._changed.notify_all()

    def _wait(self, deadline, what):
        """Waits for a change until the deadline; the caller holds the lock."""
        if self._ended:
            raise ConnectionEnded(f"the simulator closed the event connection before {what}")
        if self._event is None:
            raise ConnectionError("no event connection")
        left = deadline - monotonic()
        if left <= 0:
            raise TimeoutError(f"{what} did not come in time")
        self._changed.wait(left)

    def next_event(self, timeout=None):
        """The next unread event. TimeoutError when none came in time,
        ConnectionEnded when the run has ended and every event was read."""
        deadline = monotonic() + (self.timeout if timeout is None else timeout)
        with self._changed:
            while True:
                self._cursor = max(self._cursor, self._first)
                if self._cursor < self._received:
                    event = self._kept[self._cursor - self._first]
                    self._cursor += 1
                    self._changed.notify_all()  # room for a held reader
                    return event
                self._wait(deadline, "an event")

    def wait_for(self, pattern, timeout=None, since=None):
        """The first debug event whose line matches `pattern` (re.search)
        among those that arrive after this call, or from event number `since`
        on (a value of .received taken earlier). next_event then returns the
        events after it."""
        regex = re.compile(pattern)
        deadline = monotonic() + (self.timeout if timeout is None else timeout)
        what = f"a debug line matching {pattern!r}"
        with self._changed:
            position = self._received if since is None else since
            while True:
                position = max(position, self._first)
                while position < self._received:
                    event = self._kept[position - self._first]
                    position += 1
                    if (event.type == AM_DEBUGMSGEVENT
                            and regex.search(event.fields["debugMessage"])):
                        self._cursor = max(self._cursor, position)
                        self._changed.notify_all()
                        return event
                # What was looked at counts as read: a reader held for room
                # goes on.
                if position > self._cursor:
                    self._cursor = position
                    self._changed.notify_all()
                self._wait(deadline, what)

    def send_command(self, msg_type, mote, time=0, payload=b""):
        """Sends one command and waits for its acknowledgement byte."""
        if self._command is None:
            raise ConnectionError("no command connection")
        self._command.sendall(encode_header(Header(msg_type, mote, time, len(payload)))
                              + payload)
        _recv_exactly(self._command, 1)

    def turn_on(self, mote, time=0):
        self.send_command(AM_TURNONMOTECOMMAND, mote, time)

    def turn_off(self, mote, time=0):
        self.send_command(AM_TURNOFFMOTECOMMAND, mote, time)

    def inject_radio(self, mote, msg, time=0):
        self.send_command(AM_RADIOMSGSENDCOMMAND, mote, time, msg.encode())

    def inject_uart(self, mote, msg, time=0):
        self.send_command(AM_UARTMSGSENDCOMMAND, mote, time, msg.encode())

    def set_link_prob(self, sender, receiver, probability, time=0):
        payload = encode_record("SetLinkProbCommand", {
            "moteReceiver": receiver, "scaledProb": round(probability * 10000)})
        self.send_command(AM_SETLINKPROBCOMMAND, sender, time, payload)

    def set_adc(self, mote, port, value, time=0):
        payload = encode_record("SetADCPortValueCommand", {"port": port, "value": value})
        self.send_command(AM_SETADCPORTVALUECOMMAND, mote, time, payload)


# ----------------------------------------------------------------- command line

PROG = "lirra_client.py"  # what every error line starts with
BAD_VALUE = 2
# The latest simulated second a command may name: its ticks fit the signed
# 64-bit time of the header.
MAX_SECONDS = (2**63 - 1) // TICKS_PER_SECOND


class _Parser(argparse.ArgumentParser):
    """A bad value is one line, "lirra_client.py: ...", and status 2."""

    def error(self, message):
        self.exit(BAD_VALUE, f"{PROG}: {message} (see --help)\n")


def _whole(low, high, what):
    def parse(text):
        try:
            value = int(text, 0)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{what} {text!r} is not a whole number") from None
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"{what} {value} is outside {low} to {high}")
        return value

    parse.__name__ = what
    return parse


def _real(low, high, what, low_open=False):
    def parse(text):
        try:
            value = float(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{what} {text!r} is not a number") from None
        if not (math.isfinite(value) and (low < value if low_open else low <= value)
                and value <= high):
            if low_open:
                wanted = f"above {_figure(low)} and at most {_figure(high)}"
            else:
                wanted = f"from {_figure(low)} to {_figure(high)}"
            raise argparse.ArgumentTypeError(f"{what} {text} is not {wanted}")
        return value

    parse.__name__ = what
    return parse


def _figure(value):
    return str(int(value)) if value == int(value) else f"{value:g}"


def _pattern(text):
    try:
        re.compile(text)
    except re.error as error:
        raise argparse.ArgumentTypeError(f"pattern {text!r} is not a regular expression: "
                                         f"{error}") from None
    return text


_node = _whole(0, MAX_NODES - 1, "node")
_byte = _whole(0, 0xFF, "value")
_seconds = _real(0, 3600 * 24 * 365 * 100, "wall-clock seconds", low_open=True)


def _ticks(seconds):
    return min(round(seconds * TICKS_PER_SECOND), 2**63 - 1)


def _message_from(args):
    try:
        data = bytes.fromhex(args.data)
    except ValueError:
        raise ValueError(f"--data must be hex digits, two a byte: {args.data!r}") from None
    if len(data) > DATA_LENGTH:
        raise ValueError(f"--data holds at most {DATA_LENGTH} bytes")
    return KesMsg(addr=args.addr, type=args.type, group=args.group,
                  length=len(data) if args.length is None else args.length, data=data)


def _connection_options(p, default):
    """Options that may stand before or after the command."""
    value = (lambda v: v) if default else (lambda v: argparse.SUPPRESS)
    p.add_argument("--host", default=value("127.0.0.1"), help="simulator's address (127.0.0.1)")
    p.add_argument("--command-port", type=_whole(1, 65535, "port"), default=value(COMMAND_PORT))
    p.add_argument("--event-port", type=_whole(1, 65535, "port"), default=value(EVENT_PORT))
    p.add_argument("--timeout", type=_seconds, default=value(10.0),
                   help="wall-clock seconds to wait for the simulator to listen, or for an "
                        "acknowledgement (10)")


def _command_name():
    """The name the tool was called by, for its usage and --version: the
    installed lirra-client says its own in LIRRA_COMMAND."""
    name = os.environ.get("LIRRA_COMMAND") or os.path.basename(sys.argv[0])
    return name if name and not name.startswith("-") else PROG


def _parser():
    parser = _Parser(
        prog=_command_name(),
        description="Watch and steer a running lirra simulation over its front-end ports.",
        epilog="Examples:\n"
               "  %(prog)s watch                 print every event as a line\n"
               "  %(prog)s wait 'LEDS: Red on'   wait for a matching debug line\n"
               "  %(prog)s on 3 --at 12.5        turn node 3 on at 12.5 simulated s\n"
               "  %(prog)s radio 2 --type 4 --data 05000300\n"
               "  %(prog)s link 3 7 0.25         bit error probability of 3 -> 7\n"
               "  %(prog)s adc 4 1 512           ADC port 1 of node 4 reads 512\n"
               "watch and record acknowledge each event once they have written it, so\n"
               "while they run the simulation goes at the pace they write; wait\n"
               "acknowledges at once. Times given with --at are simulated seconds;\n"
               "--within and --timeout are wall-clock seconds. A bad value is one\n"
               "line and status 2.",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    import lirra_version  # beside this module; only the command line needs it
    lirra_version.add_option(parser)
    _connection_options(parser, True)
    sub = parser.add_subparsers(dest="command", required=True, metavar="COMMAND",
                                parser_class=_Parser)

    def command(name, text):
        p = sub.add_parser(name, help=text, description=text)
        _connection_options(p, False)
        return p

    watch = command("watch", "print events as text until the run ends or --count are printed")
    watch.add_argument("--count", type=_whole(1, 2**63, "count"),
                       help="stop after this many events")
    record = command("record", "write events as JSON lines to a file ('-': stdout), until the "
                               "run ends, --count events or --within seconds")
    record.add_argument("file")
    record.add_argument("--count", type=_whole(1, 2**63, "count"),
                        help="stop after this many events")
    record.add_argument("--within", type=_seconds,
                        help="stop after this many wall-clock seconds")
    wait = command("wait", "wait for a debug line matching a regular expression, among the "
                           "events that arrive from now on; exit status 1 when none comes in "
                           "time or the run ends first")
    wait.add_argument("pattern", type=_pattern)
    wait.add_argument("--within", type=_seconds, default=60.0,
                      help="wall-clock seconds to wait (60)")

    def node_command(name, text, node="mote"):
        p = command(name, text)
        p.add_argument(node, type=_node, help="node, 0 to 999")
        p.add_argument("--at", type=_real(0, MAX_SECONDS, "simulated seconds"), default=0.0,
                       help="simulated seconds at which to act (default: now)")
        return p

    node_command("on", "turn a node on")
    node_command("off", "turn a node off")
    for name, where in (("radio", "as received over the radio"), ("uart", "over its UART")):
        p = node_command(name, f"hand a node a message {where}")
        p.add_argument("--addr", type=_whole(0, 0xFFFF, "address"), default=0xFFFF,
                       help="destination (broadcast)")
        p.add_argument("--type", type=_byte, default=4, help="active-message type (4, the session protocol's IntMsg)")
        p.add_argument("--group", type=_byte, default=0,
                       help="group (the simulator sets its own)")
        p.add_argument("--length", type=_byte, help="length field (default: the data's bytes)")
        p.add_argument("--data", default="", help="data bytes in hex, at most 29")
    link = node_command("link", "set the bit error probability of the link from sender to "
                                "receiver (0 to 1); acts at once", node="sender")
    link.add_argument("receiver", type=_node, help="node, 0 to 999")
    link.add_argument("probability", type=_real(0, 1, "probability"))
    adc = node_command("adc", "set the value an ADC port of a node reads; acts at once")
    adc.add_argument("port", type=_whole(0, 0xFF, "port"))
    adc.add_argument("value", type=_whole(0, 0xFFFF, "value"))
    return parser


class _Stopped(BaseException):
    def __init__(self, signum):
        super().__init__(signum)
        self.status = 128 + signum


def _stop(signum, _frame):
    raise _Stopped(signum)


def _events(client, count, deadline=None):
    """Events until the run ends, `count` of them, or the wall-clock deadline."""
    seen = 0
    while count is None or seen < count:
        left = 3600 * 24 * 365 if deadline is None else deadline - monotonic()
        try:
            yield client.next_event(timeout=max(left, 0))
        except ConnectionEnded:
            return
        except TimeoutError:
            if deadline is not None:
                return
            continue
        seen += 1


def main(argv=None):
    args = _parser().parse_args(argv)
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, _stop)
    wants_events = args.command in ("watch", "record", "wait")
    client = None
    try:
        args.message = _message_from(args) if args.command in ("radio", "uart") else None
        if args.command == "record" and args.file != "-":
            _output_target(args.file)
        # watch and record write every event: they hold the simulation rather
        # than drop what they have not written yet.
        with Client(args.host, args.command_port, args.event_port, events=wants_events,
                    commands=not wants_events, timeout=args.timeout,
                    hold_when_full=args.command != "wait") as client:
            return _run(client, args)
    except KeyboardInterrupt:
        return 130
    except _Stopped as stop:
        return stop.status
    except ValueError as error:
        print(f"{PROG}: {error}", file=sys.stderr)
        return BAD_VALUE
    except OSError as error:
        text = error.strerror if isinstance(error, OSError) and error.strerror else error
        print(f"{PROG}: {text}", file=sys.stderr)
        return 2
    finally:
        if client is not None and client.dropped:
            print(f"{PROG}: {client.dropped} events were dropped, the queue being full",
                  file=sys.stderr)


def _output_target(path):
    """How record writes the file it names: ("through", path) for a FIFO or a
    character device, opened as named; ("replace", the file to rename onto)
    for a missing or regular one, a symlink followed to its final target.
    Anything else is refused (ValueError) before the client connects."""
    try:
        mode = os.stat(path).st_mode
    except FileNotFoundError:
        mode = None
    except OSError as error:
        raise ValueError(f"{path}: {error.strerror}") from None
    if mode is not None and (stat.S_ISFIFO(mode) or stat.S_ISCHR(mode)):
        return "through", path
    if mode is not None and stat.S_ISDIR(mode):
        raise ValueError(f"{path}: is a folder")
    if mode is not None and not stat.S_ISREG(mode):
        kind = ("a socket" if stat.S_ISSOCK(mode) else
                "a block device" if stat.S_ISBLK(mode) else "not a regular file")
        raise ValueError(f"{path}: is {kind}; give a regular file, a FIFO or a character device")
    target = os.path.realpath(path) if os.path.islink(path) else os.path.abspath(path)
    folder = os.path.dirname(target)
    if not os.path.isdir(folder):
        raise ValueError(f"{path}: the folder {folder} does not exist")
    return "replace", target


def _record(client, args):
    """Writes the events as JSON lines. A regular file is written beside its
    target from the first event on and moved into place at once, so that a
    run that never starts leaves the file as it was and nothing beside it; a
    FIFO or a character device is written straight through."""
    events = _events(client, args.count, _deadline(args))
    if args.file == "-":
        for event in events:
            sys.stdout.write(json.dumps(event.to_json()) + "\n")
            sys.stdout.flush()
        return
    how, target = _output_target(args.file)
    if how == "through":
        with os.fdopen(os.open(args.file, os.O_WRONLY | os.O_NOCTTY | os.O_CLOEXEC), "w",
                       encoding="utf-8") as out:
            for event in events:
                out.write(json.dumps(event.to_json()) + "\n")
                out.flush()
        return
    out = temporary = None
    try:
        for event in events:
            if out is None:
                fd, temporary = tempfile.mkstemp(prefix=f".{os.path.basename(target)}.",
                                                 suffix=".part", dir=os.path.dirname(target))
                out = os.fdopen(fd, "w", encoding="utf-8")
            out.write(json.dumps(event.to_json()) + "\n")
            out.flush()
            if temporary is not None:
                mask = os.umask(0)
                os.umask(mask)
                os.chmod(temporary, 0o666 & ~mask)
                os.replace(temporary, target)
                temporary = None
    finally:
        try:
            if out is not None:
                out.close()
        except OSError:
            if temporary is None:
                raise  # the file in place lost its last lines
        finally:
            if temporary is not None:
                os.unlink(temporary)


def _deadline(args):
    return None if getattr(args, "within", None) is None else monotonic() + args.within


def _run(client, args):
    at = _ticks(args.at) if hasattr(args, "at") else 0
    if args.command == "watch":
        for event in _events(client, args.count):
            print(event, flush=True)
    elif args.command == "record":
        _record(client, args)
    elif args.command == "wait":
        try:
            print(client.wait_for(args.pattern, args.within), flush=True)
        except TimeoutError:
            print(f"{PROG}: no debug line matched {args.pattern!r} within {args.within:g} s",
                  file=sys.stderr)
            return 1
        except ConnectionEnded:
            print(f"{PROG}: the run ended before a debug line matched {args.pattern!r}",
                  file=sys.stderr)
            return 1
    elif args.command == "on":
        client.turn_on(args.mote, at)
    elif args.command == "off":
        client.turn_off(args.mote, at)
    elif args.command == "radio":
        client.inject_radio(args.mote, args.message, at)
    elif args.command == "uart":
        client.inject_uart(args.mote, args.message, at)
    elif args.command == "link":
        client.set_link_prob(args.sender, args.receiver, args.probability, at)
    elif args.command == "adc":
        client.set_adc(args.mote, args.port, args.value, at)
    return 0


if __name__ == "__main__":
    sys.exit(main())
