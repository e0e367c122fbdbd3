"""What every research tool's command line shares.

A tool fails with one line on standard error, "<tool>: <what is wrong>", and a
non-zero status, never with a traceback: a bad value (an option, a number, a
file given to the tool) is status 2 and writes nothing, argparse's usage block
becoming that one line too; a failure while working gives status 1. Ctrl-C
ends a tool quietly with status 130, SIGTERM and SIGHUP the same way with
128 + the signal (143, 129): what is done is kept, the rest is stopped. A
tool that reads a simulator's run to its end (GentleStop) passes the stop on
to it as Ctrl-C and ends once the simulator has.
"""

import argparse
import ctypes
import errno
import functools
import os
import re
import signal
import stat
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "client"))
import lirra_version  # noqa: E402

BAD_USAGE = 2
INTERRUPTED = 130


class Failure(Exception):
    """A failure the tool explains in one line; the message is that line."""

    status = 1


class BadValue(Failure):
    """A value given to the tool that it cannot use: status 2, nothing written."""

    status = BAD_USAGE


class Stopped(BaseException):
    """SIGTERM or SIGHUP arrived; raised in the main thread like KeyboardInterrupt."""

    def __init__(self, signum):
        super().__init__(signum)
        self.status = 128 + signum


def _stop(signum, _frame):
    if _gentle is not None:
        _gentle.requested_by(signum)
        return
    if signum == signal.SIGINT:
        raise KeyboardInterrupt
    raise Stopped(signum)


def stop_on_signals():
    """SIGTERM and SIGHUP (what schedulers and a closed terminal send) end the
    tool as Ctrl-C does: the finally blocks stop its simulators. While a
    GentleStop block runs, all three are passed on to its simulator."""
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, _stop)
    # Left alone when ignored (a tool started in the background by a shell).
    if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
        signal.signal(signal.SIGINT, _stop)


# How long a simulator asked to stop may take before it is killed. It acts on
# SIGINT after its current event, or within 0.1 s while it waits for a front
# end, so this is for one that hangs.
GRACE_SECONDS = 5
_gentle = None  # the GentleStop block running, if any


class GentleStop:
    """A block in which Ctrl-C, SIGTERM and SIGHUP do not end the tool at once.
    The first is passed to the simulator given to watch() as SIGINT, which
    ends it as Ctrl-C does: it prints its last lines and its closing line,
    and the block reads what it sends to the end, as it would at the run's
    end. A simulator still running GRACE_SECONDS later is killed, said in one
    line. Once the block is left, the tool ends as the signal asked (status
    130, 143 or 129); an error inside the block after the signal is taken
    for the stop's doing (a connection closed under it)."""

    def __init__(self, prog):
        self.prog = prog
        self.signum = None  # the signal that asked for the stop
        self._proc = None
        self._timer = None

    @property
    def requested(self):
        return self.signum is not None

    def watch(self, proc):
        self._proc = proc
        if self.signum is not None:
            self._pass_on()

    def __enter__(self):
        global _gentle
        _gentle = self
        return self

    def __exit__(self, kind, value, traceback):
        global _gentle
        _gentle = None
        if self._timer is not None:
            self._timer.cancel()
        if self.signum is None or (kind is not None and not issubclass(kind, Exception)):
            return False
        if self.signum == signal.SIGINT:
            raise KeyboardInterrupt from None
        raise Stopped(self.signum) from None

    def requested_by(self, signum):
        """The signal handler's part: only the first signal counts."""
        if self.signum is None:
            self.signum = signum
            self._pass_on()

    def _pass_on(self):
        proc = self._proc
        if proc is None or proc.returncode is not None or self._timer is not None:
            return
        try:
            os.kill(proc.pid, signal.SIGINT)
        except ProcessLookupError:
            return
        self._timer = threading.Timer(GRACE_SECONDS, self._kill_late)
        self._timer.daemon = True
        self._timer.start()

    def _kill_late(self):
        if self._proc.poll() is None:
            print(f"{self.prog}: the simulator did not end within {GRACE_SECONDS} s of SIGINT; "
                  f"killing it", file=sys.stderr, flush=True)
            self._proc.kill()


