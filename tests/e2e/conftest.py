import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from term import Term, binary  # noqa: E402


@pytest.fixture
def run(tmp_path):
    """Starts a program (default: disklore) in a terminal, in a fresh directory."""
    started = []

    def start(*args, program=None, env=None, faketime=None, cwd=None):
        argv = [program or binary("DISKLORE_BIN", "disklore")] + list(args)
        t = Term(argv, env=env, cwd=cwd or str(tmp_path), faketime=faketime)
        started.append(t)
        return t

    yield start
    for t in started:
        t.close()


@pytest.fixture
def menu(run):
    """DISKLORE started and waiting at its main menu."""
    def start(*args, env=None, faketime=None):
        e = {"QELICNF": "DISKLORE.CNF"}
        e.update(env or {})
        t = run(*args, env=e, faketime=faketime)
        t.wait_for("Enter option", row=11)
        t.settle()
        return t
    return start


@pytest.fixture
def driver_bin():
    return binary("DISKLORE_DRIVER", "console_driver")
