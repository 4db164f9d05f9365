"""Alt with a letter on a stock xterm, which sends it as one byte with bit 7 set unless
it is asked for ESC and the letter: the program asks for xterm's meta-sends-escape mode
while it holds the terminal, gives the setting found back on every way out, around a
stop and around the S shell, and reads Alt as ESC and the letter."""
import os
import signal
import subprocess
import time

import pytest

from term import alt, binary, ctrl, stop
from test_disks import shell_script

META_ON = b"\x1b[?1036s\x1b[?1036h"  # the setting found saved, then the mode set
META_OFF = b"\x1b[?1036r"  # the saved setting given back


def meta_events(log):
    """The order in which the mode was asked for and given back: 'on' and 'off'."""
    events = []
    for i in range(len(log)):
        if log.startswith(META_ON, i):
            events.append("on")
        elif log.startswith(META_OFF, i):
            events.append("off")
    return events


def test_alt_letters_arrive_as_escape_and_letter(menu):
    t = menu()
    # asked for before the first screen is painted, so no Alt key can come too early
    assert t.log.index(META_ON) < t.log.index(b"\x1b[?1049h")
    t.send("e")
    t.wait_for("Hit Alt+key to be changed, or any other to continue: ")
    t.settle()
    # what xterm sends in that mode: ESC and the letter
    t.send(alt("s"))
    t.wait_for("Enter string for Alt-S: ")
    t.send("Sound\r")
    t.wait_for("Sound")
    t.settle()
    # the 8-bit form (U+00F3, what a stock xterm would send for Alt+S in UTF-8) is a
    # character like any other: it is not taken for Alt and ends the dialog
    t.send("\u00f3".encode())
    t.wait_for("Do you want to save configuration info? ")
    t.send("n")
    t.wait_for("Enter option", row=11)
    t.send(ctrl("q"))
    assert t.wait_exit() == 0
    assert meta_events(t.log) == ["on", "off"]
    # given back before the terminal returns to its main screen
    assert t.log.rindex(META_OFF) < t.log.rindex(b"\x1b[?1049l")


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP])
def test_given_back_when_killed(menu, sig):
    t = menu()
    t.kill(sig)
    assert t.wait_exit() == -sig
    assert meta_events(t.log) == ["on", "off"]


def test_given_back_around_the_shell(menu, tmp_path):
    t = menu(env={"COMSPEC": shell_script(tmp_path, "echo SHELLRAN\n")})
    t.send("s")
    t.wait_log("SHELLRAN")
    t.wait_for("Enter option", row=11)
    t.settle()
    ran = t.log.index(b"SHELLRAN")
    assert meta_events(t.log[:ran]) == ["on", "off"]
    assert meta_events(t.log[ran:]) == ["on"]
    t.send(alt("u"))  # back from the shell, Alt is read as before: no menu command
    t.wait_for("What?")


def test_given_back_around_a_stop(menu):
    t = menu()
    pid = t.child.pid
    os.kill(pid, signal.SIGTSTP)  # Ctrl-Z
    t.wait_log(b"\x1b[?1049l")
    assert meta_events(t.log) == ["on", "off"]
    stop(pid)
    mark = len(t.log)
    os.kill(pid, signal.SIGCONT)  # fg
    end = time.time() + 10
    while META_ON not in t.log[mark:]:
        t.pump()
        assert time.time() < end, "the mode was not asked for again"
    assert meta_events(t.log) == ["on", "off", "on"]
    t.send(ctrl("q"))
    assert t.wait_exit() == 0
    assert meta_events(t.log) == ["on", "off", "on", "off"]


def test_not_asked_for_when_the_keys_come_from_a_pipe(tmp_path):
    # Scripted keys and output to a file: no terminal to ask.
    env = {k: v for k, v in os.environ.items() if not k.startswith(("QEL", "DISKLORE_"))}
    env.update({"TERM": "xterm", "QELICNF": "DISKLORE.CNF"})
    r = subprocess.run([binary("DISKLORE_BIN", "disklore")], input=b" n n\x1b\x11",
                       capture_output=True, env=env, cwd=tmp_path, timeout=30)
    assert b"Enter option" in r.stdout
    assert b"1036" not in r.stdout
