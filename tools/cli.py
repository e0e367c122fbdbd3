"""What every research tool's command line shares.

A tool fails with one line on standard error, "<tool>: <what is wrong>", and a
non-zero status, never with a traceback: argparse's usage block is replaced by
that one line (status 2), a failure while working gives status 1, and Ctrl-C
ends a tool quietly with status 130.
"""

import argparse
import functools
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "client"))
import lirra_version  # noqa: E402

BAD_USAGE = 2
INTERRUPTED = 130


class Failure(Exception):
    """A failure the tool explains in one line; the message is that line."""


class Parser(argparse.ArgumentParser):
    def error(self, message):
        self.exit(BAD_USAGE, f"{self.prog}: {message} (see --help)\n")


def parser(prog, description, **kwargs):
    p = Parser(prog=prog, description=description,
               formatter_class=argparse.RawDescriptionHelpFormatter, **kwargs)
    lirra_version.add_option(p)
    return p


def guarded(prog):
    """Decorates a tool's main: Failure and OSError become one line and status
    1, KeyboardInterrupt status 130."""

    def wrap(main):
        @functools.wraps(main)
        def run(*args, **kwargs):
            try:
                return main(*args, **kwargs)
            except Failure as e:
                sys.exit(f"{prog}: {e}")
            except OSError as e:
                where = f"{e.filename}: " if e.filename else ""
                sys.exit(f"{prog}: {where}{e.strerror or e}")
            except KeyboardInterrupt:
                sys.exit(INTERRUPTED)

        return run

    return wrap


def interactive():
    """Progress goes to standard error only when it is a terminal."""
    return sys.stderr.isatty()


def lirra_binary(explicit=None):
    """The simulator to run: the option, $LIRRA_BIN, the lirra installed with
    this tool, or build/lirra of this checkout."""
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = (explicit or os.environ.get("LIRRA_BIN") or lirra_version.installed_simulator()
            or os.path.join(repo, "build", "lirra"))
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        raise Failure(f"{path}: no lirra executable there (build it, or give --lirra)")
    return os.path.abspath(path)


# Runs the rest of a command line in a new network namespace whose loopback
# interface is up: the simulator's fixed front-end ports are then its own.
NETNS = ["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$@"', "netns"]
_IN_NETNS = "LIRRA_TOOL_IN_NETNS"


def in_own_namespace(script, argv):
    """Runs the tool `script` again with `argv` in a network namespace of its
    own, unless this process already is that run; returns only in the latter."""
    if os.environ.get(_IN_NETNS):
        return
    env = {**os.environ, _IN_NETNS: "1"}
    sys.stdout.flush()
    sys.stderr.flush()
    try:
        os.execvpe(NETNS[0], [*NETNS, sys.executable, os.path.abspath(script), *argv], env)
    except OSError as e:
        raise Failure(f"cannot start unshare for a network namespace: {e.strerror}") from None
