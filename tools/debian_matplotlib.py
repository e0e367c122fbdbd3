"""matplotlib as Debian installs it (python3-matplotlib, for /usr/bin/python3).

A Python earlier on the PATH (a pyenv or a virtual environment) does not see
Debian's package; a plotting tool started by such a Python runs itself again
under the system's interpreter instead of failing.
"""

import os
import sys

SYSTEM_PYTHON = "/usr/bin/python3"
_RERUN = "LIRRA_PLOT_RERUN"  # set for the second run, so it never loops


def pyplot_or_exit(prog):
    """Returns matplotlib's pyplot with the file-only Agg backend."""
    try:
        import matplotlib
    except ImportError:
        if (not os.environ.get(_RERUN) and os.path.exists(SYSTEM_PYTHON)
                and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON)):
            os.environ[_RERUN] = "1"
            sys.stdout.flush()
            sys.stderr.flush()
            os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, os.path.abspath(sys.argv[0]), *sys.argv[1:]])
        sys.exit(f"{prog}: matplotlib is missing (tools/setup installs python3-matplotlib)")
    matplotlib.use("Agg")
    from matplotlib import pyplot
    return pyplot
