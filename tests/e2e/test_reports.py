"""The file listing through the real program: F and ^F on the screen, P to a report
file, to the printer and as export records, a full disk and Ctrl-C. One catalogue for
the module: two FAT floppies (one with an ARC archive) indexed with A and saved with W,
then comments and categories written into the saved database file."""
import csv
import os
import shutil
import struct
import subprocess

import pytest

from conftest import back_to_menu, config_bytes, crlf_lines, indexed_images, write_db
from disks import tools_missing
from term import ctrl

pytestmark = pytest.mark.skipif(bool(tools_missing()) or shutil.which("arc") is None,
                                reason="mtools/dosfstools/arc missing")

# snow raw expert bak ARC pf colour truncate one_line pause dup, then the nine print flags
FLAGS = "NNNYYYNNYNY" + "Y" * 9
CLOCK = "1988-09-07 09:05:00"
CHESS_NOTE = "A chess program with an opening book and a long comment of seventy chr"
README_NOTE = 'say "hi", twice'
TAB_NOTE = 'tab\there "q"'


def flags(truncate="N", one_line="Y", dup="Y"):
    return FLAGS[:7] + truncate + one_line + FLAGS[9] + dup + FLAGS[11:]


def annotate(files):
    for f in files:
        key = (f["name"], f["ext"], f["disk"])
        if key == ("README", "TXT", 0):
            f["comment"], f["category"] = README_NOTE, "Docs"
        elif key == ("CHESS", "EXE", 1):
            f["comment"], f["category"] = CHESS_NOTE, "Games"
        elif key == ("LIST", "COM", 0):
            f["comment"] = TAB_NOTE
        elif key == ("", "ID", 0) and struct.unpack_from("<H", f["fixed"], 23)[0] == 0:
            f["comment"] = "work disk"


@pytest.fixture(scope="module")
def catalogue(tmp_path_factory):
    """CAT.DIR: both disks indexed, with comments and categories."""
    base = tmp_path_factory.mktemp("reports")
    header, dks, subs, files = indexed_images(base, "make_report_images.sh", FLAGS, 2)
    annotate(files)
    path = base / "CAT.DIR"
    path.write_bytes(write_db(header, dks, subs, files))
    return path


@pytest.fixture
def start(on_catalogue, catalogue):
    """DISKLORE at its main menu with the catalogue loaded and a configuration made of
    these flags and printer settings."""
    def go(env=None, faketime=None, **config):
        config.setdefault("flags", FLAGS)
        return on_catalogue(catalogue, config_bytes(**config), env=env, faketime=faketime)
    return go


# The P selection: both READMEs, the archive, its member READ.ME and CHESS.EXE.
SPECS = ["README.TXT", "*.ARC", "*.ME", "CHESS.EXE"]


def print_selection(t, sort="3,1"):
    t.send("p")
    t.wait_for("Enter list of desired options")
    t.send("1\r")
    for spec in SPECS:
        t.wait_for("Filespec: ")
        t.send(spec + "\r")
    t.wait_for("Filespec: ")
    t.send("\r")
    t.wait_for("Enter list of options separated by commas")
    t.send(sort + "\r")
    t.wait_for("Output to Printer, Screen, Disk or Export (P/S/D/E)? ")


def line(name, ext, size, date, time, vol, path="Root", arc="", dup=" "):
    m, d, y = date
    h, mi, s = time
    return ("%-9s%-3s%s%8d  %2d/%2d/%2d  %2d:%02d:%02d  %-11s %s%s"
            % (name, ext, dup, size, m, d, y, h, mi, s, vol, path, arc))


CHESS = line("CHESS", "EXE", 4242, (9, 7, 88), (23, 59, 58), "GAMES")
README_GAMES = line("README", "TXT", 16, (1, 2, 92), (3, 4, 6), "GAMES")
READ_ME = line("READ", "ME", 13, (9, 7, 88), (8, 30, 2), "WORK", arc="[TOOLS.ARC]")
README_WORK = line("README", "TXT", 14, (5, 17, 91), (13, 45, 30), "WORK")
TOOLS = line("TOOLS", "ARC", 224, (8, 8, 98), (8, 8, 8), "WORK")
HEADER = ["        CAT.DIR Listing  9:05  September 7, 1988              page 1",
          "  File name      Size     Last updated     Disk volume Subdirectory"]