# The name the tool was called by: an installed command (lirra-record) says
# its own in LIRRA_COMMAND, taken out here so that a program this tool
# starts does not inherit it; in a checkout, the script's (record.py).
_COMMAND = os.environ.pop("LIRRA_COMMAND", None)


def command_name(tool):
    name = _COMMAND or os.path.basename(sys.argv[0])
    return name if name and not name.startswith("-") else tool


class Parser(argparse.ArgumentParser):
    """Usage and --version name the command that was typed; an error is one
    line that starts with the tool's short name, as its other lines do."""

    def __init__(self, *args, tool=None, **kwargs):
        super().__init__(*args, **kwargs)
        self.tool = tool or self.prog

    def error(self, message):
        self.exit(BAD_USAGE, f"{self.tool}: {message} (see --help)\n")

    def add_subparsers(self, **kwargs):
        action = super().add_subparsers(**kwargs)
        add_parser = action.add_parser

        def add(name, **options):
            if issubclass(action._parser_class, Parser):
                options.setdefault("tool", f"{self.tool} {name}")
            return add_parser(name, **options)

        action.add_parser = add
        return action


def parser(prog, description, **kwargs):
    """A tool's parser: `prog` is its short name, which its errors begin with."""
    p = Parser(prog=command_name(prog), tool=prog, description=description,
               formatter_class=argparse.RawDescriptionHelpFormatter, **kwargs)
    lirra_version.add_option(p)
    return p


def guarded(prog):
    """Decorates a tool's main: Failure and OSError become one line (status 2
    for a bad value, else 1), KeyboardInterrupt status 130, SIGTERM 143."""

    def wrap(main):
        @functools.wraps(main)
        def run(*args, **kwargs):
            stop_on_signals()
            try:
                return main(*args, **kwargs)
            except Failure as e:
                print(f"{prog}: {e}", file=sys.stderr)
                sys.exit(e.status)
            except OSError as e:
                where = f"{e.filename}: " if e.filename else ""
                sys.exit(f"{prog}: {where}{e.strerror or e}")
            except KeyboardInterrupt:
                sys.exit(INTERRUPTED)
            except Stopped as e:
                sys.exit(e.status)

        return run

    return wrap


# Whole numbers ---------------------------------------------------------------
#
# Every whole number a tool is given (an option's value, a word of a session
# line, the node count) is read one way: an optional sign and decimal digits,
# ASCII only and without blanks, as the simulator reads its own numbers (so
# leading zeros are decimal); where a tool allows it, 0x and hexadecimal
# digits too.

_WHOLE = re.compile(r"[+-]?[0-9]+", re.ASCII)
_WHOLE_OR_HEX = re.compile(r"[+-]?(?:0[xX][0-9a-fA-F]+|[0-9]+)", re.ASCII)


def whole(text, hexadecimal=False):
    """The whole number `text` spells, or None."""
    if not (_WHOLE_OR_HEX if hexadecimal else _WHOLE).fullmatch(text):
        return None
    return int(text, 16 if text.lstrip("+-")[:2] in ("0x", "0X") else 10)


def _named(what, problem):
    return f"{what} {problem}" if what else problem


def in_range(value, what, low, high=None):
    """`value`, unless it lies outside low to high (without high: below low),
    which is a BadValue "<what> <value> is outside <low> to <high>"."""
    if high is None and value < low:
        raise BadValue(_named(what, f"{value} is less than {low}"))
    if high is not None and not low <= value <= high:
        raise BadValue(_named(what, f"{value} is outside {low} to {high}"))
    return value


def whole_number(text, what, low=None, high=None, hexadecimal=False):
    """The whole number `text` spells, from low to high when low is given;
    else a BadValue whose line starts with `what`."""
    value = whole(text, hexadecimal)
    if value is None:
        raise BadValue(_named(what, f"{text!r} is not a whole number"))
    return value if low is None else in_range(value, what, low, high)


def whole_number_option(low=None, high=None):
    """whole_number as an argparse type: argparse names the option."""

    def parse(text):
        try:
            return whole_number(text, "", low, high)
        except BadValue as e:
            raise argparse.ArgumentTypeError(str(e)) from None

    return parse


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
        raise BadValue(f"{path}: no lirra executable there (build it, or give --lirra)")
    return os.path.abspath(path)


