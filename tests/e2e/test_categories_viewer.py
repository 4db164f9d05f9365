"""The predefined categories (E) and the file viewer (PF9 of C) through the real program
on a terminal: the table and its changes, the save question and the configuration file
written; the viewer on a FAT image, a directory drive and a changer, in screen modes 0
and 2."""
import os
import shutil
import subprocess
import time

import pytest

from conftest import DEFAULT_FLAGS, config_bytes
from disks import add_directory_drive, add_disks, comment_on, tools_missing
from term import ROOT, alt

pytestmark = pytest.mark.skipif(bool(tools_missing()), reason="mtools/dosfstools missing")

F8, F9, F10 = "\x1b[19~", "\x1b[20~", "\x1b[21~"
# The default flags with ibm_pf_layout (the sixth) off: PF9 is the key F9. With it on,
# the view key is F8.
PLAIN_FLAGS = DEFAULT_FLAGS[:5] + "N" + DEFAULT_FLAGS[6:]
SAVE = "Do you want to save configuration info? "
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
MODES = [pytest.param((0, 0, 25, 80), id="dos"), pytest.param((0xB800, 2, 25, 80), id="colour")]


def categories_of(config):
    """The 26 category lines of a configuration file, by letter."""
    lines = config.split(b"\n")[1:27]
    lines[0] = lines[0][2:]  # the two drive letters stand before A's text
    return dict(zip(LETTERS, (line.decode("latin-1") for line in lines)))


@pytest.fixture
def started(run, tmp_path):
    """DISKLORE at its main menu with a configuration file of these settings."""
    def go(screen=(0, 0, 25, 80), flags=PLAIN_FLAGS, env=None, args=()):
        (tmp_path / "DISKLORE.CNF").write_bytes(config_bytes(flags=flags, screen=screen))
        t = run(*args, env=dict({"QELICNF": "DISKLORE.CNF"}, **(env or {})))
        t.wait_for("Enter option", row=11)
        t.settle()
        return t
    return go


def at_prompt(t):
    t.wait_for("Hit Alt+key to be changed, or any other to continue: ", row=12)
    t.settle()


# ---- E ---------------------------------------------------------------------------------

@pytest.mark.parametrize("screen", MODES)
def test_e_changes_q_empties_b_and_saves_the_configuration(started, tmp_path, screen):
    t = started(screen=screen)
    t.send("e")
    at_prompt(t)
    assert t.row(0)[19:55] == "Predefined categories (with Alt key)"
    assert t.row(3).startswith("B: Business ")
    assert t.row(6)[52:].startswith("W: Word Processing")
    assert t.row(10).rstrip() == "I:" + " " * 24 + "R:"
    letter, field = t.cell(3, 0), t.cell(3, 3)
    assert field.bold and not letter.bold

    t.send(alt("q"))
    t.wait_for("Enter string for Alt-Q: ", row=14)
    t.send("Quick tools\r")
    at_prompt(t)
    assert t.row(9)[26:51] == "Q: Quick tools           "
    assert t.cell(9, 29).bold
    assert t.row(14).strip() == ""
    assert t.cursor == (53, 12)

    t.send(alt("b"))
    t.wait_for("Enter string for Alt-B: ", row=14)
    t.send("\r")
    at_prompt(t)
    assert t.row(3)[:25] == "B:" + " " * 23

    t.send("x")
    t.wait_for(SAVE)
    t.send("y")
    t.wait_for("Enter configuration file name (default is DISKLORE.CNF):")
    t.send("\r")
    t.wait_for("Enter option", row=11)
    cats = categories_of((tmp_path / "DISKLORE.CNF").read_bytes())
    assert cats["Q"] == "Quick tools" and cats["B"] == ""
    assert cats["G"] == "Games" and cats["W"] == "Word Processing"

    # The emptied letter inserts nothing in the line editor any more; Q gives its text.
    t.send("g")
    t.wait_for("Name of input file (default ")
    t.settle()
    before = len(t.log)
    t.send(alt("b"))
    end = time.time() + 10
    while b"\x07" not in t.log[before:]:
        t.pump()
        assert time.time() < end, "no beep for an empty category"
    t.send(alt("q"))
    t.wait_for("QUICK TOOLS")  # file names are upper-cased


