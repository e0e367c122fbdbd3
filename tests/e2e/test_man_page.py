"""The manual page (docs/lirra.1) against what the simulator says of itself:
the options of --help and its list of debug categories, both ways round."""

import os
import re
import unittest

from lirra_run import LirraTestCase

MAN_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "lirra.1")

# Where the manual and the help are meant to differ, and why.
HELP_NAMES_IN_MAN = {}
ONLY_IN_MAN = {
    # Not in the help, whose text is fixed.
    "--version",
    # The EEPROM option's other name, beside the help's -e=.
    "-ef",
}


def man_sections():
    """The manual's sections: name -> list of source lines."""
    sections, name = {}, None
    with open(MAN_PAGE, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith(".SH "):
                name = line[4:].strip().strip('"')
                sections[name] = []
            elif name is not None:
                sections[name].append(line)
    return sections


def tags(lines):
    """The tag lines of a section's .TP entries, as plain text."""
    found = []
    for previous, line in zip(lines, lines[1:]):
        if previous.startswith(".TP"):
            text = re.sub(r"^\.[A-Z]+ ?", "", line).replace("\\-", "-")
            found.append(re.sub(r"\\f[BIRP]", "", text).replace('"', ""))
    return found


def man_options():
    return {name for tag in tags(man_sections()["OPTIONS"])
            for name in re.findall(r"(?<![\w-])-{1,2}[a-z]+", tag)}


def help_options(help_text):
    """The option names of the help's lines ("  -a=<model>  ...", "  -h, --help  ...")."""
    names = set()
    for line in help_text.splitlines():
        m = re.match(r"  (-[-a-z]+)(?:=<\w+>)?(?:, (-[-a-z]+))?\s", line)
        if m:
            names.update(n for n in m.groups() if n)
    return names


class ManPageTest(LirraTestCase):
    def test_options_are_the_helps(self):
        result = self.run_lirra(["--help"])
        in_help = {HELP_NAMES_IN_MAN.get(n, n) for n in help_options(result.stderr)}
        self.assertIn("-gui", in_help, "the help's options were not found")
        in_man = man_options()
        problems = [f"{n}: in lirra --help but not in lirra.1's OPTIONS"
                    for n in sorted(in_help - in_man)]
        problems += [f"{n}: in lirra.1's OPTIONS but not in lirra --help"
                     for n in sorted(in_man - in_help - ONLY_IN_MAN)]
        self.assertEqual(problems, [], "\n".join(problems))

    def test_debug_categories_are_the_helps(self):
        result = self.run_lirra(["--help"])
        listed = result.stdout.removeprefix("Known dbg modes: ").strip().split(", ")
        self.assertIn("temp", listed, "the help's debug categories were not found")
        # Several names may share one description (a .PD 0 run); each tag is one name.
        in_man = [tag.strip() for tag in tags(man_sections()["DEBUG CATEGORIES"])]
        missing = [n for n in listed if n not in in_man]
        extra = [n for n in in_man if n not in listed]
        self.assertEqual((missing, extra), ([], []),
                         f"in lirra --help only: {missing}; in lirra.1 only: {extra}")


if __name__ == "__main__":
    unittest.main()
