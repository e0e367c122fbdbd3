"""The front-end connection as the research tools use it.

Events arrive on port 10585, each a 14-byte header (type, node, time, payload
length; network byte order) and its payload, and each must be answered with
one byte before the simulator goes on. Holding that byte back holds the
simulation at the event, which is how a recorder or a replay carries out a
command at an exact point of a run. Commands go out on port 10584 in the same
framing, and the simulator answers each with one byte once it has read it.
The bytes themselves are the front-end client's wire format
(client/lirra_client.py); this module adds the held acknowledgement and the
recording's view of each event and command.
"""

import os
import socket
import sys
import time

import cli
import recording

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "client"))
import lirra_client as wire  # noqa: E402

COMMAND_PORT = wire.COMMAND_PORT
EVENT_PORT = wire.EVENT_PORT
HOST = "127.0.0.1"
ACK = b"\x01"

DEBUG = wire.AM_DEBUGMSGEVENT
RADIO_SENT = wire.AM_RADIOMSGSENTEVENT
UART_SENT = wire.AM_UARTMSGSENTEVENT
ADC_READY = wire.AM_ADCDATAREADYEVENT
INIT = wire.AM_VANTRELINITEVENT
EVENT_PAYLOAD = {code: length for code, (_, _, length) in wire.TYPES.items()
                 if code <= wire.AM_VANTRELINITEVENT}
COMMAND_CODES = {"on": wire.AM_TURNONMOTECOMMAND, "off": wire.AM_TURNOFFMOTECOMMAND,
                 "radio": wire.AM_RADIOMSGSENDCOMMAND, "uart": wire.AM_UARTMSGSENDCOMMAND,
                 "link": wire.AM_SETLINKPROBCOMMAND, "adc": wire.AM_SETADCPORTVALUECOMMAND}
# Commands the simulator carries out at once in its command thread; the
# others become events queued at the command's time.
IMMEDIATE = ("link", "adc")


class ConnectionLost(cli.Failure):
    """The simulator closed a connection or did not answer in time."""


def decode_msg(raw):
    """The fields of a 44-byte KES_Msg image, data as hex of all 29 bytes."""
    msg = wire.KesMsg.decode(raw)
    return dict(msg._asdict(), data=msg.data.hex())


def encode_fields(msg):
    """The 44-byte KES_Msg image of decode_msg's fields (data: hex, at most
    29 bytes, the rest zero)."""
    return wire.KesMsg(**dict(msg, data=bytes.fromhex(msg["data"]))).encode()


def encode_msg(addr, msg_type, data, group=recording.AM_GROUP, length=None):
    """A 44-byte KES_Msg image with the given header and data, the rest zero."""
    return wire.KesMsg(addr=addr, type=msg_type, group=group,
                       length=len(data) if length is None else length, data=bytes(data)).encode()


def entry(msg_type, node, ticks, payload):
    """The recording entry of one event."""
    if msg_type not in EVENT_PAYLOAD:
        raise ConnectionLost(f"unknown event type {msg_type}")
    fields = wire.decode_record(wire.TYPES[msg_type][1], payload)
    base = {"time": ticks, "node": node}
    if msg_type == DEBUG:
        return {"kind": "debug", **base, "text": fields["debugMessage"]}
    if msg_type in (RADIO_SENT, UART_SENT):
        return {"kind": "radio" if msg_type == RADIO_SENT else "uart", **base,
                "msg": decode_msg(payload), "raw": payload.hex()}
    if msg_type == ADC_READY:
        return {"kind": "adc", **base, "port": fields["port"], "data": fields["data"]}
    return {"kind": "init", **base, "numMotes": fields["numMotes"]}


def command_payload(command):
    """The payload bytes of a command entry (recording format)."""
    name = command["command"]
    code = COMMAND_CODES[name]
    if name in ("radio", "uart"):
        fields = {"message": wire.KesMsg.decode(bytes.fromhex(command["raw"]))}
    elif name == "link":
        fields = {"moteReceiver": command["receiver"], "scaledProb": command["scaledProb"]}
    elif name == "adc":
        fields = {"port": command["port"], "value": command["value"]}
    else:
        fields = {}
    return wire.encode_record(wire.TYPES[code][1], fields)


def _connect(port, deadline, alive):
    """A connection to the port once it answers, None at the deadline or once
    alive() fails. A port held by another user's program is refused
    (wire.ForeignListener) before a byte goes either way."""
    while True:
        sock = None
        try:
            sock = socket.create_connection((HOST, port), timeout=1)
            wire.check_listener(sock)
            return sock
        except wire.ForeignListener:
            sock.close()
            raise
        except OSError:  # not listening yet, or closed at once
            if sock is not None:
                sock.close()
            if time.monotonic() > deadline or not alive():
                return None
            time.sleep(0.02)


class Link:
    """The event connection (and, once a command is sent, the command one)."""

    def __init__(self, events):
        self._events = events
        self._events.settimeout(None)
        self._commands = None
        self._held = False

    @classmethod
    def open(cls, wait=10.0, alive=lambda: True):
        """Connects to the event port, retrying for `wait` seconds while
        alive() holds; None when no simulator answered."""
        sock = _connect(EVENT_PORT, time.monotonic() + wait, alive)
        return cls(sock) if sock is not None else None

    def next_event(self):
        """The next event as (type, node, time, payload), its acknowledgement
        held back until release() or the following next_event(); None once the
        simulator has closed the connection."""
        self.release()
        try:
            header, payload = wire.read_message(self._events)
        except (ConnectionError, OSError):
            return None
        if EVENT_PAYLOAD.get(header.type) != header.length:
            raise ConnectionLost(f"event type {header.type} with {header.length} payload bytes")
        self._held = True
        return header.type, header.mote, header.time, payload

    def fileno(self):
        """The event connection's, for select() beside other files."""
        return self._events.fileno()

    def release(self):
        """Acknowledges the held event, letting the simulation go on."""
        if self._held:
            self._held = False
            try:
                self._events.sendall(ACK)
            except OSError:
                pass  # the simulator has ended; the next read says so

    def send(self, code, node, ticks, payload, timeout=15.0):
        """Sends one command and waits for the simulator's acknowledgement.
        The command thread serves a new connection within five seconds."""
        if self._commands is None:
            sock = _connect(COMMAND_PORT, time.monotonic() + timeout, lambda: True)
            if sock is None:
                raise ConnectionLost("the command port does not answer")
            self._commands = sock
        self._commands.settimeout(timeout)
        header = wire.encode_header(wire.Header(code, node, ticks, len(payload)))
        try:
            self._commands.sendall(header + payload)
            if not self._commands.recv(1):
                raise ConnectionLost("the simulator closed the command connection")
        except socket.timeout:
            raise ConnectionLost("no acknowledgement of a command") from None
        except OSError as e:
            raise ConnectionLost(f"command connection: {e.strerror or e}") from None

    def close_commands(self):
        """Closes the command connection. While one is open the simulator
        waits for commands once its queue is empty, instead of ending."""
        if self._commands is not None:
            self._commands.close()
            self._commands = None

    def close(self):
        self.release()
        for sock in (self._events, self._commands):
            if sock is not None:
                sock.close()
