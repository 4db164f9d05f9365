"""ARC members without a name through the real program: a floppy whose archive has a
header without a name, catalogued with ARC extraction on and then listed with P and F;
and a catalogue saved with a nameless member, loaded at start and listed the same way."""
import os
import shutil
import struct
import subprocess

import pytest

from conftest import back_to_menu, config_bytes, crlf_lines
from disks import add_disks, end_adding, tools_missing
from term import ROOT

pytestmark = pytest.mark.skipif(bool(tools_missing()) or shutil.which("arc") is None,
                                reason="mtools/dosfstools/arc missing")

# snow raw expert bak ARC pf colour truncate one_line pause dup, then the nine print flags
FLAGS = "NNNYYYNNYNN" + "Y" * 9


def print_to_file(t, name="REPORT.TXT"):
    """P over every entry, unsorted, to a file without headers."""
    t.send("p")
    t.wait_for("Enter list of desired options")
    t.send("\r")
    t.wait_for("Enter list of options separated by commas")
    t.send("\r")
    t.wait_for("Output to Printer, Screen, Disk or Export (P/S/D/E)? ")
    t.send("d")
    t.wait_for("Enter disk file name: ")
    t.send(name + "\r")
    t.wait_for("Do you want headers in disk file? (Y/N) ")
    t.send("n")
    back_to_menu(t)


def find_all(t):
    """F over every entry; the screen of the listing."""
    t.send("f")
    t.wait_for("Enter list of desired options")
    t.send("\r")
    t.wait_for("Hit any key for main menu...")
    t.settle()
    shown = t.text()
    t.send(" ")
    back_to_menu(t)
    return shown


def test_catalogued_archive_with_a_nameless_header(run, tmp_path):
    disks = tmp_path / "disks"
    subprocess.run(["sh", os.path.join(ROOT, "tests/fixtures/make_nameless_arc.sh"), str(disks)],
                   check=True, capture_output=True)
    (tmp_path / "DISKLORE.CNF").write_bytes(config_bytes(flags=FLAGS))
    t = run(env={"QELICNF": "DISKLORE.CNF", "DISKLORE_DRIVE_A": str(disks / "nameless.img")})
    t.wait_for("Enter option", row=11)
    t.settle()
    add_disks(t, 1)
    assert "Bad header in A:\\NAMELESS.ARC" in t.text()
    end_adding(t)

    print_to_file(t)
    assert crlf_lines((tmp_path / "REPORT.TXT").read_bytes()) == [
        "Volume label                              ARCDISK     Root",
        "NAMELESS ARC     104   8/ 8/98   8:08:08  ARCDISK     Root",
        "ONE      TXT       3   1/ 2/85   3:04:06  ARCDISK     Root[NAMELESS.ARC]",
        "README   TXT      14   5/17/91  13:45:30  ARCDISK     Root",
        "",
    ]
    shown = find_all(t)
    assert "ONE      TXT       3" in shown
    assert "README   TXT      14" in shown


def record(name, ext, disk, subdir, comment=None):
    out = name.encode().ljust(9, b"\0") + ext.encode().ljust(4, b"\0")
    out += struct.pack("<HHIHH", 0x1234, 0x5678, 77, disk, subdir)
    return out + (b" " if comment is None else b"C" + comment.encode() + b"\n") + b" "


def test_saved_catalogue_with_nameless_members_loads_and_lists(on_catalogue, tmp_path):
    # TOOLS.ARC is entry 2, beyond the two subdirectory entries: a nameless member taken
    # for a subdirectory ID entry would name a directory that does not exist.
    files = [record("", "ID", 0, 0, "work disk"), record("README", "TXT", 0, 0),
             record("TOOLS", "ARC", 0, 1), record("", "", 0x8000, 2, "lost its name"),
             record("", "ID", 0x8000, 2)]
    disk = b"WORK".ljust(11) + struct.pack("<IIHHH", 362496, 1024, 3, 1, 0x1163) + b"N"
    db = b"DISKLORE\n3.38\n" + struct.pack("<HHH", 1, 2, len(files)) + disk
    db += struct.pack("<H", 0) + b"Root\n" + struct.pack("<H", 0) + b"\\UTIL\n" + b"".join(files)
    catalogue = tmp_path / "OLD.DIR"
    catalogue.write_bytes(db)
    t = on_catalogue(catalogue, config_bytes(flags=FLAGS))

    print_to_file(t)
    assert crlf_lines((tmp_path / "REPORT.TXT").read_bytes()) == [
        "Volume label                              WORK        Root  work disk",
        "README   TXT      77   1/20/89  10:51:48  WORK        Root",
        "TOOLS    ARC      77   1/20/89  10:51:48  WORK        \\UTIL",
        "                  77   1/20/89  10:51:48  WORK        \\UTIL[TOOLS.ARC]",
        "     lost its name",
        "         ID       77   1/20/89  10:51:48  WORK        \\UTIL[TOOLS.ARC]",
        "",
    ]
    shown = find_all(t)
    assert shown.count("[TOOLS.ARC]") == 2
    assert not [row for row in shown.splitlines() if row.startswith("Subdirectory")]