# truncate_lines, one_line, typed blank lines: the listing below the header.
PLACEMENTS = {
    "one line": ("N", "Y", "", [
        CHESS, "     " + CHESS_NOTE, "     (Games)", README_GAMES, "",
        READ_ME, README_WORK + "  " + README_NOTE, "     (Docs)", TOOLS]),
    "truncated": ("Y", "Y", "0", [
        CHESS + "  " + CHESS_NOTE[:80 - len(CHESS) - 2], README_GAMES,
        READ_ME, README_WORK + "  " + README_NOTE, TOOLS]),
    "own lines": ("N", "N", "2", [
        CHESS, "     " + CHESS_NOTE, "     (Games)", README_GAMES, "", "",
        READ_ME, README_WORK, "     " + README_NOTE, "     (Docs)", TOOLS]),
}


@pytest.mark.parametrize("mode", list(PLACEMENTS))
def test_print_to_a_disk_file(start, tmp_path, mode):
    truncate, one_line, blank, body = PLACEMENTS[mode]
    t = start(faketime=CLOCK, flags=flags(truncate, one_line))
    print_selection(t)
    t.send("d")
    t.wait_for("Enter disk file name: ")
    t.send("REPORT.TXT\r")
    t.wait_for("Do you want headers in disk file? (Y/N) ")
    t.send("y")
    t.wait_for("How many blank lines do you want when first sort key changes? : 1")
    t.send(blank + "\r")
    back_to_menu(t)
    lines = crlf_lines((tmp_path / "REPORT.TXT").read_bytes())
    assert lines == HEADER + body + ["\f\r"]


def test_existing_report_file_is_overwritten_only_when_confirmed(start, tmp_path):
    (tmp_path / "REPORT.TXT").write_bytes(b"keep me")
    t = start()
    print_selection(t, sort="")
    t.send("d")
    t.wait_for("Enter disk file name: ")
    t.send("REPORT.TXT\r")
    t.wait_for("File REPORT.TXT already exists, OK to overwrite it (Y/N)? ")
    t.send("n")
    t.wait_for("Enter disk file name: ", timeout=5)
    t.send("\x1b")
    back_to_menu(t)
    assert (tmp_path / "REPORT.TXT").read_bytes() == b"keep me"


def test_find_pauses_after_22_lines_and_ctrl_c_asks_to_abort(start):
    t = start()
    t.send("f")
    t.wait_for("Enter list of desired options")
    t.send("\r")
    t.wait_for("--More--")
    t.settle()
    assert "CAT.DIR Listing" in t.row(0)
    assert t.row(1).startswith("  File name ")
    assert t.row(2).startswith("Volume label")
    assert "work disk" in t.row(2)
    assert all(t.row(r).strip() for r in range(2, 24))
    assert t.row(24).startswith("--More--")
    t.send(ctrl("c"))
    t.wait_for("Abort printing (Y/N)? ")
    t.send("y")
    t.wait_for("Hit any key for main menu...")
    t.send(" ")
    back_to_menu(t)


def test_quick_find_flags_the_second_twin(start):
    t = start()
    t.send(ctrl("f"))
    t.wait_for("Enter file selection specs (one per line):")
    t.wait_for("Filespec: ")
    t.send("README.TXT\r")
    t.wait_for("Filespec: ")
    t.send("\r")
    t.wait_for("Hit any key for main menu...")
    rows = [r for r in t.text().splitlines() if r.startswith("README")]
    assert len(rows) == 2
    assert rows[0].startswith("README   TXT       14") and README_NOTE in rows[0]
    assert rows[1].startswith("README   TXT*      16")
    assert "(Docs)" in t.text()
    t.send(" ")
    back_to_menu(t)


