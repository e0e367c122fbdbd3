"""The client's wire format against the shared byte examples."""

import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "client"))

import lirra_client as lc  # noqa: E402

with open(os.path.join(HERE, "..", "data", "wire_examples.json")) as f:
    EXAMPLES = json.load(f)


def fields_of(entry):
    """The entry's fields with a KES_Msg as the client's KesMsg."""
    fields = dict(entry.get("fields", {}))
    if "message" in fields:
        msg = dict(fields["message"])
        msg["data"] = bytes.fromhex(msg["data"]).ljust(lc.DATA_LENGTH, b"\0")
        fields["message"] = lc.KesMsg(**msg)
    return fields


class Chunks:
    """A socket whose recv hands out the bytes in the given pieces only."""

    def __init__(self, *pieces):
        self.pieces = [bytearray(p) for p in pieces if p]

    def recv(self, count):
        if not self.pieces:
            return b""
        piece = self.pieces[0]
        out = bytes(piece[:count])
        del piece[:count]
        if not piece:
            self.pieces.pop(0)
        return out


class WireTest(unittest.TestCase):
    def test_type_table(self):
        self.assertEqual({t["code"]: (t["name"], t["record"], t["payload_length"])
                          for t in EXAMPLES["types"]}, lc.TYPES)

    def test_times(self):
        for entry in EXAMPLES["times"]:
            with self.subTest(ticks=entry["ticks"]):
                data = lc.encode_header(lc.Header(0, 0, entry["ticks"], 0))
                self.assertEqual(data[4:12].hex(), entry["hex"])
                self.assertEqual(lc.decode_header(data).time, entry["ticks"])

    def test_messages_encode_and_decode(self):
        for entry in EXAMPLES["messages"]:
            with self.subTest(entry["name"]):
                h = entry["header"]
                header = lc.Header(h["msgType"], h["moteID"], h["time"], h["payLoadLen"])
                data = bytes.fromhex(entry["hex"])
                record = entry.get("record")
                if not entry.get("decode_only"):
                    if record is None:
                        self.assertEqual(lc.encode_header(header).hex(), entry["hex"])
                    else:
                        self.assertEqual(
                            lc.encode_message(header.type, header.mote, header.time,
                                              fields_of(entry)).hex(), entry["hex"])
                self.assertEqual(lc.decode_header(data), header)
                if record is not None:
                    self.assertEqual(lc.decode_record(record, data[lc.HEADER_LENGTH:]),
                                     fields_of(entry))

    def test_reads_split_at_every_byte(self):
        for entry in EXAMPLES["messages"]:
            data = bytes.fromhex(entry["hex"])
            for cut in range(1, len(data)):
                with self.subTest(entry["name"], cut=cut):
                    header, payload = lc.read_message(Chunks(data[:cut], data[cut:]))
                    self.assertEqual(lc.encode_header(header) + payload, data)
        with self.assertRaises(ConnectionError):  # ends in the middle of a payload
            lc.read_message(Chunks(data[:-1]))

    def test_short_payload_refused(self):
        with self.assertRaises(ValueError):
            lc.decode_record("SetLinkProbCommand", b"\x07\x00\x00\x00")

    def test_debug_line_cut_to_511_characters(self):
        payload = lc.encode_record("DebugMsgEvent", {"debugMessage": "x" * 600})
        self.assertEqual(len(payload), 512)
        self.assertEqual(lc.decode_record("DebugMsgEvent", payload)["debugMessage"], "x" * 511)


if __name__ == "__main__":
    unittest.main()
