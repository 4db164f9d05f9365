"""P to the printer through the real program when the printer fails: why it cannot be
opened, a printer command that reads nothing (Ctrl-C and the break question must still
answer), and commands that quit early or end badly. One catalogue for the module: a FAT
floppy of 1,600 files indexed with A and saved with W, so that a listing of all of them
is more than a pipe holds."""
import os
import shutil
import select
import signal
import subprocess
import time

import pytest

from conftest import back_to_menu, config_bytes, index_and_save
from disks import ENV, add_disks, tool, tools_missing
from term import ctrl

pytestmark = pytest.mark.skipif(bool(tools_missing()), reason="mtools/dosfstools missing")

DIRS, PER_DIR = 16, 100


@pytest.fixture(scope="module")
def catalogue(tmp_path_factory):
    base = tmp_path_factory.mktemp("printer")
    image = str(base / "many.img")
    subprocess.run([tool("mkfs.fat"), "-C", "--invariant", "-F", "12", "-n", "MANY",
                    "-i", "12345678", image, "1440"], check=True, env=ENV, capture_output=True)
    src = base / "src"
    for d in range(DIRS):
        folder = src / ("DIR%02d" % d)
        folder.mkdir(parents=True)
        for f in range(PER_DIR):
            (folder / ("FILE%04d.TXT" % f)).write_bytes(b"")
    subprocess.run(["mcopy", "-s", "-m", "-D", "o", "-i", image]
                   + [str(p) for p in sorted(src.iterdir())] + ["::/"],
                   check=True, env=ENV, capture_output=True)
    shutil.rmtree(src)
    (base / "DISKLORE.CNF").write_bytes(config_bytes())
    env = {"QELICNF": "DISKLORE.CNF", "DISKLORE_DRIVE_A": image}
    return index_and_save(base, env, lambda t: add_disks(t, 1, finish=True))


@pytest.fixture
def start(on_catalogue, catalogue):
    def go(prn):
        return on_catalogue(catalogue, config_bytes(), env={"DISKLORE_PRN": prn})
    return go


def print_all(t):
    """P with every file, unsorted, to the printer."""
    t.send("p")
    t.wait_for("Enter list of desired options")
    t.send("\r")
    t.wait_for("Enter list of options separated by commas")
    t.send("\r")
    t.wait_for("Output to Printer, Screen, Disk or Export (P/S/D/E)? ")
    t.send("p")


def rows_from(t, text):
    """The row holding text and the one under it."""
    rows = t.screen.display
    at = next(i for i, r in enumerate(rows) if text in r)
    return rows[at].rstrip(), rows[at + 1].rstrip()


def noted_pid(path, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        try:
            return int(path.read_text())
        except (OSError, ValueError):
            time.sleep(0.02)
    raise AssertionError("the printer command never started")


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def pipe_full(pid):
    """Whether the pipe the printer command reads takes no more: the program waits. The
    pipe opened again through /proc for writing, and only polled."""
    fd = os.open("/proc/%d/fd/0" % pid, os.O_WRONLY | os.O_NONBLOCK)
    try:
        poller = select.poll()
        poller.register(fd, select.POLLOUT)
        return not poller.poll(0)
    finally:
        os.close(fd)


def reason_cases(tmp_path):
    """Paths relative to the program's directory, so that each row holds them whole."""
    os.mkfifo(tmp_path / "fifo")
    return {
        "missing command": ("|no-printer -P x", "command not found: no-printer"),
        "file in a missing directory": ("no/such/PRN.TXT", "no such file or directory"),
        # Opening a FIFO that nothing reads would wait for ever: P would not even echo.
        "FIFO with no reader": ("fifo", "nothing reads the FIFO"),
    }


@pytest.mark.parametrize("case", ["missing command", "file in a missing directory",
                                  "FIFO with no reader"])
def test_a_printer_that_cannot_open_says_why(start, tmp_path, case):
    prn, why = reason_cases(tmp_path)[case]
    t = start(prn)
    print_all(t)
    t.wait_for("hit any key")
    message, reason = rows_from(t, "Unable to open PRN for output")
    assert message.endswith("Unable to open PRN for output")
    assert reason == "DISKLORE_PRN=%s: %s - hit any key" % (prn, why)
    t.send(" ")
    back_to_menu(t)


@pytest.mark.parametrize("command, why", [
    ("|head -c 10 >OUT", "quit before the end of the report"),
    # Its status, and the last it said, whether it ends before the report or after.
    ("|echo no lp >&2; exit 3", "exit status 3: no lp"),
    ("|cat >/dev/null; exit 4", "exit status 4"),
])
def test_a_printout_cut_short_is_an_output_error(start, tmp_path, command, why):
    t = start(command)
    print_all(t)
    t.wait_for("Ready printer - hit any key")
    t.send(" ")
    t.wait_for("Output error (full disk?)", timeout=20)
    t.wait_for("hit any key")
    message, reason = rows_from(t, "Output error (full disk?)")
    assert reason == "DISKLORE_PRN=%s: %s - hit any key" % (command, why)
    t.send(" ")
    back_to_menu(t)
    if "head" in command:
        assert len((tmp_path / "OUT").read_bytes()) == 10


def test_ctrl_c_while_the_printer_reads_nothing(start, tmp_path):
    pid_file = tmp_path / "pid"
    t = start("|echo $$ > '%s'; exec sleep 600" % pid_file)
    pid = None
    try:
        print_all(t)
        t.wait_for("Ready printer - hit any key")
        t.send(" ")
        pid = noted_pid(pid_file)
        end = time.time() + 20
        while not pipe_full(pid):
            assert time.time() < end, "the report never filled the pipe"
            t.pump()
        t.send(ctrl("c"))
        t.wait_for("Abort printing (Y/N)? ")
        asked = time.time()
        t.send("y")
        back_to_menu(t)
        assert time.time() - asked < 5
        assert "Output error" not in t.text()
        assert not alive(pid)  # ended and reaped
        pid = None
    finally:
        if pid is not None and alive(pid):
            os.kill(pid, signal.SIGKILL)
