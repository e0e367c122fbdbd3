"""Boot scheduling: boot times, their lines, the boot window and the time limit."""

import signal
import unittest

from lirra_run import QUEUE_READY, LirraTestCase, boot_ticks, time_text


def time_lines(ticks):
    return [f"SIM: Time for mote {i} initialized to {t}.\n" for i, t in enumerate(ticks)]


def scheduling_lines(ticks, last_node):
    return [f"{last_node}: BOOT: Scheduling for boot at {time_text(t)}.\n" for t in ticks]


def booting_lines(ticks):
    """Boot lines in the order the nodes boot, each with its own node's prefix."""
    order = sorted(range(len(ticks)), key=lambda i: ticks[i])
    return [f"{i}: BOOT: Mote booting at time {time_text(ticks[i])}.\n" for i in order]


class BootTest(LirraTestCase):
    def check_scheduling(self, lines, ticks, last_node):
        """The boot times are all drawn, in node order, before the first boot event is queued."""
        drawn = [line for line in lines if line.startswith("SIM: Time for mote ")]
        scheduled = [line for line in lines if "BOOT: Scheduling" in line]
        self.assertEqual(drawn, time_lines(ticks))
        self.assertEqual(scheduled, scheduling_lines(ticks, last_node))
        if ticks:
            self.assertLess(lines.index(QUEUE_READY), lines.index(drawn[0]))
            self.assertLess(lines.index(drawn[-1]), lines.index(scheduled[0]))

    def test_five_nodes_boot_and_complete(self):
        ticks = boot_ticks(5)
        result = self.run_lirra(["-t=10", "5"], dbg="boot,sim")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        lines = result.stdout.splitlines(keepends=True)
        self.check_scheduling(lines, ticks, last_node=4)
        # Node lines without the simulator's own lines, which the front-end
        # threads may print at any moment.
        node_lines = [line for line in lines if not line.startswith("SIM: ")]
        booting = [line for line in node_lines if "BOOT: Mote booting" in line]
        self.assertEqual(booting, booting_lines(ticks))
        for line in booting:
            node = line.split(":")[0]
            following = node_lines[node_lines.index(line) + 1]
            self.assertEqual(following, f"{node}: LEDS: initialized.\n")
        self.assertEqual(lines[-1], "Simulation of 5 motes completed.\n")

    def test_boot_window(self):
        # A window of 0 or less takes the generator's value as it is; 600 s
        # does not fit in 32 bits of ticks, and node 8's value lies between
        # that window wrapped to 32 bits and the real one.
        cases = [("-b=0", 0), ("-b=-5", 0), ("-b=600", 600), ("-b=1", 1)]
        for option, window in cases:
            with self.subTest(option=option):
                ticks = boot_ticks(10, window)
                result = self.run_lirra([option, "-t=1", "10"], dbg="boot,sim")
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                lines = result.stdout.splitlines(keepends=True)
                self.check_scheduling(lines, ticks, last_node=9)
                self.assertEqual(lines[-1], "Simulation of 10 motes completed.\n")
                booting = [line for line in lines if "BOOT: Mote booting" in line]
                if window == 1:
                    self.assertEqual(booting, booting_lines(ticks))
                else:
                    # Every boot lies beyond the limit of 1 s: the run ends
                    # with the first one.
                    self.assertEqual(booting, booting_lines(ticks)[:1])

    def test_only_some_nodes_boot(self):
        ticks = boot_ticks(3, 1)
        result = self.run_lirra(["-s=3", "-b=1", "-t=2", "10"], dbg="boot,sim")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        lines = result.stdout.splitlines(keepends=True)
        self.check_scheduling(lines, ticks, last_node=9)
        self.assertEqual([line for line in lines if "BOOT: Mote booting" in line],
                         booting_lines(ticks))
        self.assertEqual(lines[-1], "Simulation of 10 motes completed.\n")

    def test_no_node_boots(self):
        # With nothing queued simulated time stays at 0 until SIGINT ends the
        # run; standard error says once what the run waits for.
        idle = ("SIM: Nothing is left to simulate at 0:0:0.00000000 and no front end is "
                "connected; waiting for a front end's command on port 10584.\n")
        running = self.start_lirra(["-s=0", "10"], dbg="boot,sim")
        running.wait_for_error(idle)
        running.send(signal.SIGINT)
        result = running.finish()
        self.assertEqual((result.returncode, result.stderr), (0, idle))
        lines = result.stdout.splitlines(keepends=True)
        self.check_scheduling(lines, [], last_node=9)
        self.assertEqual([line for line in lines if "BOOT" in line], [])
        self.assertEqual(lines[-1], "Exiting on SIGINT at 0:0:0.00000000.\n")


if __name__ == "__main__":
    unittest.main()
