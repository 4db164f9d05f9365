"""A catalogue beyond the classic tables, as a user builds it: the limits raised in O, a
host directory of 60,000 files and a CD image of 50,000 catalogued with A, D's counts,
F of one name, P of everything to a file, and the catalogue written with W and read back
with G by a new run."""
import os
import shutil
import sys
import time

import pytest

from conftest import back_to_menu
from disks import ADD_PROMPT, end_adding, statistics
from term import ROOT
from test_config import change, open_config, to_menu

sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures"))
import large_tree  # noqa: E402

pytestmark = pytest.mark.skipif(shutil.which("genisoimage") is None,
                                reason="genisoimage missing")

TOPS, CD_TOPS = 24, 20  # 60,000 files on the host, 50,000 of them on the CD
FILES, CD_FILES = TOPS * large_tree.PER_TOP, CD_TOPS * large_tree.PER_TOP
DIRS, CD_DIRS = TOPS * large_tree.DIRS_PER_TOP, CD_TOPS * large_tree.DIRS_PER_TOP
# Each disk and each directory has its ID entry; Root is subdirectory 0 of every disk.
WANT = {"files": FILES + CD_FILES + DIRS + CD_DIRS + 2, "subdirectories": 1 + DIRS + CD_DIRS,
        "disks": 2}
LIMITS = {"files": "200000\r", "subdirs": "20000\r", "disks": "100\r"}
# Cataloguing takes seconds here, longer in a build with sanitizers.
SLOW = 120


@pytest.fixture(scope="module")
def media(tmp_path_factory):
    """The host tree and the CD image of its first CD_TOPS top directories, made once
    for the tests of this file, which only read them."""
    base = tmp_path_factory.mktemp("large")
    tree, iso = base / "tree", base / "big.iso"
    assert large_tree.make_tree(str(tree), TOPS) == (FILES, DIRS)
    large_tree.make_cd(str(tree), TOPS, str(iso), CD_TOPS)
    return f"{tree}:{iso}"


def raised_limits(menu, media):
    t = menu(env={"DISKLORE_DRIVE_A": media, "TZ": "UTC"})
    open_config(t)
    change(t, **LIMITS)
    to_menu(t)
    statistics(t)
    assert "(200000 max)" in t.text() and "(20000 max)" in t.text(), t.text()
    return t


def catalogue_both(t):
    """A: the host tree, which has no label and is named HOSTTREE, then the CD. The
    prompt for the next disk shows again once a disk has been read."""
    def next_prompt(asked):
        end = time.time() + SLOW
        while t.log.count(ADD_PROMPT.encode()) <= asked:
            t.pump()
            assert time.time() < end, t.text()
        t.settle()

    t.send("a")
    next_prompt(0)
    t.send(" ")
    t.wait_for("Enter option L,E,D,ENTER: ", timeout=SLOW)
    t.send("e")
    t.wait_for("Enter name for this disk: ")
    t.send("hosttree\r")
    t.wait_for("Volume name: HOSTTREE")
    next_prompt(1)
    t.send(" ")
    t.wait_for("Volume name: BIGCD", timeout=SLOW)
    next_prompt(2)
    assert b"Reached limit" not in t.log
    end_adding(t)


def print_all(t, path):
    """P of every entry by disk and name to a file without headers: its bytes."""
    t.send("p")
    t.wait_for("Enter list of desired options")
    t.send("\r")
    t.wait_for("Enter list of options separated by commas")
    t.send("3,1\r")
    t.wait_for("Output to Printer, Screen, Disk or Export (P/S/D/E)? ")
    t.send("d")
    t.wait_for("Enter disk file name: ")
    t.send(path.name + "\r")
    t.wait_for("Do you want headers in disk file? (Y/N) ")
    t.send("n")
    t.wait_for("How many blank lines do you want when first sort key changes? : ")
    t.send("0\r")
    t.wait_for("Enter option", timeout=SLOW)
    t.settle()
    return path.read_bytes()


def test_limits_raised_then_a_tree_and_a_cd_counted_found_and_listed(menu, media, tmp_path):
    t = raised_limits(menu, media)
    catalogue_both(t)
    assert statistics(t) == WANT

    # F of one name of the last top directory the CD holds: one line on each disk, in
    # its own directory, the CD's entry far beyond index 65,535.
    number = (CD_FILES - 1) // large_tree.SIZED * large_tree.SIZED
    name = large_tree.name_of(number)
    t.send("f")
    t.wait_for("Enter list of desired options")
    t.send("1\r")
    for answer in (name, ""):
        t.wait_for("Filespec: ")
        t.send(answer + "\r")
    t.wait_for("Hit any key for main menu...", timeout=SLOW)
    base, ext = name.split(".")
    rows = [r for r in t.text().splitlines() if r.startswith(f"{base:<8} {ext}")]
    assert len(rows) == 2, t.text()
    when = time.gmtime(large_tree.mtime_of(number))
    stamp = (f"{large_tree.size_of(number):>8}  {when.tm_mon:>2}/{when.tm_mday:>2}/"
             f"{when.tm_year % 100:>2} {when.tm_hour:>3}:{when.tm_min:02d}:{when.tm_sec:02d}")
    assert all(stamp in r for r in rows), (stamp, rows)
    assert sorted(r.split()[-2] for r in rows) == ["BIGCD", "HOSTTREE"]
    assert all(r.split()[-1] == "\\T19\\M4\\L3\\X" for r in rows), rows
    t.send(" ")
    back_to_menu(t)

    # P of everything to a file: a line for every entry, the named file's among them.
    lines = [ln for ln in print_all(t, tmp_path / "ALL.TXT").split(b"\r\n") if ln.strip()]
    assert len(lines) == WANT["files"]
    assert sum(1 for ln in lines if ln.startswith(base.encode().ljust(9))) == 2
    assert sum(1 for ln in lines if ln.startswith(b"Subdirectory ")) == DIRS + CD_DIRS


def test_written_and_read_back_by_a_new_run(menu, media, tmp_path):
    """Fails, rather than skips, while the database file has no form for tables beyond
    the classic 16-bit counts."""
    t = raised_limits(menu, media)
    catalogue_both(t)
    listed = print_all(t, tmp_path / "BEFORE.TXT")
    t.send("w")
    t.wait_for("Name of output file (default ")
    t.send("\r")
    t.wait_log("Ready", timeout=SLOW)
    back_to_menu(t)
    t.send("q")
    t.wait_for("Return to DOS (Y/N)? ")
    t.send("y")
    assert t.wait_exit() == 0

    t = raised_limits(menu, media)
    t.send("g")
    t.wait_for("Name of input file (default ")
    t.send("\r")
    t.wait_for("Enter option", timeout=SLOW)
    t.settle()
    assert statistics(t) == WANT, "the wide catalogue did not read back: " + t.text()
    assert print_all(t, tmp_path / "AFTER.TXT") == listed
