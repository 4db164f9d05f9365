"""A terminal shorter than the 25-row screen (80x24 is the usual default, 80x20 the
least the program is meant for), in every screen mode: listings page by the rows the
terminal has, so no line of a page is lost, and the row of the cursor (a prompt,
"--More--") is always on the terminal."""
import re
import time

import pytest

from conftest import StartTerm, config_bytes
from disks import add_directory_drive
from term import binary, ctrl

SCREENS = {0: (0, 0, 25, 80), 1: (0xB000, 1, 25, 80), 2: (0xB800, 2, 25, 80)}
CASES = [(rows, mode) for rows in (24, 20) for mode in (0, 1, 2)]
NAMES = [f"F{n:03d}.TXT" for n in range(1, 76)]


@pytest.fixture
def start(tmp_path):
    started = []

    def go(rows, mode, env=None):
        (tmp_path / "DISKLORE.CNF").write_bytes(config_bytes(screen=SCREENS[mode]))
        e = {"QELICNF": "DISKLORE.CNF"}
        e.update(env or {})
        t = StartTerm([binary("DISKLORE_BIN", "disklore")], env=e, cwd=str(tmp_path),
                      rows=rows)
        started.append(t)
        t.wait_for("Enter option", row=11)
        t.settle()
        return t

    yield go
    for t in started:
        t.close()


@pytest.fixture
def files_dir(tmp_path):
    d = tmp_path / "files"
    d.mkdir()
    for name in NAMES:
        (d / name).write_text(name)
    return d


def at_cursor(t, text):
    """The cursor's row is on the terminal and shows text."""
    x, y = t.cursor
    rows = t.screen.lines
    assert 0 <= y < rows, f"cursor on row {y} of {rows}"
    assert text in t.row(y), f"{text!r} not on the cursor's row {y}:\n{t.text()}"


def pages(t, rows, end_text):
    """Every screenful of a listing up to end_text: each stops at "--More--" on the
    terminal's last row, with the cursor after it."""
    shown = []
    while True:
        t.settle()
        screen = [t.row(r) for r in range(rows)]
        if any(end_text in line for line in screen):
            at_cursor(t, end_text)
            shown.append(screen)
            return shown
        assert screen[rows - 1].startswith("--More--"), "\n".join(screen)
        at_cursor(t, "--More--")
        shown.append(screen)
        t.send(" ")
        end = time.time() + 10
        while t.text() == "\n".join(screen):
            t.pump()
            assert time.time() < end, "no next page"


def names_in(screens):
    """The file names listed, in order: F001.TXT, or F001 and TXT in their columns."""
    return [m.group(1) + ".TXT" for screen in screens for line in screen
            for m in re.finditer(r"\b(F\d{3})(?:\.| +)TXT\b", line)]


def directory_listing(t):
    """^D of the disk in drive A."""
    t.send(ctrl("d"))
    t.wait_for("or enter path and file spec")
    t.send("\r")


def file_listing(t):
    """The disk added with A, then F with every file."""
    add_directory_drive(t)
    t.send("f")
    t.wait_for("Enter list of desired options")
    t.send("\r")


# how each listing is asked for, and what stands on the first row of each of its pages
LISTINGS = [(directory_listing, None), (file_listing, "Listing")]


@pytest.mark.parametrize("listing,heading", LISTINGS)
@pytest.mark.parametrize("rows,mode", CASES)
def test_listings_lose_no_line(start, files_dir, rows, mode, listing, heading):
    t = start(rows, mode, env={"DISKLORE_DRIVE_A": str(files_dir)})
    listing(t)
    t.wait_for("--More--")
    shown = pages(t, rows, "Hit any key for main menu...")
    assert len(shown) > 2
    assert names_in(shown) == NAMES
    if heading:
        assert all(heading in screen[0] for screen in shown)
    t.send(" ")
    t.wait_for("Enter option", row=11)
    t.settle()
    at_cursor(t, "Enter option")


def configuration(mode):
    """The lines O shows for the configuration file of these tests."""
    screen_io = "DOS calls" if mode == 0 else "direct video writes"
    return ["Current configuration info:",
            "  Disks to be indexed will be read alternately from drive(s) A and A",
            "  Limit of   3000 files", "              600 subdirectories",
            "              300 disks", "  Information will not be extracted from .ARC files",
            "  .BAK files will be created if necessary",
            "  Printer is 80 columns wide with 60 printable lines per page",
            "  Allow 0 columns for left margin", "  Screen I/O uses " + screen_io,
            "  All information will be printed on one line if possible",
            "  Information printed for each file:",
            "    Name, size, date, time (with secs), volume, subdirectory",
            "    .ARC file name, comment, category", "  Dates are printed as mm/dd/yy",
            "  Printing will not pause at page breaks", "  Menu display on (non-expert mode)",
            "  PF key layout matches IBM PC", "  Screen colors: Normal text  Highlights  Status",
            "  Exceptions list: COMMAND.COM"]


@pytest.mark.parametrize("rows,mode", CASES)
def test_configuration_display_pages_and_asks_on_the_terminal(start, rows, mode):
    # O shows 20 lines, a blank one and the question: 80x20 pages them as a listing, so
    # that the first lines do not scroll away; 80x24 shows them all at once.
    t = start(rows, mode)
    t.send("o")
    question = "Do you want to make any changes or read in a configuration file? "
    t.wait_for("Current configuration info:", row=0)
    shown = pages(t, rows, question)
    assert len(shown) == (2 if rows == 20 else 1)
    lines = [line.rstrip() for screen in shown for line in screen
             if line.strip() and not line.startswith(("--More--", question))]
    assert lines == configuration(mode)
    at_cursor(t, question + "N")
    assert t.row(t.cursor[1] - 1).strip() == ""
    assert "Exceptions list: COMMAND.COM" in t.row(t.cursor[1] - 2)
    # the next page in normal text: the status colours of the line before do not spread
    blank = t.cell(rows - 1, 0)
    assert not blank.reverse and blank.bg != "white"
    t.send("\r")
    t.wait_for("Do you want to save configuration info? ")
    t.settle()
    at_cursor(t, "Do you want to save configuration info? N")
    t.send("n")
    t.wait_for("Enter option", row=11)
    t.settle()
    at_cursor(t, "Enter option")
    assert t.row(0).startswith("Options: A - Add disks")