# Children die with their tool ------------------------------------------------

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent(parent):
    def set_up():
        # The kernel sends SIGKILL to the child when the thread that started
        # it ends, whatever ended it (SIGKILL included). A parent that died
        # before the call is caught by the parent-pid test.
        _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
        if os.getppid() != parent:
            os._exit(1)

    return set_up


def child_options():
    """Popen keyword arguments that make the child die with this process:
    pass them to every Popen of a simulator or of a tool's own run. The thread
    that calls Popen must live as long as the child (it does when it waits
    for it)."""
    return {"preexec_fn": _die_with_parent(os.getpid())}


# Files the user named -----------------------------------------------------
#
# A missing or regular file is written beside it and renamed into place once
# whole; a symlink is followed and the rule applied to its final target, so
# the link stays a link. A FIFO or a character device (/dev/null, /dev/stdout,
# a FIFO another program reads) is written straight through, opened as named,
# neither truncated nor renamed. Anything else is refused before any work.

REPLACE = "replace"
THROUGH = "through"


def _kind(mode):
    if stat.S_ISSOCK(mode):
        return "a socket"
    if stat.S_ISBLK(mode):
        return "a block device"
    return "not a regular file"


def output_target(path, what="output"):
    """How a file the user named is written: (REPLACE, the path to rename
    onto) or (THROUGH, path). Refuses, as a BadValue, a path that names
    anything else or lies in a folder that is missing or not writable."""
    try:
        mode = os.stat(path).st_mode  # of the final target of a symlink
    except FileNotFoundError:
        mode = None
    except OSError as e:
        raise BadValue(f"{what} {path}: {e.strerror}") from None
    if mode is not None and (stat.S_ISFIFO(mode) or stat.S_ISCHR(mode)):
        return THROUGH, path
    if mode is not None and not stat.S_ISREG(mode):
        if stat.S_ISDIR(mode):
            raise BadValue(f"{what} {path}: is a folder")
        raise BadValue(f"{what} {path}: is {_kind(mode)}; give a regular file, a FIFO or a "
                       f"character device")
    target = os.path.realpath(path) if os.path.islink(path) else os.path.abspath(path)
    folder = os.path.dirname(target)
    if not os.path.isdir(folder):
        raise BadValue(f"{what} {path}: the folder {folder} does not exist")
    if not os.access(folder, os.W_OK):
        raise BadValue(f"{what} {path}: the folder {folder} is not writable")
    return REPLACE, target


def writable_folder(path, what):
    """Refuses, before any work, an output path that cannot be written: one
    that names a folder, a socket or a block device, or whose file would go
    into a folder that is missing or not writable."""
    output_target(path, what)


def save_png(fig, path):
    """Saves a figure as PNG to `path` by the rule for files the user named."""
    out = Replacement(path, "wb")
    try:
        fig.savefig(out.file, format="png", dpi=100)
        out.commit()
    finally:
        out.close()


