"""The tools' view of the front-end messages, built on the client's wire
format, against the shared table of byte examples."""

import json
import os
import sys
import unittest

from toolrun import REPO, TOOLS

sys.path.insert(0, TOOLS)
import frontend  # noqa: E402

EXAMPLES = os.path.join(REPO, "tests", "data", "wire_examples.json")


def padded(msg):
    """A KES_Msg of the table with its data as all 29 bytes."""
    return {**msg, "data": msg["data"].ljust(58, "0")}


@unittest.skipUnless(os.path.exists(EXAMPLES), "the shared wire examples are not in this tree")
class WireTest(unittest.TestCase):
    def setUp(self):
        with open(EXAMPLES) as f:
            self.table = json.load(f)

    def test_messages(self):
        for m in self.table["messages"]:
            with self.subTest(m["name"]):
                wire = bytes.fromhex(m["hex"])
                h = m["header"]
                header = (h["msgType"], h["moteID"], h["time"], h["payLoadLen"])
                self.assertEqual(tuple(frontend.wire.decode_header(wire)), header)
                payload, fields = wire[14:], m.get("fields", {})
                if h["msgType"] in frontend.EVENT_PAYLOAD:
                    if "record" not in m:  # a command with an event's code
                        continue
                    entry = frontend.entry(h["msgType"], h["moteID"], h["time"], payload)
                    if "message" in fields:
                        self.assertEqual(entry["msg"], padded(fields["message"]))
                        self.assertEqual(entry["raw"], payload.hex())
                    elif "debugMessage" in fields:
                        self.assertEqual(entry["text"], fields["debugMessage"])
                    elif "numMotes" in fields:
                        self.assertEqual(entry["numMotes"], fields["numMotes"])
                    else:
                        self.assertEqual((entry["port"], entry["data"]),
                                         (fields["port"], fields["data"]))
                    continue
                name = {v: k for k, v in frontend.COMMAND_CODES.items()}[h["msgType"]]
                command = {"command": name}
                if "message" in fields:
                    command["raw"] = frontend.encode_fields(padded(fields["message"])).hex()
                elif name == "link":
                    command.update(receiver=fields["moteReceiver"], scaledProb=fields["scaledProb"])
                elif name == "adc":
                    command.update(port=fields["port"], value=fields["value"])
                encoded = (frontend.wire.encode_header(frontend.wire.Header(*header))
                           + frontend.command_payload(command))
                if m.get("decode_only"):
                    self.assertEqual(len(encoded), len(wire))
                else:
                    self.assertEqual(encoded.hex(), m["hex"])


if __name__ == "__main__":
    unittest.main()
