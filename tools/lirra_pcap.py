#!/usr/bin/env python3
"""Radio and UART messages of a recording as a pcap file.

Each packet is one message: a 4-byte frame header (the message kind as its
front-end type code, a zero byte, the node as a big-endian 16-bit number)
followed by the 44-byte KES_Msg image. Timestamps are simulated time with
nanosecond resolution (one tick is 250 ns), and the link type is the first
user type (147), which tools/wireshark/lirra.lua dissects. Frames are in time
order, those of equal times in the order of the recording: a message injected
for a later time, recorded when it was sent, takes its place by its time.
"""

import heapq
import struct
import sys

import cli
import recording

LINKTYPE_USER0 = 147
MAGIC_NANOSECONDS = 0xA1B23C4D
NANOS_PER_TICK = 250
# Frame kinds: the front-end protocol's type codes of the messages.
RADIO_SENT, UART_SENT, RADIO_INJECTED, UART_INJECTED = 1, 2, 7, 8
FRAME_HEADER = struct.Struct(">BxH")
FILE_HEADER = struct.Struct("<IHHiIII")
RECORD_HEADER = struct.Struct("<IIII")


class PcapWriter:
    """Writes messages in time order. Events come in time order; a queued
    command (a message injected for a later time) is held until the events
    reach its time, and at equal times frames keep the order of their
    entries."""

    def __init__(self, out):
        self._out = out
        self._held = []  # (ticks, order, kind, node, image) of commands still ahead
        self._order = 0
        self._now = None  # the latest event's time
        out.write(FILE_HEADER.pack(MAGIC_NANOSECONDS, 2, 4, 0, 0, 65535, LINKTYPE_USER0))

    def message(self, ticks, kind, node, image):
        """One message: simulated time, frame kind, node, 44-byte image."""
        frame = FRAME_HEADER.pack(kind, node & 0xFFFF) + image
        seconds, nanos = divmod(max(ticks, 0) * NANOS_PER_TICK, 1_000_000_000)
        self._out.write(RECORD_HEADER.pack(seconds, nanos, len(frame), len(frame)) + frame)
        self._out.flush()

    def entry(self, entry):
        """Takes the recording's entries one by one, in their order."""
        kind = frame_kind(entry)
        ticks = entry["time"]
        if entry["kind"] == "command":
            if kind is not None:
                heapq.heappush(self._held, (ticks, self._order, kind, entry["node"],
                                            bytes.fromhex(entry["raw"])))
                self._order += 1
            self._release(self._now)
            return
        self._now = ticks if self._now is None else max(self._now, ticks)
        self._release(ticks)
        if kind is not None:
            self.message(ticks, kind, entry["node"], bytes.fromhex(entry["raw"]))

    def finish(self):
        """Writes the commands held for times the events never reached."""
        self._release(None, everything=True)

    def _release(self, now, everything=False):
        while self._held and (everything or (now is not None and self._held[0][0] <= now)):
            ticks, _, kind, node, image = heapq.heappop(self._held)
            self.message(ticks, kind, node, image)


def frame_kind(entry):
    """The frame kind of a recording entry, or None for entries without a message."""
    kind = entry["kind"]
    if kind == "radio":
        return RADIO_SENT
    if kind == "uart":
        return UART_SENT
    if kind == "command" and entry["command"] in ("radio", "uart"):
        return RADIO_INJECTED if entry["command"] == "radio" else UART_INJECTED
    return None


def write_entry(writer, entry):
    """Passes one entry of a recording being written to the pcap writer."""
    writer.entry(entry)


def convert(recording_path, pcap_path):
    """Writes the messages of a recording into a pcap file, in time order
    (entries of equal times in their order); returns their number."""
    if cli.same_file(recording_path, pcap_path):
        raise cli.BadValue(f"{pcap_path} is the recording itself; name another pcap file")
    cli.writable_folder(pcap_path, "pcap file")
    _, entries = recording.read(recording_path)
    messages = sorted((e for e in entries if frame_kind(e) is not None), key=lambda e: e["time"])
    out = cli.Replacement(pcap_path, "wb")
    try:
        writer = PcapWriter(out.file)
        for entry in messages:
            writer.entry(entry)
        writer.finish()
        out.commit()
    finally:
        out.close()
    return len(messages)


@cli.guarded("lirra_pcap")
def main(argv=None):
    parser = cli.parser(
        "lirra_pcap", "Write the radio and UART messages of a lirra recording (JSON lines) into "
                    "a pcap file for Wireshark (dissector: tools/wireshark/lirra.lua).")
    parser.add_argument("recording", help="recording written by record.py, or the events "
                                          "written by the client's record command")
    parser.add_argument("pcap", help="pcap file to write")
    args = parser.parse_args(argv)
    count = convert(args.recording, args.pcap)
    if cli.interactive():
        print(f"{count} messages written to {args.pcap}", file=sys.stderr)


if __name__ == "__main__":
    main()
