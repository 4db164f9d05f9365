"""The comment editor (C) through the real program on a terminal. One catalogue for the
module: two FAT floppies made with mkfs.fat and mtools and one directory drive, indexed
with A from a changer and saved with W. Each test starts DISKLORE on a copy of it."""
import shutil
import time

import pytest

from conftest import DEFAULT_FLAGS, config_bytes, index_and_save, read_db
from disks import add_directory_drive, make_image, tools_missing
from term import KEYS, ctrl

pytestmark = pytest.mark.skipif(bool(tools_missing()), reason="mtools/dosfstools missing")

KEYS = dict(KEYS, Ins="\x1b[2~", Del="\x1b[3~", CLeft="\x1b[1;5D", CRight="\x1b[1;5C",
            CEnd="\x1b[1;5F", AltF1="\x1b[1;3P", ShiftF1="\x1b[1;2P")
# The default flags with ibm_pf_layout (the sixth) off: the keys act as they are named.
PLAIN_FLAGS = DEFAULT_FLAGS[:5] + "N" + DEFAULT_FLAGS[6:]
NOTE_64 = "".join(chr(ord("a") + i % 26) for i in range(64))


@pytest.fixture(scope="module")
def catalogue(tmp_path_factory):
    """CAT.DIR: WORK (README.TXT, UTIL\\LIST.COM), GAMES (CHESS.EXE, GO.EXE) and the
    directory drive HOSTDIR (PLAIN.TXT), without any comment."""
    base = tmp_path_factory.mktemp("comments")
    work = make_image(base / "1.img", label="WORK", dirs=["UTIL"],
                      files={"README.TXT": "hello\r\n", "UTIL/LIST.COM": "l"})
    games = make_image(base / "2.img", label="GAMES",
                       files={"CHESS.EXE": "chess", "GO.EXE": "go"})
    host = base / "host"
    host.mkdir()
    (host / "PLAIN.TXT").write_text("plain\n")
    (base / "DISKLORE.CNF").write_bytes(config_bytes())
    env = {"QELICNF": "DISKLORE.CNF", "DISKLORE_DRIVE_A": f"{work}:{games}:{host}"}
    saved = index_and_save(
        base, env, lambda t: add_directory_drive(t, 2, shown=("Volume name: ", "HOSTDIR")))
    shutil.copy(saved, base / "CAT.DIR")
    return base / "CAT.DIR"


@pytest.fixture
def start(on_catalogue, catalogue):
    """DISKLORE at its main menu with the catalogue loaded."""
    def go(flags=PLAIN_FLAGS, screen=(0, 0, 25, 80), env=None):
        return on_catalogue(catalogue, config_bytes(flags=flags, screen=screen), env=env)
    return go


def begin(t, options="1", specs=(), sort=""):
    """C with an option line, its file specs and a sort line, up to the form."""
    t.send("c")
    t.wait_for("Enter list of desired options")
    t.send(options + "\r")
    if specs:
        for spec in list(specs) + [""]:
            t.wait_for("Filespec: ")
            t.settle()
            t.send(spec + "\r")
    t.wait_for("Enter list of options separated by commas")
    t.send(sort + "\r")
    t.wait_for("Add comments menu", row=0)
    t.settle()


def keys(t, *names):
    for name in names:
        t.send(KEYS.get(name, name))
    t.settle()


def showing(t, name):
    """Waits until the form shows this file name."""
    t.wait_for(name, row=2)
    t.settle()


def db_texts(path):
    """(name.ext, disk index) -> (comment, category) of every entry of a database file."""
    _, _, _, files = read_db(path.read_bytes())
    return {(f["name"] + "." + f["ext"], f["disk"]): (f["comment"], f["category"])
            for f in files}


