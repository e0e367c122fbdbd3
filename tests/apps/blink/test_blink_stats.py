"""The LED on times of the statistics file against the LED lines of a run
of the blinking application, each line timed by the clock event it came
from."""

import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e"))

from lirra_run import LirraTestCase, boot_ticks  # noqa: E402
from stats_file import read_stats, seconds_to_ticks  # noqa: E402

LINE = re.compile(r"^(\d+): (?:CLOCK: event handled for mote \d+ at (\d+):(\d+):(\d+)\.(\d{8})"
                  r"|LEDS: (Red|Green|Yellow) (on|off)\.)", re.MULTILINE)


def led_on_ticks(stdout, end):
    """{(node, colour): ticks on}, from the LED lines, each at the time of
    its node's last clock event; an LED still on is on until `end`, the
    time of the run's last event."""
    now, since, total = {}, {}, {}
    for node, h, m, s, frac, colour, state in LINE.findall(stdout):
        if not colour:
            now[node] = ((int(h) * 60 + int(m)) * 60 + int(s)) * 4_000_000 + int(frac) // 25
            continue
        key = (int(node), colour.lower())
        if state == "on" and key not in since:
            since[key] = now[node]
        elif state == "off" and key in since:
            total[key] = total.get(key, 0) + now[node] - since.pop(key)
    for key, start in since.items():
        total[key] = total.get(key, 0) + end - start
    return total


class BlinkLedTimeTest(LirraTestCase):
    def test_led_on_time_is_what_the_led_lines_give(self):
        for seconds in (4, 9):
            with self.subTest(seconds=seconds):
                result = self.run_lirra(["-stats=s.csv", "-b=1", f"-t={seconds}", "3"],
                                        dbg="clock,led")
                self.assertEqual(result.returncode, 0, result.stderr)
                _, rows = read_stats(os.path.join(self.cwd, "s.csv"))
                # The run ends at its last event, at or just after the limit:
                # node 0's boot plus its time on.
                end = boot_ticks(3, 1)[0] + seconds_to_ticks(rows[0]["time_on_s"])
                self.assertGreaterEqual(end, seconds * 4_000_000)
                lines = led_on_ticks(result.stdout, end)
                for node, row in rows.items():
                    for colour in ("red", "green", "yellow"):
                        self.assertEqual(seconds_to_ticks(row[f"led_{colour}_s"]),
                                         lines.get((node, colour), 0), f"node {node} {colour}")
                self.assertTrue(all(lines.get((n, "red"), 0) > 0 for n in rows))


if __name__ == "__main__":
    unittest.main()
