"""The collection protocol as a user runs it: readings reach node 0 over the
tree, hop by hop, with the lines and counters it prints; the tree repairs
around a relay turned off; the converter's readings are the front end's
values; the counters come at the end of a run and on SIGINT."""

import os
import re
import signal
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e"))

import frontend  # noqa: E402
from frontend import lirra_client  # noqa: E402
from lirra_run import LirraTestCase  # noqa: E402
from stats_file import read_stats  # noqa: E402

SECOND = lirra_client.TICKS_PER_SECOND
LINE_OF_THREE = os.path.join(HERE, "..", "..", "..", "tools", "examples", "line_of_three.nss")
DELIVERED = re.compile(r"^0: COLLECT: Delivered reading (\d+) from node (\d+): (\d+) hops, "
                       r"latency (\d+)\.(\d{3}) s\.$", re.MULTILINE)
COUNTERS = re.compile(r"^(\d+): COLLECT: Counters: generated (\d+), forwarded (\d+), "
                      r"delivered (\d+), dropped (\d+)\.$", re.MULTILINE)


def deliveries(stdout):
    """(origin, seqno, hops, latency in ms) of every delivered line."""
    return [(int(o), int(s), int(h), int(sec) * 1000 + int(ms))
            for s, o, h, sec, ms in DELIVERED.findall(stdout)]


def counters(stdout):
    """Node: (generated, forwarded, delivered, dropped)."""
    return {int(n): tuple(map(int, rest)) for n, *rest in COUNTERS.findall(stdout)}


def grid(side, error):
    """A side x side grid, each node linked to its four neighbours."""
    lines = []
    for r in range(side):
        for c in range(side):
            for dr, dc in ((0, 1), (1, 0), (0, -1), (-1, 0)):
                if 0 <= r + dr < side and 0 <= c + dc < side:
                    lines.append(f"{r * side + c}:{(r + dr) * side + c + dc} {error}\n")
    return "".join(lines)