def test_walk_store_copy_delete_and_the_list_again(start, tmp_path):
    t = start()
    # GAMES (disk 1): CHESS, GO; WORK (disk 0): README, by disk name and file name.
    begin(t, specs=["*.EXE", "README.TXT"], sort="3,1")
    showing(t, "CHESS.EXE")
    assert t.row(2)[9:20] == "GAMES      "
    assert t.row(3).rstrip() == "Subdirectory:  Root"
    keys(t, "A chess game", "Enter", "Games", "\x1bb")
    assert t.row(12).rstrip() == "   category: Games, Business"
    assert t.cursor == (13 + len("Games, Business"), 12)
    keys(t, "F5")

    showing(t, "GO.EXE")
    assert t.row(5).rstrip() == "Copy buffer: A chess game"
    assert t.row(6).rstrip() == "             Games, Business"
    keys(t, "F3")
    assert t.row(11).rstrip() == "New comment: A chess game"
    assert t.cursor == (13 + len("A chess game"), 11)
    keys(t, "CLeft", "Ins", "board ")
    assert t.row(24)[67:79] == " INSERT  ON "
    keys(t, "Home", "CRight", "Ins", "CHESS")
    assert t.row(24)[67:79] == " INSERT OFF "
    assert t.row(11).rstrip() == "New comment: A CHESS board game"
    keys(t, "F5")

    showing(t, "README.TXT")
    keys(t, NOTE_64)
    bells = t.log.count(b"\x07")
    keys(t, "!")
    assert t.log.count(b"\x07") == bells + 1
    assert t.row(11).rstrip() == "New comment: " + NOTE_64
    keys(t, "F5")

    # Running off the end of a selection by names asks for names again.
    t.wait_for("No more matching files.")
    t.wait_for("Filespec: ")
    t.send("*.EXE\r")
    t.wait_for("Filespec: ")
    t.send("\r")
    showing(t, "CHESS.EXE")
    assert t.row(8).rstrip() == "Current file:A chess game"
    assert t.row(9).rstrip() == "             Games, Business"
    assert t.row(5).rstrip() == "Copy buffer: " + NOTE_64
    keys(t, "F7")
    assert t.row(9).rstrip() == "             (deleted)"
    keys(t, "F4")
    showing(t, "GO.EXE")
    keys(t, "F6")
    assert t.row(8).rstrip() == "Current file:(deleted)"
    keys(t, "F8")
    assert t.row(24)[44:64] == " Searching backward "
    keys(t, "F4")
    showing(t, "CHESS.EXE")
    assert t.row(9).strip() == ""
    # PF1 takes the entry's own comment, not the copy buffer's.
    keys(t, "F1")
    assert t.row(11).rstrip() == "New comment: A chess game"
    keys(t, "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "F5")
    # Backwards past the first entry: the names are asked for again; ESC ends it.
    t.wait_for("No more matching files.")
    t.wait_for("Filespec: ")
    t.send("\x1b")
    t.wait_for("No more files match specification - hit any key")
    t.send(" ")
    t.wait_for("Enter option", row=11)
    t.settle()

    # W keeps the texts in the database file, G reads them back, P lists them.
    t.send("w")
    t.wait_for("Name of output file (default ")
    t.send("\r")
    t.wait_log("Ready")
    t.settle()
    texts = db_texts(tmp_path / "CAT.DIR")
    assert texts[("CHESS.EXE", 1)] == ("A chess", None)
    assert texts[("GO.EXE", 1)] == (None, "Games, Business")
    assert texts[("README.TXT", 0)] == (NOTE_64, None)
    assert texts[("LIST.COM", 0)] == (None, None)

    t.send("g")
    t.wait_for("Name of input file (default ")
    t.send("\r")
    t.wait_for("Enter option", row=11)
    t.settle()
    t.send("p")
    t.wait_for("Enter list of desired options")
    t.send("\r")
    t.wait_for("Enter list of options separated by commas")
    t.send("3,1\r")
    t.wait_for("Output to Printer, Screen, Disk or Export (P/S/D/E)? ")
    t.send("d")
    t.wait_for("Enter disk file name: ")
    t.send("LIST.TXT\r")
    t.wait_for("Do you want headers in disk file? (Y/N) ")
    t.send("n")
    t.wait_for("How many blank lines")
    t.send("0\r")
    t.wait_for("Enter option")
    t.settle()
    report = (tmp_path / "LIST.TXT").read_bytes().decode("latin-1")
    assert "A chess" in report
    assert "(Games, Business)" in report
    assert NOTE_64 in report
    assert "A chess game" not in report


def test_the_disk_id_entry_carries_the_disk_comment(start, tmp_path):
    t = start()
    t.send("c")
    t.wait_for("Enter list of desired options")
    t.send("3\r")
    t.wait_for("Enter disk name: ")
    t.send("work\r")
    t.wait_for("Enter list of options separated by commas")
    t.send("\r")
    t.wait_for("Add comments menu", row=0)
    showing(t, ".ID")
    assert t.row(2)[34:38] == ".ID "
    assert t.row(3).rstrip() == "Subdirectory:  Root"
    keys(t, "work disk", "Enter", "floppies", "F5", "F10")
    t.wait_for("Enter option", row=11)
    t.settle()

    t.send("w")
    t.wait_for("Name of output file (default ")
    t.send("\r")
    t.wait_log("Ready")
    t.settle()
    _, _, _, files = read_db((tmp_path / "CAT.DIR").read_bytes())
    ids = [(f["comment"], f["category"]) for f in files if f["name"] == "" and f["disk"] == 0]
    assert ids[0] == ("work disk", "floppies")
    assert all(texts == (None, None) for texts in ids[1:])

    t.send("g")
    t.wait_for("Name of input file (default ")
    t.send("\r")
    t.wait_for("Enter option", row=11)
    t.settle()
    t.send("v")
    t.wait_for("Enter option 0,1,2,U, ")
    t.send("0")
    t.wait_for("Print comments? (Y/N): ")
    t.send("y")
    t.wait_for("Output to Printer, Screen, Disk or Export (P/S/D/E)? ")
    t.send("s")
    t.wait_for("work disk")
    t.settle()
    rows = t.text().splitlines()
    at = next(i for i, r in enumerate(rows) if r.startswith("WORK"))
    # The disk line is followed by the texts of its ID entry.
    assert "work disk" in rows[at] + rows[at + 1], "\n".join(rows)
    assert "(floppies)" in rows[at] + rows[at + 1] + rows[at + 2], "\n".join(rows)
    assert "work disk" not in " ".join(rows[:at])


@pytest.mark.parametrize("mode,flags", [(0, DEFAULT_FLAGS), (2, PLAIN_FLAGS)])
def test_form_attributes_and_help(start, mode, flags):
    t = start(flags=flags, screen=(0, mode, 25, 80))
    begin(t, specs=["CHESS.EXE"])
    showing(t, "CHESS.EXE")
    keys(t, "abc")
    label, field, status = t.cell(2, 0), t.cell(2, 9), t.cell(24, 44)
    assert not label.bold and field.bold
    assert t.cell(11, 13).bold and not t.cell(11, 0).bold
    assert (status.fg, status.bg) != (label.fg, label.bg) or status.reverse
    assert t.row(24)[44:64] == " Searching  forward "
    assert t.row(24)[67:79] == " INSERT OFF "
    delete = "PF 2" if flags == DEFAULT_FLAGS else "PF 6"
    assert t.row(15).rstrip() == "PF 1 - copy comment".ljust(40) + delete + " - delete comment"
    assert t.row(20).startswith("ENTER  - comment/category toggle")
    assert t.row(21).rstrip() == "Alt-PF1 - toggle help".ljust(40) + "Ctrl-END - delete to end"
    assert t.cursor == (16, 11)
    # Alt-PF1 shows the predefined categories in the help area, Shift-PF1 the keys again.
    keys(t, "AltF1")
    assert t.row(15).startswith("B: Business")
    assert "Games" in t.row(20)
    assert t.row(11).rstrip() == "New comment: abc"
    keys(t, "ShiftF1")
    assert t.row(15).startswith("PF 1")
    keys(t, "F10")
    t.wait_for("Enter option", row=11)


def test_esc_stays_and_ctrl_r_redraws(start):
    t = start()
    begin(t, specs=["GO.EXE"])
    showing(t, "GO.EXE")
    keys(t, "typed")
    bells = t.log.count(b"\x07")
    t.send("\x1b")
    time.sleep(0.2)  # past the terminal's ESC delay: a lone ESC
    keys(t, "x")
    assert t.log.count(b"\x07") == bells + 1
    assert "Add comments menu" in t.row(0)
    assert t.row(11).rstrip() == "New comment: typedx"
    keys(t, ctrl("r"))
    assert t.row(11).rstrip() == "New comment:"
    assert "GO.EXE" in t.row(2)
    assert t.row(24)[44:64] == " Searching  forward "
    keys(t, "F10")
    t.wait_for("Enter option", row=11)


def test_view_file_returns_to_the_form_as_it_was(start, catalogue):
    t = start(env={"DISKLORE_DRIVE_A": str(catalogue.parent / "1.img"), "QELREADY": "1"})
    begin(t, specs=["README.TXT", "CHESS.EXE"], sort="1")
    showing(t, "CHESS.EXE")
    keys(t, "kept")
    # CHESS.EXE lies on GAMES; WORK is in the drive.
    keys(t, "F9")
    t.wait_for("Wrong disk, label is WORK")
    t.send(" ")
    t.settle()
    assert t.row(11).rstrip() == "New comment: kept"
    assert t.row(24)[:44].strip() == ""
    assert t.row(15).startswith("PF 1")
    keys(t, "F4")
    showing(t, "README.TXT")
    keys(t, "F9")
    t.wait_for("PF10 to return", row=23)
    assert t.row(14).rstrip() == "hello"
    assert "Add comments menu" in t.row(0)
    keys(t, "F10")
    assert t.row(15).startswith("PF 1")
    assert t.row(24)[44:64] == " Searching  forward "
    assert "PF10 to return" not in t.row(23)
    keys(t, "F10")
    t.wait_for("Enter option", row=11)
