"""Packet traces and figures made from a small recording."""

import io
import json
import os
import shutil
import struct
import subprocess
import sys
import unittest

from toolrun import BIN, TOOLS, ToolTestCase, environment, run, tool

sys.path.insert(0, TOOLS)
import frontend  # noqa: E402
import lirra_pcap  # noqa: E402
import plot_recording  # noqa: E402
import recording  # noqa: E402

DISSECTOR = os.path.join(TOOLS, "wireshark", "lirra.lua")
COLLECT = os.path.join(TOOLS, "wireshark", "collect.lua")
TICKS = 4_000_000


def image(addr, msg_type, length, data, crc=1, ack=0, stamp=0):
    """A 44-byte KES_Msg image."""
    raw = bytearray(44)
    struct.pack_into("<HBBB", raw, 0, addr, msg_type, 0x7D, length)
    raw[5:5 + len(data)] = data
    struct.pack_into("<HHB", raw, 34, crc, 0, ack)
    struct.pack_into("<H", raw, 40, stamp)
    return raw.hex()


def int_msg(val, src):
    return struct.pack("<HH", val, src)


def message(kind, time, node, raw, **extra):
    return {"kind": kind, "time": time, "node": node, "msg": {}, "raw": raw, **extra}


def debug(time, node, text):
    return {"kind": "debug", "time": time, "node": node, "text": text}