def test_e_keeps_texts_after_esc_and_asks_nothing_without_a_change(started, tmp_path):
    t = started()
    config = (tmp_path / "DISKLORE.CNF").read_bytes()
    t.send("e")
    at_prompt(t)
    t.send(alt("g"))
    t.wait_for("Enter string for Alt-G: ", row=14)
    t.send("Arcade")
    t.wait_for("Arcade", row=14)
    t.send("\x1b")
    t.wait_for("*** Command aborted ***")
    t.settle()
    assert t.cursor == (53, 12)
    assert t.row(8).startswith("G: Games ")
    t.send(alt("1"))  # Alt with a digit is no letter: the dialog ends, nothing to save
    t.wait_for("Enter option", row=11)
    assert SAVE.encode() not in t.log
    assert (tmp_path / "DISKLORE.CNF").read_bytes() == config


# ---- the viewer --------------------------------------------------------------------------

@pytest.fixture(scope="module")
def media(tmp_path_factory):
    """The viewer's media: view.img (VIEWDISK), other.img (OTHER), nolabel.img and the
    directory dir/ holding the files of view.img."""
    base = tmp_path_factory.mktemp("viewer")
    subprocess.run(["sh", os.path.join(ROOT, "tests/fixtures/make_viewer_images.sh"),
                    str(base)], check=True, capture_output=True)
    return base


def window(t):
    return [t.row(r).rstrip() for r in range(14, 23)]


def message(t, text):
    t.wait_for(text + " - hit any key", row=24)


@pytest.mark.parametrize("screen", MODES)
def test_viewer_pages_a_file_of_twenty_lines_and_returns_to_the_form(started, media, screen):
    t = started(screen=screen, env={"DISKLORE_DRIVE_A": str(media / "view.img")})
    add_disks(t, 1, finish=True)
    comment_on(t, "TWENTY.TXT")
    form = [t.row(r) for r in range(0, 14)]
    t.send("note")
    t.wait_for("note", row=11)

    t.send(F9)
    t.wait_for("PF10 to return, any other to continue", row=23)
    t.wait_for("line 09", row=22)
    assert window(t) == ["line %02d" % i for i in range(1, 10)]
    assert t.row(23).index("PF10") == 20
    shown, label = t.cell(14, 0), t.cell(11, 0)
    assert shown.bold and not label.bold  # the file in the highlight attribute
    assert [t.row(r) for r in range(0, 11)] == form[:11]

    t.send(" ")
    t.wait_for("line 18", row=22)
    assert window(t) == ["line %02d" % i for i in range(10, 19)]
    t.send(" ")
    t.wait_for("PF10 to return", row=23)
    t.wait_for("line 20", row=15)
    assert window(t) == ["line 19", "line 20"] + [""] * 7
    assert "continue" not in t.row(23)
    t.send("q ")  # only PF10 leaves the end of the file
    t.settle()
    assert t.row(15) == "line 20".ljust(80)

    t.send(F10)
    t.wait_for(" - copy comment", row=15)  # the help area is back
    t.settle()
    assert "note" in t.row(11)  # and the edit line kept its text
    assert "Searching  forward" in t.row(24)
    t.send(F10)
    t.wait_for("Enter option", row=11)


