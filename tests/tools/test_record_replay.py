"""Recording a live run through the front end, its packet trace, and an exact
replay of an interactive session."""

import json
import os
import select
import shutil
import signal
import subprocess
import sys
import time
import unittest

from toolrun import (BIN, BLINK, NETNS, TICKS_PER_SECOND, TOOLS, ToolTestCase, environment, run,
                     tool)

sys.path.insert(0, TOOLS)
import recording  # noqa: E402
import sweep  # noqa: E402

DISSECTOR = os.path.join(TOOLS, "wireshark", "lirra.lua")
COMPLETED = "Simulation of {} motes completed.\n"
# Node 1 goes off and on, the link from 0 to 1 breaks, and node 2 is handed
# session 4 as if node 0 had broadcast it.
SESSION = """\
at 3 off 1
at 4 on 1          # boots again at once
at 4 link 0 1 1.0  # every bit from 0 to 1 inverted, from node 1's boot on
at 6 radio 2 0xffff 4 04000000
"""


def front_end_present():
    """Whether the simulator opens the front-end ports (in a namespace of its
    own, so another simulator's ports never hold it up)."""
    if not BIN:
        return False
    done = run([*NETNS, BIN, "-t=1", "1"], os.getcwd(), environment(DBG="sim"))
    return sweep.SOCKET_LINE in done.stdout


