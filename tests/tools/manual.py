"""The README and the manual's pages in docs/, as the tests that run their
commands read them: a page's indented blocks, found by their first line, and
the commands it gives in running text."""

import glob
import os

from toolrun import REPO

PAGES = ["README.md"] + sorted(os.path.relpath(p, REPO)
                               for p in glob.glob(os.path.join(REPO, "docs", "*.md")))


class Page:
    def __init__(self, name):
        self.name = name
        with open(os.path.join(REPO, name), encoding="utf-8") as f:
            self.text = f.read()

    def block(self, first):
        """The indented block whose first line starts with `first`, without
        the indentation."""
        lines = self.text.split("\n")
        for i, line in enumerate(lines):
            if line.startswith("    " + first) and (i == 0 or lines[i - 1].strip() == ""):
                found = []
                for line in lines[i:]:
                    if line.startswith("    ") or (line == "" and found):
                        found.append(line[4:])
                    else:
                        break
                return "\n".join(found).strip("\n") + "\n"
        raise AssertionError(f"{self.name} has no block starting {first!r}")

    def inline(self, command):
        """A command the page gives in running text, checked to be there."""
        if f"`{command}`" not in self.text:
            raise AssertionError(f"{self.name} no longer gives `{command}`")
        return command


def page(name):
    return Page(name)
