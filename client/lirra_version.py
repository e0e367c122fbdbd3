"""The version of lirra that this copy of the client and tools belongs to, and
the simulator installed with it.

Installed (cmake --install, the Debian package), the client and the tools sit
in <prefix>/share/lirra/client and <prefix>/share/lirra/tools beside a file
"version" that the build wrote, the same text that the installed simulator's
--version prints; that simulator is <prefix>/bin/lirra. In a checkout the
version is the project's in CMakeLists.txt, with the commit git reports
("0.1.0 (git 1a2b3c4d5e6f)", "-dirty" after it when tracked files differ), as
the build computes it.
"""

import argparse
import os
import re
import subprocess
import sys

# The checkout's root, or <prefix>/share/lirra when installed.
_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_STAMP = os.path.join(_ROOT, "version")


def installed():
    return os.path.isfile(_STAMP)


def installed_simulator():
    """<prefix>/bin/lirra of an installed copy; None in a checkout."""
    if not installed():
        return None
    return os.path.normpath(os.path.join(_ROOT, os.pardir, os.pardir, "bin", "lirra"))


def _git(*args):
    try:
        done = subprocess.run(["git", "-C", _ROOT, *args], capture_output=True, text=True,
                              timeout=10, check=False)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return done.stdout if done.returncode == 0 else None


def version():
    if installed():
        with open(_STAMP, encoding="utf-8") as f:
            return f.read().strip()
    try:
        with open(os.path.join(_ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
            found = re.search(r"project\(lirra VERSION (\S+)", f.read())
    except OSError:
        found = None
    text = found.group(1) if found else "unknown"
    if os.path.exists(os.path.join(_ROOT, ".git")):
        commit = (_git("rev-parse", "--short=12", "HEAD") or "").strip()
        if commit:
            changes = _git("status", "--porcelain", "--untracked-files=no")
            text += f" (git {commit}{'-dirty' if changes else ''})"
    return text


class _VersionAction(argparse.Action):
    """--version, worked out only when asked for."""

    def __init__(self, option_strings, dest, **kwargs):
        super().__init__(option_strings, dest, nargs=0, default=argparse.SUPPRESS, **kwargs)

    def __call__(self, parser, namespace, values, option_string=None):
        sys.stdout.write(f"{parser.prog} (lirra) {version()}\n")
        parser.exit(0)


def add_option(parser):
    """Gives a tool's parser --version: "<tool> (lirra) <version>", status 0."""
    parser.add_argument("--version", action=_VersionAction,
                        help="print the version of lirra this tool belongs to and exit")