class Replacement:
    """An output file by the rule above. For a regular or missing file the
    content goes into an unnamed file in the target's folder (O_TMPFILE), so
    that a tool killed or failing before commit() leaves nothing behind; where
    the file system has no unnamed files, a hidden ".<name>.XXXX.part" takes
    its place and close() removes it. commit() moves the file into place, and
    writing goes on into it. A FIFO or character device is written at once;
    commit() only flushes."""

    def __init__(self, path, mode="w", **kwargs):
        self.path = path
        self.committed = False
        self.temporary = None
        how, self.target = output_target(path)
        if how == THROUGH:
            self.through = True
            fd = os.open(path, os.O_WRONLY | os.O_NOCTTY | os.O_CLOEXEC)
        else:
            self.through = False
            fd = self._unnamed()
            if fd is None:
                fd, self.temporary = tempfile.mkstemp(
                    prefix=f".{os.path.basename(self.target)}.", suffix=".part",
                    dir=os.path.dirname(self.target))
        try:
            self.file = os.fdopen(fd, mode, **kwargs)
        except BaseException:
            os.close(fd)
            self.discard()
            raise

    def _unnamed(self):
        if not os.path.isdir("/proc/self/fd"):
            return None  # an unnamed file could not be given its name
        try:
            return os.open(os.path.dirname(self.target),
                           os.O_TMPFILE | os.O_WRONLY | os.O_CLOEXEC, 0o666)
        except OSError as e:
            if e.errno in (errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL):
                return None
            raise

    def commit(self):
        """Moves the file into place; writing goes on into it."""
        if self.committed:
            return
        self.file.flush()
        if not self.through:
            if self.temporary is None:
                self._name_unnamed()
            else:
                os.chmod(self.temporary, 0o666 & ~_umask())
            try:
                os.replace(self.temporary, self.target)
            except BaseException:
                self.discard()
                raise
        self.committed = True

    def _name_unnamed(self):
        # A name beside the target first, since a link cannot take the place
        # of an existing file; the rename then does. With a folder descriptor
        # os.link calls linkat, which follows /proc's link to the unnamed file.
        folder, name = os.path.split(self.target)
        fds = os.open("/proc/self/fd", os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            while True:
                temporary = os.path.join(folder, f".{name}.{os.urandom(4).hex()}.part")
                try:
                    os.link(str(self.file.fileno()), temporary, src_dir_fd=fds,
                            follow_symlinks=True)
                except FileExistsError:
                    continue
                self.temporary = temporary
                return
        finally:
            os.close(fds)

    def discard(self):
        """Removes the named temporary file, if there is one, unless committed."""
        if not self.committed and self.temporary is not None:
            try:
                os.unlink(self.temporary)
            except FileNotFoundError:
                pass
            self.temporary = None

    def close(self):
        """Closes the file; before commit() a failure to write what is left
        (a full disk) does not matter, as the content is dropped."""
        try:
            self.file.close()
        except OSError:
            if self.committed:
                raise
        finally:
            self.discard()


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def same_file(a, b):
    """Whether two paths name one file (b need not exist)."""
    try:
        return os.path.samefile(a, b)
    except OSError:
        return os.path.realpath(a) == os.path.realpath(b)


# Runs the rest of a command line in a new network namespace whose loopback
# interface is up: the simulator's fixed front-end ports are then its own.
NETNS = ["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$@"', "netns"]
_IN_NETNS = "LIRRA_TOOL_IN_NETNS"


def in_own_namespace(script, argv):
    """Runs the tool `script` again with `argv` in a network namespace of its
    own, unless this process already is that run; returns only in the latter.
    The process stays the same (unshare and sh exec in turn), so signals sent
    to the tool reach it."""
    if os.environ.get(_IN_NETNS):
        return
    env = {**os.environ, _IN_NETNS: "1", **({"LIRRA_COMMAND": _COMMAND} if _COMMAND else {})}
    sys.stdout.flush()
    sys.stderr.flush()
    try:
        os.execvpe(NETNS[0], [*NETNS, sys.executable, os.path.abspath(script), *argv], env)
    except OSError as e:
        raise Failure(f"cannot start unshare for a network namespace: {e.strerror}") from None


# The options of the tools that run a simulator --------------------------------

def add_lirra_option(p):
    """--lirra: the simulator, as lirra_binary() takes it."""
    p.add_argument("--lirra", help="the simulator: lirra or another application's executable, "
                                   "e.g. build/lirra-collect (default $LIRRA_BIN, else the "
                                   "installed lirra, or build/lirra in a checkout)")


def add_no_netns_option(p):
    """--no-netns: the tool stays in this network namespace (own_namespace_unless)."""
    p.add_argument("--no-netns", action="store_true",
                   help="use this machine's front-end ports instead of a namespace's (one run "
                        "at a time per machine)")


def add_stdout_option(p):
    """--stdout: a file the user named, for the simulator's standard output."""
    p.add_argument("--stdout", help="write the simulator's standard output here")


def own_namespace_unless(args, script, argv):
    """Runs the tool again in a network namespace of its own (in_own_namespace)
    unless --no-netns was given."""
    if not args.no_netns:
        in_own_namespace(script, argv)