@unittest.skipUnless(front_end_present(), "this simulator build opens no front-end ports")
class RecordReplayTest(ToolTestCase):
    def record(self, args, dbg, script=None, typed=None, errors="", lirra=BIN, **env):
        """Records a run; commands come from a session file or are typed."""
        cmd = [*tool("record.py"), "-o", self.path("run.jsonl"), "--stdout", self.path("run.out"),
               "--pcap", self.path("run.pcap"), "--lirra", lirra]
        if script is not None:
            with open(self.path("session.txt"), "w") as f:
                f.write(script)
            cmd += ["--script", self.path("session.txt")]
        extra = {}
        if typed is not None:
            cmd += ["--script", "-"]
            extra["input"] = typed
        done = run([*cmd, "--", *args], self.cwd, environment(DBG=dbg, **env), **extra)
        self.assertEqual((done.returncode, done.stderr), (0, errors))
        with open(self.path("run.out")) as f:
            out = f.read()
        return recording.read(self.path("run.jsonl")), out

    def test_recorded_events_tell_what_the_debug_output_says(self):
        (head, entries), out = self.record(["-b=2", "-t=4", "4"], "boot,led", LIRRA_SEED="9")
        self.assertEqual((head["args"], head["dbg"], head["seed"]), (["-b=2", "-t=4", "4"],
                                                                    "boot,led", "9"))
        self.assertEqual(entries[0], {"kind": "init", "time": 0, "node": 0xFFFF, "numMotes": 4})
        # Every node line of standard output is one debug event, in order;
        # simulator lines never reach a front end.
        lines = out.splitlines(keepends=True)
        self.assertEqual(lines[-1], COMPLETED.format(4))
        expected = [line for line in lines[:-1] if not line.startswith("SIM: ")]
        told = [f"{e['node']}: {e['text']}" for e in entries if e["kind"] == "debug"]
        self.assertEqual(told, expected)
        self.assertGreater(len(told), 4 * 4)  # boot and LED lines of every node
        booted = [e["time"] for e in entries
                  if e["kind"] == "debug" and "Mote booting" in e["text"]]
        self.assertEqual(len(booted), 4)
        self.assertTrue(all(0 <= t < 2 * TICKS_PER_SECOND for t in booted), booted)

    @unittest.skipUnless(shutil.which("tshark"), "tshark is not installed (tools/setup)")
    def test_pcap_of_a_live_run_shows_the_injected_message(self):
        self.record(["-b=1", "-t=3", "3"], "led", script="at 2 radio 1 0xffff 4 07000200\n")
        shark = subprocess.run(
            ["tshark", "-X", f"lua_script:{DISSECTOR}", "-r", self.path("run.pcap"), "-Y",
             "lirra.kind == 7", "-T", "fields", *[a for name in (
                 "frame.time_epoch", "lirra.node", "lirra.addr", "lirra.type", "lirra.group",
                 "lirra.length", "lirra.intmsg.val", "lirra.intmsg.src") for a in ("-e", name)]],
            capture_output=True, text=True, timeout=120, env={**os.environ, "HOME": self.cwd})
        self.assertEqual(shark.returncode, 0, shark.stderr)
        self.assertEqual(shark.stdout, "2.000000000\t1\t0xffff\t4\t0x7d\t4\t7\t2\n")

    def test_another_application_is_replayed_with_its_own_executable(self):
        if not BLINK:
            self.fail("LIRRA_BLINK_BIN must name lirra-blink")
        blink = self.path("blink")
        shutil.copy(BLINK, blink)
        (head, entries), out = self.record(["-b=1", "-t=3", "2"], "led", lirra=blink)
        self.assertEqual(head["lirra"], blink)
        self.assertGreater(sum(e["kind"] == "debug" for e in entries), 4)
        # No --lirra: the recording's executable, not $LIRRA_BIN's lirra.
        replay = [*tool("replay.py"), "run.jsonl", "--stdout", "replay.out"]
        done = run(replay, self.cwd, environment(LIRRA_BIN=BIN))
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        with open(self.path("replay.out")) as f:
            self.assertEqual(f.read(), out)
        # Gone, it is replaced by the usual one, and said; the events differ.
        os.unlink(blink)
        done = run(replay, self.cwd, environment(LIRRA_BIN=BIN))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.splitlines()[0], f"replay: the recording's simulator {blink} "
                                                      f"is not there; replaying with {BIN}")
        self.assertRegex(done.stderr.splitlines()[1], r"^replay: event \d+ differs: ")

    def replay_matches(self, out):
        # LIRRA_SEED and DBG come from the recording, not from here.
        done = run([*tool("replay.py"), "run.jsonl", "--stdout", "replay.out", "--lirra", BIN],
                   self.cwd, environment(DBG="led"))
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        with open(self.path("replay.out")) as f:
            self.assertEqual(f.read().splitlines(), out.splitlines())

    def test_replay_repeats_the_session_line_for_line(self):
        dbg = "boot,led,am,temp"
        (_, entries), out = self.record(["-b=2", "-t=9", "3"], dbg, script=SESSION, LIRRA_SEED="5")
        commands = [e for e in entries if e["kind"] == "command"]
        # Queued commands go out at the start, stamped with their times; the
        # link change at the first event from 4 s on, node 1's boot.
        self.assertEqual([(c["command"], c["node"]) for c in commands],
                         [("off", 1), ("on", 1), ("radio", 2), ("link", 0)])
        self.assertEqual([c["time"] for c in commands],
                         [t * TICKS_PER_SECOND for t in (3, 4, 6, 4)])
        link = entries.index(commands[3])
        self.assertEqual(entries[link - 1]["node"], 1)
        self.assertIn("1: LEDS: initialized.\n", out)
        # Node 2, handed session 4, leads it: the others answer through it.
        self.assertRegex(out, r"\n2: Response from \d, relay for \d\n")
        self.replay_matches(out)

    def test_typed_session_replays_and_a_changed_recording_is_caught(self):
        # Typed commands without a time land wherever the run has got to
        # when they are read; the replay puts them at the same events.
        typed = "off 2\nat 1.5 on 2\nlink 1 0 0.5\n"
        (_, entries), out = self.record(["-l=2", "-b=1", "-t=3", "3"], "boot,led", typed=typed)
        self.assertEqual([e["command"] for e in entries if e["kind"] == "command"],
                         ["off", "on", "link"])
        self.replay_matches(out)

        # A recording that does not match the run is caught at the first
        # event that differs.
        with open(self.path("run.jsonl")) as f:
            lines = f.readlines()
        last = max(i for i, line in enumerate(lines) if '"kind":"debug"' in line)
        entry = json.loads(lines[last])
        entry["text"] = "LEDS: Red on.\n" if entry["text"] != "LEDS: Red on.\n" else "x\n"
        lines[last] = json.dumps(entry) + "\n"
        number = sum('"kind":"command"' not in line for line in lines[1:last + 1])
        with open(self.path("changed.jsonl"), "w") as f:
            f.writelines(lines)
        changed = run([*tool("replay.py"), "changed.jsonl", "--stdout", "changed.out",
                       "--lirra", BIN], self.cwd)
        self.assertEqual(changed.returncode, 1)
        self.assertEqual(changed.stderr.count("\n"), 1, changed.stderr)
        self.assertRegex(changed.stderr, rf"^replay: event {number} differs: the recording has "
                                         r"debug of node \d+ at tick \d+ ")

    def test_queued_commands_act_at_their_time_whatever_comes_before(self):
        # The link change waits for the first event from 2 s on; the off and
        # on of node 4 behind it in the file act exactly at 3 and 5 s. The
        # run ends at 8 s, before the last line could act.
        script = "at 2 link 0 1 1.0\nat 3 off 4\nat 5 on 4\nat 8 off 0  # too late\n"
        (head, entries), _ = self.record(
            ["-b=1", "-t=8", "5"], "led", script=script,
            errors=f"record: {self.path('session.txt')}:4: not carried out: at 8 off 0 (the run "
                   f"ends at 8 s, before it could act)\n")
        commands = {c["command"]: c["time"] for c in entries if c["kind"] == "command"}
        self.assertEqual(sorted(commands), ["link", "off", "on"])
        self.assertEqual((commands["off"], commands["on"]),
                         (3 * TICKS_PER_SECOND, 5 * TICKS_PER_SECOND))
        self.assertGreaterEqual(commands["link"], 2 * TICKS_PER_SECOND)
        # Node 4 booted within the first second, and again at 5 s exactly.
        node_4 = {e["time"] for e in entries if e["kind"] == "debug" and e["node"] == 4}
        self.assertEqual({t for t in node_4 if t > TICKS_PER_SECOND}, {5 * TICKS_PER_SECOND})
        _, _, end = recording.read_all(self.path("run.jsonl"))
        self.assertEqual(end, {"kind": "end", "time": entries[-1]["time"], "node": 0xFFFF,
                               "events": sum(e["kind"] != "command" for e in entries)})

    def test_typed_commands_not_carried_out_are_named_at_once(self):
        # Standard input stays open to the end. With led only, the events are
        # the LED lines at each node's boot, all within the first second of
        # a run of 4 (2 s of wall-clock time).
        proc = subprocess.Popen([*tool("record.py"), "-o", "run.jsonl", "--script", "-",
                                 "--lirra", BIN, "--", "-l=2", "-b=1", "-t=4", "3"],
                                cwd=self.cwd, env=environment(DBG="led"), stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.addCleanup(proc.stdin.close)

        def type_in(text):
            proc.stdin.write(text)
            proc.stdin.flush()

        def told():
            self.assertTrue(select.select([proc.stderr], [], [], 60)[0], "nothing said")
            return proc.stderr.readline()

        # Past the end: said while the run goes on.
        type_in("at 9 on 2\nat 2 adc 0 1 5\n")
        self.assertEqual(told(), "record: standard input:1: not carried out: at 9 on 2 (the "
                                 "run ends at 4 s, before it could act)\n")
        self.assertIsNone(proc.poll())

        def last_event_in():
            try:
                with open(self.path("run.jsonl")) as f:
                    return len(f.readlines()) == 1 + 1 + 3 * 3  # header, start-up, LEDs
            except FileNotFoundError:
                return False

        deadline = time.monotonic() + 60
        while not last_event_in() and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(last_event_in())
        # Typed after the last event: no event comes to carry it out.
        type_in("off 1\n")
        self.assertEqual(proc.wait(timeout=60), 0)
        self.assertEqual(proc.stderr.read(),
                         "record: standard input:2: not carried out: at 2 adc 0 1 5 (the run "
                         "ended first)\n"
                         "record: standard input:3: not carried out: off 1 (the run ended "
                         "first)\n")
        _, entries, end = recording.read_all(self.path("run.jsonl"))
        self.assertEqual([e for e in entries if e["kind"] == "command"], [])
        self.assertEqual(end["events"], 10)

    def test_a_run_that_fails_to_start_leaves_the_files_as_they_were(self):
        names = ("run.jsonl", "run.pcap", "run.out")
        for name in names:
            with open(self.path(name), "w") as f:
                f.write(f"the earlier {name}\n")
        cases = [({"LIRRA_SEED": "abc"}, BIN, ["3"], "SIM: Invalid LIRRA_SEED value: abc."),
                 ({}, BIN, ["-r=bogus", "3"], "SIM: Don't recognize RFM model type bogus."),
                 ({}, shutil.which("false"), ["3"], "the simulator failed: status 1")]
        for env, binary, args, why in cases:
            with self.subTest(args=args, env=env, lirra=binary):
                done = run([*tool("record.py"), "-o", "run.jsonl", "--pcap", "run.pcap",
                            "--stdout", "run.out", "--lirra", binary, "--", *args], self.cwd,
                           environment(DBG="led", **env))
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn(why, done.stderr)
                self.assertEqual(sorted(os.listdir(self.cwd)), sorted(names))
                for name in names:
                    with open(self.path(name)) as f:
                        self.assertEqual(f.read(), f"the earlier {name}\n")

    def test_interrupted_recording_replays_up_to_its_last_event(self):
        # Paced at ten times real time, stopped once more than ten entries
        # are in, past the header.
        cmd = [*tool("record.py"), "-o", "cut.jsonl", "--lirra", BIN, "--",
               "-l=10", "-b=1", "-t=30", "3"]
        proc = subprocess.Popen(cmd, cwd=self.cwd, env=environment(DBG="led,temp"),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)
        try:
            deadline = time.monotonic() + 60
            while True:
                try:
                    with open(self.path("cut.jsonl")) as f:
                        if len(f.readlines()) > 11:
                            break
                except FileNotFoundError:
                    pass
                self.assertIsNone(proc.poll(), "the recording ended by itself")
                self.assertLess(time.monotonic(), deadline, "the recording did not fill")
                time.sleep(0.02)
            proc.send_signal(signal.SIGTERM)
            _, err = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
        self.assertEqual((proc.returncode, err), (143, ""))
        _, entries, end = recording.read_all(self.path("cut.jsonl"))
        self.assertIsNone(end)
        self.assertGreater(len(entries), 10)
        events = [e for e in entries if e["kind"] != "command"]

        done = run([*tool("replay.py"), "cut.jsonl", "--lirra", BIN], self.cwd)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr,
                         f"replay: the recording ends early (it has no end line): replayed up "
                         f"to its last event, {len(events)} events to tick "
                         f"{events[-1]['time']} ({events[-1]['time'] / TICKS_PER_SECOND:.6f} "
                         f"s), all as recorded\n")

        # An event changed before the cut is still a difference.
        with open(self.path("cut.jsonl")) as f:
            lines = f.readlines()
        entry = json.loads(lines[-3])
        entry["time"] += 1
        lines[-3] = json.dumps(entry) + "\n"
        with open(self.path("changed.jsonl"), "w") as f:
            f.writelines(lines)
        changed = run([*tool("replay.py"), "changed.jsonl", "--lirra", BIN], self.cwd)
        self.assertEqual(changed.returncode, 1, changed.stderr)
        self.assertRegex(changed.stderr, r"^replay: event \d+ differs: ")


if __name__ == "__main__":
    unittest.main()