# Two nodes over three simulated seconds: node 0 starts a session and counts
# node 1's response; node 1's red LED goes on and off, node 0's green stays on.
ENTRIES = [
    {"kind": "init", "time": 0, "node": 0xFFFF, "numMotes": 2},
    debug(100, 0, "LEDS: initialized.\n"),
    debug(200, 1, "LEDS: initialized.\n"),
    debug(TICKS // 2, 1, "LEDS: Red on.\n"),
    debug(TICKS, 0, "A new session started. The sequence # is 2\n"),
    message("radio", TICKS + 40_850, 0, image(0xFFFF, 4, 4, int_msg(2, 0))),
    message("radio", 2 * TICKS + 10, 1, image(0, 4, 4, int_msg(5, 1), crc=0xBEEF, ack=1, stamp=77)),
    debug(2 * TICKS + 50_000, 0, "Response from 1, relay for 1\n"),
    debug(2 * TICKS + 50_000, 0, "Counter: Value is 1\n"),
    debug(2 * TICKS + 50_000, 0, "LEDS: Green on.\n"),
    message("radio", 2 * TICKS + 90_000, 0, image(1, 4, 4, int_msg(5, 0))),
    {"kind": "command", "time": 5 * TICKS // 2, "node": 1, "command": "uart", "after": 9,
     "msg": {}, "raw": image(0x7E, 9, 2, b"\x01\x02")},
    debug(5 * TICKS // 2, 1, "LEDS: Red off.\n"),
    debug(3 * TICKS, 1, "LEDS: Yellow on.\n"),
]


def frames(pcap):
    """(seconds, nanoseconds, kind, node) of every frame of a pcap file's bytes."""
    found = []
    at = 24
    while at < len(pcap):
        seconds, nanos, length, _ = struct.unpack_from("<IIII", pcap, at)
        kind, node = struct.unpack_from(">BxH", pcap, at + 16)
        found.append((seconds, nanos, kind, node))
        at += 16 + length
    return found


# Queued commands are recorded when they are sent, ahead of their time:
# node 1's radio message at 2.5 s and node 2's UART message at 2 s come
# before the radio messages of 1 and 2 s. At 2 s the UART message was
# recorded before the radio messages, node 3's after them.
OUT_OF_ORDER = [
    {"kind": "init", "time": 0, "node": 0xFFFF, "numMotes": 4},
    {"kind": "command", "time": 5 * TICKS // 2, "node": 1, "command": "radio", "after": 1,
     "msg": {}, "raw": image(0xFFFF, 4, 4, int_msg(4, 0))},
    {"kind": "command", "time": 2 * TICKS, "node": 2, "command": "uart", "after": 1,
     "msg": {}, "raw": image(0x7E, 9, 2, b"\x01\x02")},
    {"kind": "command", "time": 0, "node": 3, "command": "on", "after": 1},
    message("radio", TICKS, 0, image(0xFFFF, 4, 4, int_msg(2, 0))),
    message("radio", 2 * TICKS, 1, image(0, 4, 4, int_msg(5, 1))),
    message("radio", 2 * TICKS, 2, image(0, 4, 4, int_msg(5, 2))),
    {"kind": "command", "time": 2 * TICKS, "node": 3, "command": "radio", "after": 4,
     "msg": {}, "raw": image(0xFFFF, 4, 4, int_msg(4, 3))},
    debug(2 * TICKS + 1, 0, "LEDS: Red on.\n"),
]
IN_TIME_ORDER = [(1, 0, 1, 0), (2, 0, 8, 2), (2, 0, 1, 1), (2, 0, 1, 2), (2, 0, 7, 3),
                 (2, 500_000_000, 7, 1)]


def beacon(source, seqno, parent, hops):
    return struct.pack("<HHHBx", source, seqno, parent, hops)


def reading(origin, seqno, value, hops, born, sender):
    return struct.pack("<HHHBxIHxx", origin, seqno, value, hops, born, sender)


# The collection protocol's messages beside an IntMsg and a type nobody
# decodes; the last reading is cut short by its length.
COLLECT_ENTRIES = [
    {"kind": "init", "time": 0, "node": 0xFFFF, "numMotes": 3},
    message("radio", 1000, 1, image(0xFFFF, 20, 8, beacon(1, 7, 0, 1))),
    message("radio", 2000, 2, image(0xFFFF, 20, 8, beacon(2, 3, 0xFFFF, 0xFF))),
    message("radio", 3000, 2, image(1, 21, 16, reading(2, 9, 513, 2, 123456, 2))),
    message("radio", 4000, 0, image(0xFFFF, 4, 4, int_msg(2, 0))),
    message("radio", 5000, 0, image(0xFFFF, 33, 3, b"\x01\x02\x03")),
    message("radio", 6000, 1, image(0, 21, 5, reading(1, 1, 1, 1, 1, 1)[:5])),
]
COLLECT_INFO = [
    "radio message sent by node 1 to broadcast, type 20, 8 bytes: Beacon 7 from 1, parent 0, "
    "1 hop",
    "radio message sent by node 2 to broadcast, type 20, 8 bytes: Beacon 3 from 2, parent none, "
    "no route",
    "radio message sent by node 2 to 1, type 21, 16 bytes: Reading 9 of 2, value 513, sent by 2, "
    "2 hops",
    "radio message sent by node 0 to broadcast, type 4, 4 bytes: IntMsg value 2 from 0",
    "radio message sent by node 0 to broadcast, type 33, 3 bytes",
    "radio message sent by node 1 to 0, type 21, 5 bytes",
]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


class RecordingToolsTest(ToolTestCase):
    def setUp(self):
        super().setUp()
        self.rec = self.path("run.jsonl")
        with open(self.rec, "w") as f:
            f.write(json.dumps(recording.header()) + "\n")
            for entry in ENTRIES:
                f.write(json.dumps(entry) + "\n")

    @unittest.skipUnless(shutil.which("tshark"), "tshark is not installed (tools/setup)")
    def test_pcap_decodes_with_the_dissector(self):
        pcap = self.path("run.pcap")
        done = run([*tool("lirra_pcap.py"), self.rec, pcap], self.cwd)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        fields = ["frame.time_epoch", "lirra.kind", "lirra.node", "lirra.addr", "lirra.type",
                  "lirra.group", "lirra.length", "lirra.data", "lirra.crc", "lirra.ack",
                  "lirra.time", "lirra.intmsg.val", "lirra.intmsg.src"]
        shark = subprocess.run(
            ["tshark", "-X", f"lua_script:{DISSECTOR}", "-r", pcap, "-T", "fields",
             *[a for name in fields for a in ("-e", name)]],
            capture_output=True, text=True, timeout=120, env={**os.environ, "HOME": self.cwd})
        self.assertEqual(shark.returncode, 0, shark.stderr)
        rows = [line.split("\t") for line in shark.stdout.splitlines()]
        self.assertEqual(rows, [
            ["1.010212500", "1", "0", "0xffff", "4", "0x7d", "4", "02000000", "0x0001", "0", "0",
             "2", "0"],
            ["2.000002500", "1", "1", "0x0000", "4", "0x7d", "4", "05000100", "0xbeef", "1",
             "77", "5", "1"],
            ["2.022500000", "1", "0", "0x0001", "4", "0x7d", "4", "05000000", "0x0001", "0", "0",
             "5", "0"],
            # The injected UART message: not an IntMsg, so no value or source.
            ["2.500000000", "8", "1", "0x007e", "9", "0x7d", "2", "0102", "0x0001", "0", "0",
             "", ""],
        ])

    @unittest.skipUnless(shutil.which("tshark"), "tshark is not installed (tools/setup)")
    def test_application_decoders_by_message_type(self):
        with open(self.path("collect.jsonl"), "w") as f:
            f.write(json.dumps(recording.header()) + "\n")
            f.writelines(json.dumps(e) + "\n" for e in COLLECT_ENTRIES)
        done = run([*tool("lirra_pcap.py"), "collect.jsonl", "collect.pcap"], self.cwd)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        fields = ["_ws.col.Info", "lirra.type", "lirra.data", "lirra.collect.beacon.parent",
                  "lirra.collect.beacon.hops", "lirra.collect.reading.origin",
                  "lirra.collect.reading.born", "lirra.collect.reading.sender",
                  "lirra.intmsg.val"]
        decoded = [
            [COLLECT_INFO[0], "20", "0100070000000100", "0", "1", "", "", "", ""],
            [COLLECT_INFO[1], "20", "02000300ffffff00", "65535", "255", "", "", "", ""],
            [COLLECT_INFO[2], "21", "020009000102020040e2010002000000", "", "", "2", "123456",
             "2", ""],
            [COLLECT_INFO[3], "4", "02000000", "", "", "", "", "", "2"],
            [COLLECT_INFO[4], "33", "010203", "", "", "", "", "", ""],
            [COLLECT_INFO[5], "21", "0100010001", "", "", "", "", "", ""],
        ]
        # Without the application's decoder its types are bytes alone.
        alone = [[info.split(":")[0] if row[1] != "4" else info, row[1], row[2], row[8]]
                 for info, row in zip(COLLECT_INFO, decoded)]
        for scripts, names, want in (([DISSECTOR, COLLECT], fields, decoded),
                                     ([COLLECT, DISSECTOR], fields, decoded),
                                     ([DISSECTOR], [*fields[:3], fields[8]], alone)):
            with self.subTest(scripts=[os.path.basename(s) for s in scripts]):
                shark = subprocess.run(
                    ["tshark", *[a for s in scripts for a in ("-X", f"lua_script:{s}")],
                     "-r", self.path("collect.pcap"), "-T", "fields",
                     *[a for name in names for a in ("-e", name)]],
                    capture_output=True, text=True, timeout=120,
                    env={**os.environ, "HOME": self.cwd})
                self.assertEqual(shark.returncode, 0, shark.stderr)
                self.assertNotIn("Lua", shark.stderr)
                self.assertEqual([line.split("\t") for line in shark.stdout.splitlines()], want)

    def test_pcap_frames_are_in_time_order(self):
        with open(self.path("late.jsonl"), "w") as f:
            f.write(json.dumps(recording.header()) + "\n")
            f.writelines(json.dumps(e) + "\n" for e in OUT_OF_ORDER)
        done = run([*tool("lirra_pcap.py"), "late.jsonl", "late.pcap"], self.cwd)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        with open(self.path("late.pcap"), "rb") as f:
            converted = f.read()
        self.assertEqual(frames(converted), IN_TIME_ORDER)
        # The recorder's trace, written as the entries come, is the same.
        live = io.BytesIO()
        writer = lirra_pcap.PcapWriter(live)
        for entry in OUT_OF_ORDER:
            lirra_pcap.write_entry(writer, entry)
        self.assertEqual(frames(live.getvalue()), IN_TIME_ORDER[:5])
        writer.finish()
        self.assertEqual(live.getvalue(), converted)

    @unittest.skipUnless(shutil.which("tshark"), "tshark is not installed (tools/setup)")
    def test_dissector_installed_and_named_again(self):
        # Installed as a personal plugin and given with -X lua_script: as well.
        plugins = self.path("home/.local/lib/wireshark/plugins")
        os.makedirs(plugins)
        shutil.copy(DISSECTOR, plugins)
        shutil.copy(COLLECT, plugins)
        pcap = self.path("run.pcap")
        done = run([*tool("lirra_pcap.py"), self.rec, pcap], self.cwd)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        for extra in ([], ["-X", f"lua_script:{DISSECTOR}", "-X", f"lua_script:{COLLECT}"]):
            with self.subTest(extra=extra):
                shark = subprocess.run(
                    ["tshark", *extra, "-r", pcap, "-T", "fields", "-e", "lirra.node"],
                    capture_output=True, text=True, timeout=120,
                    env={**os.environ, "HOME": self.path("home")})
                self.assertEqual(shark.returncode, 0, shark.stderr)
                self.assertNotIn("Lua", shark.stderr)
                self.assertEqual(shark.stdout.split(), ["0", "1", "0", "1"])

    def test_recorder_trace_is_in_time_order(self):
        # The injection is sent at the first event, stamped 12.5 s; node 0's
        # session broadcast and the answers come from about 11 s on.
        self.need_bin()
        with open(self.path("session.txt"), "w") as f:
            f.write("at 12.5 radio 1 0xffff 4 04000000\n")
        done = run([*tool("record.py"), "-o", "live.jsonl", "--pcap", "live.pcap", "--script",
                    "session.txt", "--lirra", BIN, "--", "-b=1", "-t=13", "2"], self.cwd,
                   environment(DBG="led"))
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        done = run([*tool("lirra_pcap.py"), "live.jsonl", "converted.pcap"], self.cwd)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        with open(self.path("live.pcap"), "rb") as f:
            live = f.read()
        with open(self.path("converted.pcap"), "rb") as f:
            self.assertEqual(live, f.read())
        found = frames(live)
        self.assertEqual(found, sorted(found, key=lambda frame: frame[:2]))
        self.assertEqual([(f[0], f[1], f[2]) for f in found if f[2] == 7],
                         [(12, 500_000_000, 7)])
        self.assertGreater(found.index((12, 500_000_000, 7, 1)), 0)

    def test_figures_are_pngs_of_the_asked_size(self):
        done = run([*tool("plot_recording.py"), self.rec, "-o", self.cwd, "--width", "640",
                    "--height", "480"], self.cwd)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        for name in ("leds.png", "packets.png", "responders.png"):
            self.assertEqual(png_size(self.path(name)), (640, 480), name)

    def test_node_figure_from_the_runs_statistics(self):
        stats = ("node,time_on_s,packets_sent,packets_received,energy_mj,energy_radio_mj,"
                 "energy_mcu_mj,energy_leds_mj,delivered\n"
                 "0,9.5,4,7,30.5,10.5,20.0,0.0,0\n1,8.25,3,6,27.0,8.0,18.0,1.0,3\n")
        with open(self.path("s.csv"), "w") as f:
            f.write(stats)
        done = run([*tool("plot_recording.py"), self.rec, "-o", "figs", "--stats", "s.csv"],
                   self.cwd)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        with open(self.path("figs/nodes.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        refused = {"missing.csv": "No such file or directory",
                   "short.csv": "not a statistics file of lirra -stats= with rows",
                   "text.csv": "a row holds a value that is not a number"}
        with open(self.path("short.csv"), "w") as f:
            f.write("node,packets_sent\n0,1\n")
        with open(self.path("text.csv"), "w") as f:
            f.write(stats.replace("30.5,10.5", "30.5,lots"))
        for name, said in refused.items():
            with self.subTest(name=name):
                done = run([*tool("plot_recording.py"), self.rec, "-o", "none", "--stats", name],
                           self.cwd)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertTrue(done.stderr.startswith(f"plot_recording: --stats {name}: {said}"),
                                done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertFalse(os.path.exists(self.path("none")))

    def test_responder_figure_only_for_the_session_protocol(self):
        counted = debug(TICKS, 0, "Counter: Value is 1\n")
        blink = [ENTRIES[0], debug(TICKS, 1, "LEDS: Red on.\n")]
        cases = [  # entries, the line on standard error
            (COLLECT_ENTRIES, "the nodes sent radio messages of type 20, 21, 33, not the session "
                              "protocol's IntMsg (4), so node 0 counts no responders"),
            (blink, "the recording shows no run of the session protocol (no IntMsg sent, no "
                    "session or count of node 0)"),
            (blink + [counted], None),
            (ENTRIES[:6], None),  # an IntMsg before any count
        ]
        for number, (entries, why) in enumerate(cases):
            with self.subTest(why=why, number=number):
                with open(self.path(f"{number}.jsonl"), "w") as f:
                    f.write(json.dumps(recording.header()) + "\n")
                    f.writelines(json.dumps(e) + "\n" for e in entries)
                out = f"figures{number}"
                done = run([*tool("plot_recording.py"), f"{number}.jsonl", "-o", out], self.cwd)
                said = f"plot_recording: no responders.png: {why}\n" if why else ""
                self.assertEqual((done.returncode, done.stderr), (0, said))
                self.assertEqual(sorted(os.listdir(self.path(out))),
                                 ["leds.png", "packets.png"] + ([] if why else ["responders.png"]))

    def test_what_the_figures_show(self):
        self.assertEqual(plot_recording.led_intervals(ENTRIES), {
            0: [("Green", 2 * TICKS + 50_000, None)],
            1: [("Red", TICKS // 2, 5 * TICKS // 2), ("Yellow", 3 * TICKS, None)],
        })
        self.assertEqual(plot_recording.packets_per_second(ENTRIES), [0, 1, 2])
        self.assertEqual(plot_recording.responder_steps(ENTRIES),
                         [(0, 0), (TICKS, 0), (2 * TICKS + 50_000, 1)])

    def test_bad_input_gives_one_line_and_status_2(self):
        header = json.dumps(recording.header())
        cases = [
            ("missing.jsonl", None, "missing.jsonl: No such file or directory"),
            ("empty.jsonl", "", "empty.jsonl: empty, not a recording"),
            ("notjson.jsonl", header + "\n{oops\n", "notjson.jsonl:2: not JSON"),
            ("header.jsonl", '{"kind": "debug"}\n', "header.jsonl:1: not a lirra recording header"),
            ("kind.jsonl", header + '\n{"kind": "bogus", "time": 0, "node": 0}\n',
             "kind.jsonl:2: unknown kind 'bogus'"),
            ("field.jsonl", header + '\n{"kind": "debug", "time": "soon", "node": 0, "text": ""}\n',
             'field.jsonl:2: "time" missing or not a number'),
            ("raw.jsonl", header + '\n{"kind": "radio", "time": 0, "node": 0, "msg": {}, '
                                   '"raw": "00ff"}\n', 'raw.jsonl:2: "raw" is not 44 bytes'),
        ]
        for name, text, message in cases:
            if text is not None:
                with open(self.path(name), "w") as f:
                    f.write(text)
            for command, prefix in [("plot_recording.py", "plot_recording"),
                                    ("lirra_pcap.py", "lirra_pcap")]:
                with self.subTest(file=name, tool=command):
                    extra = ["-o", self.cwd] if command == "plot_recording.py" else [self.path("o.pcap")]
                    done = run([*tool(command), self.path(name), *extra], self.cwd)
                    self.assertEqual(done.returncode, 2)
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                    self.assertTrue(done.stderr.startswith(f"{prefix}: "), done.stderr)
                    self.assertIn(message, done.stderr)

    def test_client_record_files_and_cut_recordings_are_read(self):
        # The client's record of the same events, and a recording whose
        # recorder was stopped in the middle of a line, give the same trace
        # as the recording they come from.
        sys.path.insert(0, os.path.join(TOOLS, "..", "client"))
        import lirra_client as lc

        codes = {"init": lc.AM_VANTRELINITEVENT, "debug": lc.AM_DEBUGMSGEVENT,
                 "radio": lc.AM_RADIOMSGSENTEVENT}
        events = [e for e in ENTRIES if e["kind"] != "command"]
        with open(self.path("client.jsonl"), "w") as f:
            for e in events:
                fields = ({"numMotes": e["numMotes"]} if e["kind"] == "init" else
                          {"debugMessage": e["text"]} if e["kind"] == "debug" else
                          {"message": lc.KesMsg.decode(bytes.fromhex(e["raw"]))})
                f.write(json.dumps(lc.Event(codes[e["kind"]], e["node"], e["time"],
                                            fields).to_json()) + "\n")
        with open(self.path("events.jsonl"), "w") as f:
            f.write(json.dumps(recording.header()) + "\n")
            f.writelines(json.dumps(e) + "\n" for e in events)
        with open(self.path("cut.jsonl"), "w") as f:
            f.write(json.dumps(recording.header()) + "\n")
            f.writelines(json.dumps(e) + "\n" for e in events)
            f.write('{"kind":"debug","ti')
        traces = {}
        for name in ("client", "events", "cut"):
            done = run([*tool("lirra_pcap.py"), f"{name}.jsonl", f"{name}.pcap"], self.cwd)
            self.assertEqual((done.returncode, done.stderr), (0, ""))
            with open(self.path(f"{name}.pcap"), "rb") as f:
                traces[name] = f.read()
        self.assertEqual(traces["client"], traces["events"])
        self.assertEqual(traces["cut"], traces["events"])
        self.assertEqual(len(traces["events"]), 24 + 3 * (16 + 48))
        converted = recording.read(self.path("client.jsonl"))[1]
        self.assertEqual([{k: v for k, v in e.items() if k != "msg"} for e in converted],
                         [{k: v for k, v in e.items() if k != "msg"} for e in events])
        radio = converted[5]
        self.assertEqual(radio["msg"], frontend.decode_msg(bytes.fromhex(radio["raw"])))
        done = run([*tool("plot_recording.py"), "client.jsonl", "-o", "figures"], self.cwd)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(sorted(os.listdir(self.path("figures"))),
                         ["leds.png", "packets.png", "responders.png"])

    def test_help(self):
        for command in ("plot_recording.py", "lirra_pcap.py"):
            with self.subTest(tool=command):
                done = run([*tool(command), "--help"], self.cwd)
                self.assertEqual(done.returncode, 0)
                self.assertIn("usage:", done.stdout)


if __name__ == "__main__":
    unittest.main()