@pytest.mark.parametrize("sep", [",", " ", "\t"])
def test_export_reads_back_with_csv(start, tmp_path, sep):
    t = start(flags=flags(dup="N"))
    t.send("p")
    t.wait_for("Enter list of desired options")
    t.send("\r")
    t.wait_for("Enter list of options separated by commas")
    t.send("\r")
    t.wait_for("Output to Printer, Screen, Disk or Export (P/S/D/E)? ")
    t.send("e")
    t.wait_for("Enter character to use as field separator (comma, space, tab, etc): ")
    t.send(sep)
    t.wait_for("Enter disk file name: ")
    t.send("EXPORT.TXT\r")
    back_to_menu(t)
    with open(tmp_path / "EXPORT.TXT", newline="", encoding="latin-1") as f:
        rows = list(csv.reader(f, delimiter=sep, quotechar='"'))
    assert all(len(r) == 14 for r in rows), rows
    assert len(rows) == 31  # every file, no ID entries
    by_name = {(r[0], r[1], r[9]): r for r in rows}
    assert by_name[("README", "TXT", "WORK       ")] == [
        "README", "TXT", "14", "5", "17", "91", "13", "45", "30", "WORK       ", "Root", "",
        README_NOTE, "Docs"]
    assert by_name[("LIST", "COM", "WORK       ")][9:] == ["WORK       ", "\\UTIL", "",
                                                          TAB_NOTE, ""]
    assert by_name[("READ", "ME", "WORK       ")][10:12] == ["Root", "TOOLS"]
    assert by_name[("CHESS", "EXE", "GAMES      ")][12:] == [CHESS_NOTE, "Games"]
    assert b"\f" not in (tmp_path / "EXPORT.TXT").read_bytes()


@pytest.mark.parametrize("printer", ["file", "command"])
def test_printer_device(start, tmp_path, printer):
    out = tmp_path / "printed.txt"
    prn = str(out) if printer == "file" else "|cat > '%s'" % out
    t = start(env={"DISKLORE_PRN": prn}, faketime=CLOCK)
    print_selection(t, sort="")
    t.send("p")
    t.wait_for("Ready printer - hit any key")
    t.send(" ")
    back_to_menu(t)
    lines = crlf_lines(out.read_bytes())
    assert lines[:2] == HEADER
    assert lines[2] == README_WORK + "  " + README_NOTE
    assert lines[-1] == "\f\r"


def test_printer_that_cannot_open(start):
    t = start(env={"DISKLORE_PRN": "|no-such-printer-command"})
    print_selection(t, sort="")
    t.send("p")
    t.wait_for("Unable to open PRN for output")
    t.wait_for("command not found: no-such-printer-command - hit any key")
    t.send(" ")
    back_to_menu(t)


def test_ctrl_c_during_a_report_to_a_file(start, tmp_path):
    t = start()
    print_selection(t, sort="")
    t.send("d")
    t.wait_for("Enter disk file name: ")
    t.send("REPORT.TXT\r")
    t.wait_for("Do you want headers in disk file? (Y/N) ")
    t.send("n" + ctrl("c"))
    t.wait_for("Abort printing (Y/N)? ")
    t.send("y")
    back_to_menu(t)
    lines = crlf_lines((tmp_path / "REPORT.TXT").read_bytes())
    assert lines == [README_WORK + "  " + README_NOTE, "     (Docs)", ""]


@pytest.mark.skipif(os.geteuid() != 0, reason="mounting a tmpfs needs root")
def test_full_disk_ends_the_report_and_the_program_goes_on(start, tmp_path):
    full = tmp_path / "FULL"
    full.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(full)], check=True)
    try:
        try:
            with open(full / "FILLER", "wb") as f:
                while True:
                    f.write(b"x" * 4096)
                    f.flush()
        except OSError:
            pass
        t = start()
        print_selection(t, sort="")
        t.send("d")
        t.wait_for("Enter disk file name: ")
        t.send("FULL\\OUT.TXT\r")
        t.wait_for("Do you want headers in disk file? (Y/N) ")
        t.send("y")
        t.wait_for("Output error (full disk?) - hit any key")
        t.send(" ")
        back_to_menu(t)
        # Still usable: the next report reaches the screen.
        t.send(ctrl("f"))
        t.wait_for("Filespec: ")
        t.send("CHESS.EXE\r\r")
        t.wait_for("Hit any key for main menu...")
        assert "CHESS    EXE" in t.text()
        t.send(" ")
        back_to_menu(t)
        t.send(ctrl("q"))
        assert t.wait_exit() == 0
    finally:
        subprocess.run(["umount", str(full)], check=False)
