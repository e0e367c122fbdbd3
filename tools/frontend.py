"""The front-end connection as the research tools use it.

Events arrive on port 10585, each a 14-byte header (type, node, time, payload
length; network byte order) and its payload, and each must be answered with
one byte before the simulator goes on. Holding that byte back holds the
simulation at the event, which is how a recorder or a replay carries out a
command at an exact point of a run. Commands go out on port 10584 in the same
framing, and the simulator answers each with one byte once it has read it.
"""

import select
import socket
import struct
import time

import recording

COMMAND_PORT = 10584
EVENT_PORT = 10585
HOST = "127.0.0.1"
HEADER = struct.Struct(">HHqH")
ACK = b"\x01"

DEBUG, RADIO_SENT, UART_SENT, ADC_READY, INIT = 0, 1, 2, 3, 4
TURN_ON, TURN_OFF, RADIO_SEND, UART_SEND, SET_LINK_PROB, SET_ADC_VALUE = 5, 6, 7, 8, 9, 10
EVENT_PAYLOAD = {DEBUG: 512, RADIO_SENT: 44, UART_SENT: 44, ADC_READY: 4, INIT: 4}
COMMAND_CODES = {"on": TURN_ON, "off": TURN_OFF, "radio": RADIO_SEND, "uart": UART_SEND,
                 "link": SET_LINK_PROB, "adc": SET_ADC_VALUE}
# Commands the simulator carries out at once in its command thread; the
# others become events queued at the command's time.
IMMEDIATE = ("link", "adc")

KES_MSG = struct.Struct("<HBBB29sHHBxHBB")


class ConnectionLost(Exception):
    """The simulator closed a connection or did not answer in time."""


def decode_msg(raw):
    """The fields of a 44-byte KES_Msg image, data as hex of all 29 bytes."""
    (addr, msg_type, group, length, data, crc, strength, ack, stamp, send_mode,
     receive_mode) = KES_MSG.unpack(raw)
    return {"addr": addr, "type": msg_type, "group": group, "length": length, "data": data.hex(),
            "crc": crc, "strength": strength, "ack": ack, "time": stamp,
            "sendSecurityMode": send_mode, "receiveSecurityMode": receive_mode}


def encode_fields(msg):
    """The 44-byte KES_Msg image of decode_msg's fields (data: hex, at most
    29 bytes, the rest zero)."""
    return KES_MSG.pack(msg["addr"], msg["type"], msg["group"], msg["length"],
                        bytes.fromhex(msg["data"]), msg["crc"], msg["strength"], msg["ack"],
                        msg["time"], msg["sendSecurityMode"], msg["receiveSecurityMode"])


def encode_msg(addr, msg_type, data, group=recording.AM_GROUP, length=None):
    """A 44-byte KES_Msg image with the given header and data, the rest zero."""
    if len(data) > 29:
        raise ValueError("a message holds at most 29 data bytes")
    return encode_fields({"addr": addr, "type": msg_type, "group": group,
                          "length": len(data) if length is None else length,
                          "data": bytes(data).hex(), "crc": 0, "strength": 0, "ack": 0,
                          "time": 0, "sendSecurityMode": 0, "receiveSecurityMode": 0})


def entry(msg_type, node, ticks, payload):
    """The recording entry of one event."""
    base = {"time": ticks, "node": node}
    if msg_type == DEBUG:
        text = payload.split(b"\0", 1)[0].decode("latin-1")
        return {"kind": "debug", **base, "text": text}
    if msg_type in (RADIO_SENT, UART_SENT):
        return {"kind": "radio" if msg_type == RADIO_SENT else "uart", **base,
                "msg": decode_msg(payload), "raw": payload.hex()}
    if msg_type == ADC_READY:
        port, data = struct.unpack("<BxH", payload)
        return {"kind": "adc", **base, "port": port, "data": data}
    if msg_type == INIT:
        return {"kind": "init", **base, "numMotes": struct.unpack("<i", payload)[0]}
    raise ConnectionLost(f"unknown event type {msg_type}")


def command_payload(command):
    """The payload bytes of a command entry (recording format)."""
    name = command["command"]
    if name in ("radio", "uart"):
        return bytes.fromhex(command["raw"])
    if name == "link":
        return struct.pack("<HxxI", command["receiver"], command["scaledProb"])
    if name == "adc":
        return struct.pack("<BxH", command["port"], command["value"])
    return b""


def _connect(port, deadline, alive):
    while True:
        try:
            return socket.create_connection((HOST, port), timeout=1)
        except OSError:
            if time.monotonic() > deadline or not alive():
                return None
            time.sleep(0.02)


def _read_exactly(sock, count):
    data = bytearray()
    while len(data) < count:
        try:
            chunk = sock.recv(count - len(data))
        except OSError:
            chunk = b""
        if not chunk:
            return None
        data.extend(chunk)
    return bytes(data)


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
        head = _read_exactly(self._events, HEADER.size)
        if head is None:
            return None
        msg_type, node, ticks, length = HEADER.unpack(head)
        payload = _read_exactly(self._events, length) if length else b""
        if payload is None:
            return None
        if EVENT_PAYLOAD.get(msg_type) != length:
            raise ConnectionLost(f"event type {msg_type} with {length} payload bytes")
        self._held = True
        return msg_type, node, ticks, payload

    def readable(self, timeout):
        """Whether the next event (or the end of the run) has begun to arrive
        within `timeout` seconds."""
        return bool(select.select([self._events], [], [], timeout)[0])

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
        try:
            self._commands.sendall(HEADER.pack(code, node, ticks, len(payload)) + payload)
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
