"""A on media that are named rather than read, on raw CD images that are read, on a disk
whose label entry is blank, and on a disk whose directory chain loops."""
import os
import shutil
import subprocess

import pytest

from disks import ADD_PROMPT, ENV, end_adding, fsck_clean, label_of, statistics, tools_missing

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

pytestmark = pytest.mark.skipif(bool(tools_missing()) or shutil.which("genisoimage") is None,
                                reason="mtools/dosfstools or genisoimage missing")

ERROR = "Error reading drive A:, is disk properly inserted?"
QUESTION = "Hit Y to retry, N to cancel operation: "


@pytest.fixture
def media(tmp_path):
    """The images of tests/fixtures/make_media_names.sh, made afresh for this test."""
    folder = tmp_path / "media"
    subprocess.run(["sh", os.path.join(ROOT, "tests/fixtures/make_media_names.sh"),
                    str(folder)], check=True, env=ENV, capture_output=True)
    return folder


def start_adding(menu, image):
    t = menu(env={"DISKLORE_DRIVE_A": str(image)})
    t.send("a")
    t.wait_for(ADD_PROMPT)
    t.settle()
    t.send(" ")
    return t


@pytest.mark.parametrize("name, why", [
    ("udf.img", "UDF volume without ISO 9660 (not supported)"),
    ("rawdata.bin", "raw CD image (2352-byte sectors) without ISO 9660"),
    ("disc.nrg", "Nero image (not supported)"),
    ("note.txt", "no FAT file system"),
])
def test_what_the_drive_holds_is_named(menu, media, name, why):
    t = start_adding(menu, media / name)
    t.wait_for(QUESTION)
    t.settle()
    rows = [t.row(r).rstrip() for r in range(t.screen.lines)]
    at = rows.index(ERROR)
    assert rows[at + 1].startswith("A: is "), rows[at + 1]
    assert rows[at + 1].endswith(f"/{name}: {why}"), rows[at + 1]
    t.send("n")
    t.wait_for("Enter option", row=11)


@pytest.mark.parametrize("name", ["mode1.bin", "mode2.bin"])
def test_a_raw_cd_image_is_catalogued(menu, media, name):
    t = start_adding(menu, media / name)
    t.wait_for("Volume name: RAWDISC")
    t.wait_for(ADD_PROMPT)
    t.settle()
    end_adding(t)
    # files: the disk's ID entry, README.TXT, BIG.DAT, SUB's ID entry and INSIDE.TXT;
    # subdirectories: Root and SUB
    assert statistics(t) == {"files": 5, "subdirectories": 2, "disks": 1}


def test_a_blank_label_is_no_label_and_l_writes_one_in_its_place(menu, media):
    image = media / "lblblank.img"
    t = start_adding(menu, image)
    t.wait_for("Enter option L,E,D,ENTER: ")
    t.settle()
    assert "Volume name:            " not in t.text()
    t.send("l")
    t.wait_for("Enter desired volume name: ")
    t.send("fresh\r")
    t.wait_for("New volume label written")
    t.wait_for("Volume name: FRESH")
    t.wait_for(ADD_PROMPT)
    t.settle()
    end_adding(t)
    assert label_of(image) == "FRESH"
    ok, report = fsck_clean(image)
    assert ok, report


def test_a_looping_directory_keeps_what_came_before_the_loop(menu, media):
    t = start_adding(menu, media / "dirloop.img")
    t.wait_for("Unable to read directory A:\\BIG\\")
    t.wait_for("Volume name: DIRLOOP")
    t.wait_for(ADD_PROMPT)
    t.settle()
    end_adding(t)
    # ROOT.TXT, FILE01.TXT .. FILE29.TXT, EARLY\INSIDE.TXT and AFTER\LAST.TXT, with the
    # ID entries of the disk, BIG, EARLY and AFTER; Root and the three directories
    assert statistics(t) == {"files": 36, "subdirectories": 4, "disks": 1}
