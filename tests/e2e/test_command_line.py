"""Usage, help and start-up errors: what is printed where, and the exit status."""

import os
import signal
import unittest

from lirra_run import (BIN, FAILED, HELP, MODES, TICKS_PER_SECOND, USAGE, LirraTestCase, boot_ticks,
                       time_text)


class StartupErrorTest(LirraTestCase):
    def test_refused_command_lines(self):
        usage = USAGE.format(prog=BIN)
        help_text = HELP.format(prog=BIN) + "\n"
        too_many = ("Lirra: I am compiled for maximum of 1000 nodes and you have specified "
                    "{} nodes.\nLirra: Exiting...\n")
        # (arguments, stdout, stderr). DBG is left unset, so every debug line
        # would show: these refusals come before anything is set up.
        cases = [
            ([], "", usage),
            (["-x", "5"], "", usage),
            (["-e:foo", "5"], "", usage),
            (["-ef:foo", "5"], "", usage),
            (["0"], "", usage),
            (["-3"], "", usage),
            (["five"], "", usage),
            (["-gui"], "", usage),
            (["5", "-gui"], "", usage),
            (["-h"], MODES, help_text),
            (["--help"], MODES, help_text),
            (["-h", "5"], MODES, help_text),
            (["-t=5", "--help", "-x", "5"], MODES, help_text),
            (["-l=0", "5"], "", "SIM: Invalid rate constant: 0.\n"),
            (["-l=-1", "5"], "", "SIM: Invalid rate constant: -1.\n"),
            (["-l=abc", "5"], "", "SIM: Invalid rate constant: abc.\n"),
            (["-l=0", "-x", "0"], "", "SIM: Invalid rate constant: 0.\n"),
            (["-x", "-l=0", "5"], "", usage),
            (["-l=inf", "5"], "", "SIM: Invalid rate constant: inf.\n"),
            (["-l=1e400", "5"], "", "SIM: Invalid rate constant: 1e400.\n"),
            (["-l=nan", "5"], "", "SIM: Invalid rate constant: nan.\n"),
            # A number is one in full: read as far as it went, these ran for
            # ever, for a second, with raw boot times, with no node booted or
            # with one node.
            (["-t=abc", "5"], "", "SIM: Invalid time limit: abc.\n"),
            (["-t=1e3", "5"], "", "SIM: Invalid time limit: 1e3.\n"),
            (["-t=", "5"], "", "SIM: Invalid time limit: .\n"),
            (["-t=20s", "-x", "5"], "", "SIM: Invalid time limit: 20s.\n"),
            (["-b=0.5", "5"], "", "SIM: Invalid boot interval: 0.5.\n"),
            (["-s=all", "5"], "", "SIM: Invalid number of nodes to boot: all.\n"),
            (["-l=1,5", "5"], "", "SIM: Invalid rate constant: 1,5.\n"),
            (["1e3"], "", usage),
            (["5x"], "", usage),
            (["1001"], "", too_many.format(1001)),
            (["-r=bogus", "1001"], "", too_many.format(1001)),
            # Counts beyond 32 bits are refused with the value as written.
            (["4294967297"], "", too_many.format(4294967297)),
            (["99999999999"], "", too_many.format(99999999999)),
        ]
        for args, stdout, stderr in cases:
            with self.subTest(args=args):
                result = self.run_lirra(args, dbg=None)
                self.assertEqual(result, (FAILED, stdout, stderr))

    def test_numbers_in_every_accepted_form(self):
        # Which nodes boot shows how -t= and -s= were read: nodes 3 and 0
        # boot at 1.01 s and 1.55 s, node 1 at 7.45 s.
        ticks = boot_ticks(5)
        cases = [
            (["-t=2", "5"], 2, 5),
            (["-t=+2", "5"], 2, 5),
            (["-t=1.2", "5"], 1.2, 5),
            (["-t=2.", "-b=+10", "-s=-1", "-l=1e3", "5"], 2, 5),
            (["-t=5", "-s=0002", "5"], 5, 2),
        ]
        for args, limit, started in cases:
            with self.subTest(args=args):
                result = self.run_lirra(args, dbg="boot")
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                booted = sorted(int(line.split(":")[0]) for line in result.stdout.splitlines()
                                if "BOOT: Mote booting" in line)
                self.assertEqual(booted, sorted(i for i in range(started)
                                                if ticks[i] < limit * TICKS_PER_SECOND))
                self.assertTrue(result.stdout.endswith("Simulation of 5 motes completed.\n"))

    def test_eeprom_file_under_the_helps_name(self):
        # -e=, as the help names it, and -ef= back the nodes with the file:
        # one region of 524288 bytes per node and the byte that sets its end.
        for option in ["-e=", "-ef="]:
            with self.subTest(option=option):
                path = os.path.join(self.cwd, f"nodes{option.strip('-=')}.eeprom")
                result = self.run_lirra([option + path, "-t=1", "2"])
                self.assertEqual(result, (0, "Simulation of 2 motes completed.\n", ""))
                self.assertEqual(os.path.getsize(path), 2 * 524288 + 1)

    def test_version(self):
        # The version the build wrote beside the executable, which the
        # installed tools print too.
        with open(os.path.join(os.path.dirname(BIN), "generated", "version")) as f:
            line = f"lirra {f.read()}"
        self.assertRegex(line, r"^lirra \d+\.\d+\.\d+( \(git [0-9a-f]{12}(-dirty)?\))?\n$")
        for args in (["--version"], ["--version", "5"], ["-gui", "--version", "-x", "5"]):
            with self.subTest(args=args):
                self.assertEqual(self.run_lirra(args, dbg=None), (0, line, ""))
        # Like -h, it is an option: in the node count's place it is a bad count.
        self.assertEqual(self.run_lirra(["5", "--version"]), (FAILED, "", USAGE.format(prog=BIN)))

    def test_paced_runs_at_extreme_rates_complete(self):
        # A rate so high that the allowed simulated time overflows any
        # integer: never ahead, so never asleep.
        for rate in ["1e300", "1.7e308"]:
            with self.subTest(rate=rate):
                self.assertEqual(self.run_lirra([f"-l={rate}", "-t=2", "3"]),
                                 (0, "Simulation of 3 motes completed.\n", ""))

    def test_unknown_model_names(self):
        # Model names are checked after the node count, once the front-end
        # sockets are open; an empty DBG keeps standard output quiet.
        cases = [
            (["-r=bogus", "5"], "SIM: Don't recognize RFM model type bogus.\n"),
            (["-r=Simple", "5"], "SIM: Don't recognize RFM model type Simple.\n"),
            (["-a=bogus", "5"], "SIM: Bad ADC model name: bogus\n"),
            (["-a=Random", "5"], "SIM: Bad ADC model name: Random\n"),
            (["-a=bogus", "-r=bogus", "5"], "SIM: Don't recognize RFM model type bogus.\n"),
        ]
        for args, stderr in cases:
            with self.subTest(args=args):
                self.assertEqual(self.run_lirra(args), (FAILED, "", stderr))

    def test_thousand_nodes_accepted(self):
        ticks = boot_ticks(1000)
        running = self.start_lirra(["1000"], dbg="boot,sim")
        running.wait_for_line(f"999: BOOT: Scheduling for boot at {time_text(ticks[999])}.\n")
        running.send(signal.SIGINT)
        result = running.finish()
        self.assertEndsWithSigint(result)
        self.assertEqual(result.stderr, "")
        lines = result.stdout.splitlines(keepends=True)
        self.assertEqual([line for line in lines if line.startswith("SIM: Time for mote ")],
                         [f"SIM: Time for mote {i} initialized to {t}.\n"
                          for i, t in enumerate(ticks)])
        self.assertEqual([line for line in lines if "BOOT: Scheduling" in line],
                         [f"999: BOOT: Scheduling for boot at {time_text(t)}.\n" for t in ticks])


if __name__ == "__main__":
    unittest.main()
