"""CD-ROM images catalogued like any disk: in a changer beside FAT floppies, in the
statistics, the volume listing and a file listing, listed with ^D, and damaged ones that
end in an error or a partial catalogue, never a hang."""
import csv
import os
import shutil
import subprocess

import pytest

from conftest import back_to_menu
from disks import ADD_PROMPT, add_disks, make_image, statistics, tools_missing
from term import ROOT, ctrl

pytestmark = pytest.mark.skipif(
    bool(tools_missing()) or shutil.which("genisoimage") is None,
    reason="mtools/dosfstools or genisoimage missing")

WORK = {"README.TXT": "work disk\r\n", "UTIL/LIST.COM": "lister"}
GAMES = {"CHESS.EXE": "chess", "HISCORE.DAT": "AAA 10000"}
# The CD's files: host path, text, date (UTC); level 2 keeps the long names, which the
# drive shows as aliases.
CD_FILES = [
    ("README.TXT", "Shareware CD\r\n", "1991-05-17 13:45:30"),
    ("a_long_file_name.text", "long", "1992-02-02 02:02:02"),
    ("UTILS/LIST.COM", "a lister", "1988-02-02 02:02:02"),
    ("UTILS/DEEP/DEEPFILE.BIN", "deep", "1993-03-03 03:03:02"),
]


def make_cd(folder, label="SHARE_CD"):
    tree = folder / "cdtree"
    for name, text, date in CD_FILES:
        path = tree / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        subprocess.run(["touch", "-d", date + " UTC", str(path)], check=True)
    iso = folder / "cd.iso"
    subprocess.run(["genisoimage", "-quiet", "-iso-level", "2", "-V", label, "-o", str(iso),
                    str(tree)], check=True, env=dict(os.environ, TZ="UTC"))
    shutil.rmtree(tree)
    return str(iso)


@pytest.fixture
def changer(tmp_path):
    """Two floppies and a CD, as a list for drive A."""
    work = make_image(tmp_path / "work.img", "WORK", WORK, dirs=["UTIL"])
    games = make_image(tmp_path / "games.img", "GAMES", GAMES)
    return ":".join([work, games, make_cd(tmp_path)])


def iso_blocks(iso):
    out = subprocess.run(["isoinfo", "-d", "-i", iso], capture_output=True, text=True).stdout
    return int(out.split("Volume size is: ")[1].split()[0])


def test_changer_of_floppies_and_a_cd(menu, changer, tmp_path):
    t = menu(env={"DISKLORE_DRIVE_A": changer})
    add_disks(t, 3)
    for name in ("Volume name: WORK", "Volume name: GAMES", "Volume name: SHARE_CD"):
        assert name in t.text()
    # the changer has run out: N ends the command
    t.send(" ")
    t.wait_for("Hit Y to retry, N to cancel operation: ")
    t.send("n")
    back_to_menu(t)
    # files: 2 + 2 + 4 files, 3 disk ID entries, UTIL, UTILS and DEEP; Root counts too
    assert statistics(t) == {"files": 8 + 3 + 3, "subdirectories": 1 + 3, "disks": 3}

    # The space of each disk: the floppies' from their FAT, the CD's its volume, none free.
    t.send("v")
    t.wait_for("Enter option 0,1,2,U, ESC to abort: ")
    t.send("u")
    t.wait_for("Print comments? (Y/N): N")
    t.send("n")
    t.wait_for("Output to Printer, Screen, Disk or Export (P/S/D/E)? ")
    t.send("e")
    t.wait_for("Enter character to use as field separator (comma, space, tab, etc): ")
    t.send(",")
    t.wait_for("Enter disk file name: ")
    t.send("VOL.CSV\r")
    back_to_menu(t)
    with open(tmp_path / "VOL.CSV", newline="", encoding="latin-1") as f:
        rows = {r[0].rstrip(): r for r in csv.reader(f)}
    assert sorted(rows) == ["GAMES", "SHARE_CD", "WORK"]
    cd = changer.split(":")[2]
    assert rows["SHARE_CD"][1:5] == ["0", str(iso_blocks(cd) * 2048), "4", "2"]
    assert rows["WORK"][2] == str(2847 * 512)
    assert int(rows["WORK"][1]) > 0


def test_file_listing_of_the_cd_to_a_file(menu, changer, tmp_path):
    t = menu(env={"DISKLORE_DRIVE_A": changer})
    add_disks(t, 3, finish=True)
    t.send("p")
    t.wait_for("Enter list of desired options")
    t.send("3\r")
    t.wait_for("Enter disk name: ")
    t.send("share_cd\r")
    t.wait_for("Enter list of options separated by commas")
    t.send("1\r")
    t.wait_for("Output to Printer, Screen, Disk or Export (P/S/D/E)? ")
    t.send("d")
    t.wait_for("Enter disk file name: ")
    t.send("CD.TXT\r")
    t.wait_for("Do you want headers in disk file? (Y/N) ")
    t.send("n")
    t.wait_for("How many blank lines do you want when first sort key changes? : ")
    t.send("0\r")
    back_to_menu(t)
    text = (tmp_path / "CD.TXT").read_bytes().decode("latin-1")
    lines = [line.rstrip() for line in text.split("\r\n") if line.strip() and line != "\f"]
    # The disk's and its directories' ID entries first (empty names), then its files by
    # name: the aliases, sizes, dates and times as the CD records them.
    assert lines == [
        "Volume label                              SHARE_CD    Root",
        "Subdirectory                              SHARE_CD    \\UTILS\\DEEP",
        "Subdirectory                              SHARE_CD    \\UTILS",
        "A_LONG~1 TEX       4   2/ 2/92   2:02:02  SHARE_CD    Root",
        "DEEPFILE BIN       4   3/ 3/93   3:03:02  SHARE_CD    \\UTILS\\DEEP",
        "LIST     COM       8   2/ 2/88   2:02:02  SHARE_CD    \\UTILS",
        "README   TXT      14   5/17/91  13:45:30  SHARE_CD    Root",
    ]


