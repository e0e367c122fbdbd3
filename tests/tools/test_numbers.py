"""The one reading of whole numbers that every tool shares: what it takes,
what it refuses, and the line a refusal gives."""

import argparse
import sys
import unittest

from toolrun import TOOLS

sys.path.insert(0, TOOLS)
import cli  # noqa: E402
import record  # noqa: E402
import sweep  # noqa: E402


class WholeNumberTest(unittest.TestCase):
    def test_spellings(self):
        # (text, value without hexadecimal, value with it); None: refused.
        cases = [
            ("0", 0, 0), ("7", 7, 7), ("+7", 7, 7), ("-7", -7, -7),
            ("007", 7, 7),  # leading zeros are decimal, not octal
            ("18446744073709551616", 2**64, 2**64),
            ("0x1F", None, 31), ("0XfF", None, 255), ("-0x10", None, -16), ("+0x10", None, 16),
            ("", None, None), ("+", None, None), ("0x", None, None), ("x10", None, None),
            (" 7", None, None), ("7 ", None, None), ("1_000", None, None),
            ("0o17", None, None), ("0b11", None, None), ("1e3", None, None),
            ("1.0", None, None), ("--7", None, None), ("7x", None, None),
            ("\u0663", None, None), ("\u00b2", None, None),  # digits outside ASCII
            ("0x1g", None, None),
        ]
        for text, decimal, hexadecimal in cases:
            with self.subTest(text=text):
                self.assertEqual(cli.whole(text), decimal)
                self.assertEqual(cli.whole(text, hexadecimal=True), hexadecimal)

    def test_bounds_and_lines(self):
        # (text, low, high, the value or the refusal's line)
        cases = [
            ("0", 0, 2, 0), ("2", 0, 2, 2),
            ("3", 0, 2, "node 3 is outside 0 to 2"),
            ("-1", 0, 2, "node -1 is outside 0 to 2"),
            ("x", 0, 2, "node 'x' is not a whole number"),
            ("1", 1, None, 1), (str(2**70), 1, None, 2**70),
            ("0", 1, None, "node 0 is less than 1"),
            ("-5", None, None, -5),
        ]
        for text, low, high, want in cases:
            with self.subTest(text=text, low=low, high=high):
                if isinstance(want, int):
                    self.assertEqual(cli.whole_number(text, "node", low, high), want)
                else:
                    with self.assertRaises(cli.BadValue) as caught:
                        cli.whole_number(text, "node", low, high)
                    self.assertEqual(str(caught.exception), want)
                    self.assertEqual(caught.exception.status, cli.BAD_USAGE)

    def test_option_type(self):
        parse = cli.whole_number_option(50, 10000)
        self.assertEqual(parse("640"), 640)
        for text, line in (("10", "10 is outside 50 to 10000"),
                           ("x", "'x' is not a whole number")):
            with self.subTest(text=text):
                with self.assertRaises(argparse.ArgumentTypeError) as caught:
                    parse(text)
                self.assertEqual(str(caught.exception), line)


class ToolNumbersTest(unittest.TestCase):
    """The tools' own number syntaxes built on it."""

    def test_session_line_numbers(self):
        command = record.parse_command("radio 2 0xffff 0x04 00", 3)
        self.assertEqual((command["node"], command["msg"]["addr"], command["msg"]["type"]),
                         (2, 0xFFFF, 4))
        for line, refusal in (("on 3", "node 3 is outside 0 to 2"),
                              ("on two", "node 'two' is not a whole number"),
                              ("adc 0 1 0x10000", "value 65536 is outside 0 to 65535"),
                              ("radio 0 1 0x100 00", "message type 256 is outside 0 to 255")):
            with self.subTest(line=line):
                with self.assertRaises(cli.BadValue) as caught:
                    record.parse_command(line, 3)
                self.assertEqual(str(caught.exception), refusal)

    def test_node_count(self):
        hint = "give the simulator's options and node count after --, e.g. -- -t=30 5"
        for args, want in ((["-t=30", "5"], 5), (["1000"], 1000), (["+5"], 5),
                           ([], hint), (["-t=30"], hint), (["5x"], hint), (["0x5"], hint),
                           (["\u00b2"], hint),
                           (["0"], "node count 0 is outside 1 to 1000"),
                           (["1001"], "node count 1001 is outside 1 to 1000")):
            with self.subTest(args=args):
                if isinstance(want, int):
                    self.assertEqual(record.node_count(args), want)
                else:
                    with self.assertRaises(cli.BadValue) as caught:
                        record.node_count(args)
                    self.assertEqual(str(caught.exception), want)

    def test_grid_lists(self):
        for text, want in (("1-3,7", [1, 2, 3, 7]), (" 2 - 4 , 9", [2, 3, 4, 9]),
                           ("5", [5]), ("3-3", [3]),
                           ("a", "--seeds: 'a' is not a number or a range like 1-5"),
                           ("1,,2", "--seeds: '' is not a number or a range like 1-5"),
                           ("-3", "--seeds: '-3' is not a number or a range like 1-5"),
                           ("1-", "--seeds: '1-' is not a number or a range like 1-5"),
                           ("1-2-3", "--seeds: '1-2-3' is not a number or a range like 1-5"),
                           ("0x5", "--seeds: '0x5' is not a number or a range like 1-5"),
                           ("5-2", "--seeds: the range 5-2 runs backwards"),
                           ("0-3", "--seeds: 0 is outside 1 to 10"),
                           ("9-11", "--seeds: 11 is outside 1 to 10")):
            with self.subTest(text=text):
                if isinstance(want, list):
                    self.assertEqual(sweep.number_list(text, 1, 10, "--seeds"), want)
                else:
                    with self.assertRaises(cli.BadValue) as caught:
                        sweep.number_list(text, 1, 10, "--seeds")
                    self.assertEqual(str(caught.exception), want)


if __name__ == "__main__":
    unittest.main()
