"""Debug categories from DBG: warnings for unknown names, and quiet runs."""

import unittest

from lirra_run import BIN, FAILED, HELP, MODES, USAGE, LirraTestCase

WARNING = 'Warning: Unknown debug option: "{}"\n'


class DebugCategoriesTest(LirraTestCase):
    def test_unknown_names_warn_before_option_errors(self):
        usage = USAGE.format(prog=BIN)
        # (DBG, arguments, stdout, stderr)
        cases = [
            ("Boot", ["-x", "5"], "", WARNING.format("Boot") + usage),
            ("boo,,-Boot,led", ["-l=0", "5"], "",
             WARNING.format("boo") + WARNING.format("Boot") + "SIM: Invalid rate constant: 0.\n"),
            ("Boot", ["-h", "5"], MODES, WARNING.format("Boot") + HELP.format(prog=BIN) + "\n"),
            # A lone -h is answered before DBG is read.
            ("Boot", ["-h"], MODES, HELP.format(prog=BIN) + "\n"),
        ]
        for dbg, args, stdout, stderr in cases:
            with self.subTest(dbg=dbg, args=args):
                self.assertEqual(self.run_lirra(args, dbg=dbg), (FAILED, stdout, stderr))

    def test_no_active_category_prints_only_the_completion(self):
        for dbg, stderr in [("", ""), ("Boot", WARNING.format("Boot")), ("-boot", "")]:
            with self.subTest(dbg=dbg):
                result = self.run_lirra(["-b=1", "-t=2", "5"], dbg=dbg)
                self.assertEqual(result, (0, "Simulation of 5 motes completed.\n", stderr))


if __name__ == "__main__":
    unittest.main()