def test_directory_listing_of_the_cd(menu, tmp_path):
    t = menu(env={"DISKLORE_DRIVE_A": make_cd(tmp_path)})
    t.send(ctrl("d"))
    t.wait_for("Hit return for all files on disk A, or enter path and file spec")
    t.key("Enter")
    t.wait_for("Hit any key for main menu...")
    screen = t.text()
    assert "Volume label is SHARE_CD" in screen
    rows = [r.rstrip() for r in screen.splitlines()]
    at = rows.index("A:\\*.*")
    assert rows[at:at + 7] == ["A:\\*.*", "  A_LONG~1.TEX", "  README.TXT", "A:\\UTILS\\*.*",
                               "  LIST.COM", "A:\\UTILS\\DEEP\\*.*", "  DEEPFILE.BIN"]
    t.send(" ")
    back_to_menu(t)
    # The label of a CD cannot be changed.
    t.send("l")
    t.wait_for("Volume name: SHARE_CD")
    t.wait_for("Enter desired volume name: ")
    t.send("other\r")
    # and says why on the row under the message
    t.wait_for("/cd.iso: a CD-ROM's label cannot be written - hit any key")
    assert "Unable to change volume name" in t.text()
    t.send(" ")
    back_to_menu(t)
    t.send("d")
    t.wait_for("files          (3000 max)")


# The damaged copies of tests/fixtures/make_iso_images.sh and what A makes of each: the
# ready check's reason when the volume cannot be read at all, else the file entries
# recorded (a range where the damage leaves some unknown number) and the subdirectories.
# The whole of level1.iso, without ARC members, is 73 entries (the disk's ID entry, 7
# files of the root, MANY's ID and 60 files, UTILS's and DEEP's ID and one file each)
# in Root, MANY, UTILS and UTILS\DEEP.
DAMAGED = {
    "overrun.iso": ((13, 13), 4),  # MANY's records are lost
    "beyond.iso": ((70, 70), 3),   # UTILS cannot be read, so DEEP is never seen
    "loop.iso": ((72, 72), 4),     # DEEP, pointing back at UTILS, is not entered
    "noterm.iso": ((73, 73), 4),   # the descriptors are read as far as their cap
    "zerolen.iso": ((14, 72), 4),  # the rest of a sector of MANY is lost
    "multi.iso": ((72, 72), 4),    # PART1.DAT and PART2.DAT are one file
    "badroot.iso": "damaged ISO 9660 volume (root directory out of range)",
}


@pytest.fixture(scope="module")
def damaged_images(tmp_path_factory):
    folder = tmp_path_factory.mktemp("iso")
    if shutil.which("isoinfo") is None or shutil.which("arc") is None:
        pytest.skip("isoinfo or arc missing")
    subprocess.run(["sh", os.path.join(ROOT, "tests/fixtures/make_iso_images.sh"), str(folder)],
                   check=True, capture_output=True)
    return folder


@pytest.mark.parametrize("image", sorted(DAMAGED))
def test_damaged_cd_ends_in_an_error_or_a_partial_catalogue(menu, damaged_images, image):
    t = menu(env={"DISKLORE_DRIVE_A": str(damaged_images / image)})
    t.send("a")
    t.wait_for(ADD_PROMPT)
    t.settle()
    t.send(" ")
    if isinstance(DAMAGED[image], str):
        t.wait_for("Error reading drive A:, is disk properly inserted?")
        t.wait_for(DAMAGED[image])
        t.wait_for("Hit Y to retry, N to cancel operation: ")
        t.send("n")
        back_to_menu(t)
        assert statistics(t)["disks"] == 0
        return
    t.wait_for("Volume name: SHAREWARE C", timeout=20)
    t.wait_for(ADD_PROMPT, timeout=20)
    t.settle()
    t.send("x")
    back_to_menu(t)
    (low, high), subdirs = DAMAGED[image]
    counts = statistics(t)
    assert counts["disks"] == 1
    assert low <= counts["files"] <= high
    assert counts["subdirectories"] == subdirs
    assert t.child.isalive()


def test_the_sample_changer_of_the_quick_start_ends_with_its_cd(menu, tmp_path):
    samples = tmp_path / "samples"
    subprocess.run(["sh", os.path.join(ROOT, "tests/fixtures/make_samples.sh"), str(samples)],
                   check=True, capture_output=True)
    assert (samples / "06-shareware.iso").exists()
    t = menu(env={"DISKLORE_DRIVE_A": str(samples / "*")})
    add_disks(t, 4)
    t.send(" ")
    t.wait_for("Enter option L,E,D,ENTER: ")  # the fifth floppy has no label
    t.send("e")
    t.wait_for("Enter name for this disk: ")
    t.send("nolabel\r")
    t.wait_for(ADD_PROMPT)
    t.settle()
    t.send(" ")
    t.wait_for("Volume name: SHAREWARE_C")
    t.wait_for(ADD_PROMPT)
    t.settle()
    t.send("x")
    back_to_menu(t)
    assert statistics(t)["disks"] == 6