def test_viewer_cleans_control_characters_and_shows_a_last_line_without_end(started, media):
    t = started(env={"DISKLORE_DRIVE_A": str(media / "view.img")})
    add_disks(t, 1, finish=True)
    comment_on(t, "CTRL.TXT")
    t.send(F9)
    t.wait_for("PF10 to return", row=23)
    t.wait_for(".. end", row=16)
    assert window(t)[:3] == ["a.b.c d.eA", "x", ".. end"]
    t.send(F10)
    t.wait_for(" - copy comment", row=15)
    t.send(F10)
    t.wait_for("Enter option", row=11)

    # Read as DOS text: a full 79-column line takes one row, Ctrl-Z ends the file.
    comment_on(t, "DOSTEXT.TXT")
    t.send(F9)
    t.wait_for("PF10 to return", row=23)
    t.wait_for("before ^Z", row=18)
    assert window(t)[1:6] == ["caf", " end", "x.y.z", "before ^Z", ""]
    assert len(window(t)[0]) == 79
    t.send(F10)
    t.wait_for(" - copy comment", row=15)
    t.send(F10)
    t.wait_for("Enter option", row=11)

    comment_on(t, "NOEND.TXT")
    t.send(F9)
    t.wait_for("PF10 to return", row=23)
    t.wait_for("last without end", row=15)
    assert window(t)[:2] == ["first", "last without end"]
    t.send(F10)


def test_viewer_on_a_changer_reports_the_wrong_disk(started, media):
    changer = f"{media / 'view.img'}:{media / 'other.img'}"
    t = started(env={"DISKLORE_DRIVE_A": changer})
    add_disks(t, 1, finish=True)  # view.img is read; the changer then holds other.img
    # Renamed in the catalogue, the disk is on no medium of the changer: the one in the
    # drive stays there and is checked.
    t.send("n")
    t.wait_for("Enter old disk name: ")
    t.send("viewdisk\r")
    t.wait_for("Enter new disk name: ")
    t.send("renamed\r")
    t.wait_for("Name changed to RENAMED")
    t.settle()
    comment_on(t, "NINE.TXT")
    t.send(F9)
    message(t, "Wrong disk, label is OTHER      ")  # the label as 11 characters
    t.send(" ")
    t.wait_for(" - copy comment", row=15)


def test_viewer_on_a_directory_drive_reports_a_missing_file(started, media, tmp_path):
    host = tmp_path / "host"
    shutil.copytree(media / "dir", host)
    t = started(env={"DISKLORE_DRIVE_A": str(host)})
    # an unlabelled directory is given a name of its own; one whose file system has a
    # label keeps it, and the viewer then finds that label again
    add_directory_drive(t)

    comment_on(t, "DEEP.TXT")
    t.send(F9)
    t.wait_for("deep in util", row=14)  # A:\DOS\UTIL\DEEP.TXT: no label, no comparison
    t.send(F10)
    t.wait_for(" - copy comment", row=15)
    t.send(F10)
    t.wait_for("Enter option", row=11)

    os.remove(host / "NINE.TXT")
    comment_on(t, "NINE.TXT")
    t.send(F9)
    message(t, "File A:\\NINE.TXT not found")
    t.send(" ")
    t.wait_for(" - copy comment", row=15)


@pytest.mark.skipif(shutil.which("arc") is None, reason="arc missing")
def test_viewer_refuses_a_member_of_an_arc_file(started, media, tmp_path):
    work = tmp_path / "arcwork"
    work.mkdir()
    shutil.copy(media / "src" / "NINE.TXT", work / "INSIDE.TXT")
    subprocess.run(["arc", "a", "PACK.ARC", "INSIDE.TXT"], cwd=work, check=True,
                   capture_output=True)
    image = tmp_path / "arc.img"
    shutil.copy(media / "view.img", image)
    subprocess.run(["mcopy", "-i", str(image), str(work / "PACK.ARC"), "::/"], check=True,
                   env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    arc_flags = DEFAULT_FLAGS[:4] + "Y" + DEFAULT_FLAGS[5:]  # IBM PF layout on
    t = started(flags=arc_flags, env={"DISKLORE_DRIVE_A": str(image)})
    add_disks(t, 1, finish=True)
    comment_on(t, "INSIDE.TXT")
    t.wait_for("[PACK.ARC]", row=2)
    t.send(F8)
    message(t, "Sorry, viewing member of .ARC file not implemented")
    t.send(" ")
    t.wait_for(" - copy comment", row=15)