class CollectTest(LirraTestCase):
    def write(self, name, text):
        with open(os.path.join(self.cwd, name), "w") as f:
            f.write(text)
        return name

    def check_accounts(self, stdout, nodes):
        """What node 0 printed agrees with the counters, once per reading."""
        got = deliveries(stdout)
        self.assertEqual(len(set((o, s) for o, s, _, _ in got)), len(got), "a duplicate")
        c = counters(stdout)
        self.assertEqual(sorted(c), nodes)
        self.assertEqual(c[0][2], len(got))
        self.assertEqual(c[0][0], 0)  # node 0 takes no readings
        return got, c

    def test_line_of_three_delivers_both_nodes_the_far_one_through_the_middle(self):
        result = self.run_lirra([f"-rf={LINE_OF_THREE}", "-t=60", "3"], dbg="usr1,led")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith(
            "COLLECT: Counters: generated %d, forwarded %d, delivered %d, dropped %d.\n"
            "Simulation of 3 motes completed.\n" % counters(result.stdout)[2]))
        got, c = self.check_accounts(result.stdout, [0, 1, 2])
        for origin, hops in [(1, 1), (2, 2)]:
            with self.subTest(origin=origin):
                mine = [(s, h) for o, s, h, _ in got if o == origin]
                # Every reading taken, in order, apart from one still on its way.
                self.assertGreaterEqual(len(mine), 8)
                self.assertEqual([s for s, _ in mine], list(range(len(mine))))
                self.assertGreaterEqual(len(mine), c[origin][0] - 1)
                self.assertEqual({h for _, h in mine}, {hops})
        self.assertEqual(c[1][1], sum(1 for o, *_ in got if o == 2))  # the relay's work
        # Latency: one packet per hop, tens of milliseconds each.
        for origin, _, hops, latency in got[2:]:
            self.assertLess(latency, 500 * hops, (origin, latency))
        # The hop counts on the LEDs: node 1 shows 1 (red), node 2 shows 2
        # (green); both passed through 7 (no route) first; node 0 stays dark.
        leds = re.findall(r"^(\d): LEDS: (\w+ \w+)\.$", result.stdout, re.MULTILINE)
        self.assertEqual([l for n, l in leds if n == "0"], [])
        on = {n: set() for n in "12"}
        for n, l in leds:
            if n in on:
                colour, state = l.split()
                (on[n].add if state == "on" else on[n].discard)(colour)
        self.assertEqual(on, {"1": {"Red"}, "2": {"Green"}})

    def test_lossy_grid_delivers_most_readings(self):
        name = self.write("grid.nss", grid(5, 0.0002))
        result = self.run_lirra([f"-rf={name}", "-t=120", "25"], dbg="usr1", timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        got, c = self.check_accounts(result.stdout, list(range(25)))
        generated = sum(g for g, *_ in c.values())
        self.assertGreaterEqual(generated, 24 * 20)
        self.assertGreaterEqual(len(got), 0.9 * generated, c)
        self.assertEqual({o for o, *_ in got}, set(range(1, 25)))
        # No reading takes fewer hops than the grid's distance to node 0.
        for origin, seqno, hops, _ in got:
            self.assertGreaterEqual(hops, origin // 5 + origin % 5, (origin, seqno))

    def test_statistics_columns_are_the_counters_and_deliveries_printed(self):
        name = self.write("grid.nss", grid(4, 0.0005))
        result = self.run_lirra(["-stats=s.csv", f"-rf={name}", "-t=90", "16"], dbg="usr1",
                                timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        got, c = self.check_accounts(result.stdout, list(range(16)))
        header, rows = read_stats(os.path.join(self.cwd, "s.csv"))
        self.assertEqual(header[-6:], ["delivered", "dropped", "forwarded", "generated",
                                       "hops_mean", "latency_mean_ms"])
        for node, row in rows.items():
            with self.subTest(node=node):
                generated, forwarded, _, dropped = c[node]
                self.assertEqual((int(row["generated"]), int(row["forwarded"]),
                                  int(row["dropped"])), (generated, forwarded, dropped))
                # Credited by node 0 to the node each reading came from.
                mine = [(h, ms) for o, _, h, ms in got if o == node]
                self.assertEqual(int(row["delivered"]), len(mine))
                if not mine:
                    self.assertEqual((row["hops_mean"], row["latency_mean_ms"]), ("", ""))
                    continue
                self.assertAlmostEqual(float(row["hops_mean"]),
                                       sum(h for h, _ in mine) / len(mine), places=5)
                self.assertAlmostEqual(float(row["latency_mean_ms"]),
                                       sum(ms for _, ms in mine) / len(mine), places=5)
        self.assertEqual(rows[0]["delivered"], "0")
        self.assertGreater(sum(int(r["forwarded"]) for r in rows.values()), 0)

    def test_tree_repairs_around_a_relay_turned_off(self):
        # 0 1 2
        # 3 4 5     node 2 reaches node 0 through 1 (2 hops); with 1 off,
        # 6 7 8     through 5, 4 and 3 (4 hops).
        name = self.write("grid.nss", grid(3, 0.0))
        running = self.start_lirra(["-gui", f"-rf={name}", "-t=150", "9"], dbg="usr1,sim,route")
        with frontend.client(events=False) as commands:
            commands.turn_off(1, 60 * SECOND)
            # With -gui every event waits for a front end: this one stays
            # connected to the end, answering them all.
            with frontend.client(commands=False, max_events=1_000_000) as watcher:
                self.assertEqual(watcher.next_event().type, lirra_client.AM_VANTRELINITEVENT)
                running.wait_for_line("SIM: Turning off mote 1\n")
                result = running.finish()
        self.assertEqual(result.returncode, 0, result.stderr)
        before, _, after = result.stdout.partition("SIM: Turning off mote 1\n")
        # Once the tree has settled (a first reading may go a longer way,
        # taken before node 2 heard node 1), through node 1.
        early = [h for o, _, h, _ in deliveries(before) if o == 2]
        self.assertEqual(early[-5:], [2] * 5, early)
        late = [(s, h) for o, s, h, _ in deliveries(after) if o == 2]
        self.assertGreaterEqual(len([s for s, h in late if h == 4]), 5, late)
        self.assertEqual(late[-1][1], 4)
        # Node 2 gave node 1 up for its missing acknowledgements, well before
        # the neighbour timeout would have dropped it.
        own = [line for line in after.splitlines() if line.startswith("2: COLLECT: ")]
        self.assertEqual(own[0], "2: COLLECT: Parent 1 is not answering.")
        self.assertIn("2: COLLECT: Parent 5, 4 hops.", own)
        # Node 1 was off at the end: it has no counters line.
        got, c = self.check_accounts(result.stdout, [0, 2, 3, 4, 5, 6, 7, 8])
        self.assertGreater(c[5][1], 0)

    def test_readings_are_the_values_the_front_end_set(self):
        running = self.start_lirra(["-gui", f"-rf={LINE_OF_THREE}", "3"], dbg="adc")
        with frontend.client() as front_end:
            self.assertEqual(front_end.next_event().type, lirra_client.AM_VANTRELINITEVENT)
            front_end.set_adc(2, 1, 777)
            seen = []
            while sum(1 for mote, _, _ in seen if mote == 2) < 3:
                event = front_end.next_event()
                if event.type == lirra_client.AM_ADCDATAREADYEVENT:
                    seen.append((event.mote, event.fields["port"], event.fields["data"]))
        # Set before any node booted: every reading of node 2 is the value,
        # node 1's are the model's own, and node 0 takes none.
        self.assertEqual({e for e in seen if e[0] == 2}, {(2, 1, 777)})
        self.assertEqual({mote for mote, _, _ in seen}, {1, 2})
        result = self.end(running)
        self.assertIn("2: ADC: Data ready on port 1: 777.\n", result.stdout)

    def test_sigint_ends_the_run_with_every_nodes_counters(self):
        running = self.start_lirra([f"-rf={LINE_OF_THREE}", "3"], dbg="usr1")
        frontend.wait_for_output(running, r"^0: COLLECT: Delivered reading 3 from node 2")
        running.send(signal.SIGINT)
        result = running.finish()
        self.assertEqual(result.returncode, 0, result.stderr)
        tail = result.stdout.splitlines()[-4:]
        self.assertEqual([COUNTERS.match(line).group(1) for line in tail[:3]], ["0", "1", "2"])
        self.assertRegex(tail[3], r"^Exiting on SIGINT at ")
        self.assertGreaterEqual(counters(result.stdout)[0][2], 4)


if __name__ == "__main__":
    unittest.main()
