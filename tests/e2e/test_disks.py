"""Cataloguing disks and the disk commands of the main menu, as a user sees them."""
import os

import pytest

from disks import ADD_PROMPT as PROMPT
from disks import add_disks, fsck_clean, label_of, make_image, statistics, tools_missing
from term import ctrl

pytestmark = pytest.mark.skipif(bool(tools_missing()), reason="mtools/dosfstools missing")

R_PROMPT_END = "or ENTER to return to main menu: "

WORK = {"README.TXT": "work disk\r\n", "NOTES.TXT": "notes\r\n",
        "UTIL/LIST.COM": "lister", "UTIL/SORT.EXE": "sorter"}
GAMES = {"CHESS.EXE": "chess", "HISCORE.DAT": "AAA 10000"}
TOOLS = {"COMMAND.COM": "shell", "SYS/HIMEM.SYS": "himem", "SYS/DEEP/X.BIN": "x"}


@pytest.fixture
def changer(tmp_path):
    """A folder of three labelled disks, as a glob for the changer."""
    folder = tmp_path / "disks"
    folder.mkdir()
    make_image(folder / "1.img", "WORK", WORK, dirs=["UTIL"])
    make_image(folder / "2.img", "GAMES", GAMES)
    make_image(folder / "3.img", "TOOLS", TOOLS, dirs=["SYS", "SYS/DEEP"])
    return str(folder / "*.img")


def test_changer_until_empty_then_statistics_and_quit(menu, changer):
    t = menu(env={"DISKLORE_DRIVE_A": changer})
    add_disks(t, 3)
    assert "Volume name: TOOLS" in t.text()
    # the changer has run out: the ready check asks, N ends the command
    t.send(" ")
    t.wait_for("Error reading drive A:, is disk properly inserted?")
    t.wait_for("Hit Y to retry, N to cancel operation: ")
    t.send("n")
    t.wait_for("Enter option", row=11)
    t.settle()
    assert t.row(0).startswith("Options:")  # the DOS screen mode draws the menu again
    # files: 9 files, each disk's ID entry and one per subdirectory; Root counts too
    assert statistics(t) == {"files": 9 + 3 + 3, "subdirectories": 1 + 3, "disks": 3}
    t.send("q")
    t.wait_for("Warning: in core data has not been saved to disk")
    t.wait_for("Return to DOS (Y/N)? N")
    t.key("Enter")
    t.settle()
    assert t.child.isalive()
    t.send("q")
    t.wait_for("Return to DOS (Y/N)? N")
    t.send("y")
    assert t.wait_exit() == 0


def test_directory_listing_of_whole_disk_and_of_a_path(menu, tmp_path):
    img = make_image(tmp_path / "w.img", "WORK", WORK, dirs=["UTIL"])
    t = menu(env={"DISKLORE_DRIVE_A": img})
    t.send(ctrl("d"))
    t.wait_for("Hit return for all files on disk A, or enter path and file spec")
    t.key("Enter")
    t.wait_for("Hit any key for main menu...")
    screen = t.text()
    for name in ("README.TXT", "NOTES.TXT", "LIST.COM", "SORT.EXE"):
        assert name in screen
    assert "WORK" in screen
    t.send(" ")
    t.wait_for("Enter option", row=11)
    t.settle()
    assert t.row(0).startswith("Options:")
    # nothing was recorded
    assert statistics(t)["disks"] == 0

    t.send(ctrl("d"))
    t.wait_for("or enter path and file spec")
    t.send("a:\\util\\*.*\r")
    t.wait_for("Hit any key for main menu...")
    screen = t.text()
    assert "LIST.COM" in screen and "SORT.EXE" in screen
    assert "README.TXT" not in screen
    t.send(" ")
    t.wait_for("Enter option", row=11)


def test_directory_listing_esc_keeps_the_menu(menu, tmp_path):
    img = make_image(tmp_path / "w.img", "WORK", WORK, dirs=["UTIL"])
    t = menu(env={"DISKLORE_DRIVE_A": img})
    t.send(ctrl("d"))
    t.wait_for("or enter path and file spec")
    t.key("Esc")
    t.wait_for("*** Command aborted ***")
    t.settle()
    assert "Hit any key for main menu" not in t.text()
    t.send("d")  # straight back at the menu prompt: the next key is a command
    t.wait_for("files          (3000 max)")


def test_label_a_disk_then_change_the_label(menu, tmp_path):
    img = make_image(tmp_path / "n.img", None, {"README.TXT": "x"})
    t = menu(env={"DISKLORE_DRIVE_A": img})
    t.send("l")
    t.wait_for("Disk is not labeled")
    t.wait_for("Enter desired volume name: ")
    t.send("fresh\r")
    t.wait_for("New volume label written")
    t.settle()
    assert label_of(img) == "FRESH"
    clean, report = fsck_clean(img)
    assert clean, report

    t.send("L")
    t.wait_for("Volume name: FRESH")
    t.wait_for("Enter desired volume name: ")
    t.send("second\r")
    t.wait_for("Volume label changed")
    t.settle()
    assert label_of(img) == "SECOND"
    clean, report = fsck_clean(img)
    assert clean, report


def test_label_with_empty_name_changes_nothing(menu, tmp_path):
    img = make_image(tmp_path / "w.img", "WORK", WORK, dirs=["UTIL"])
    before = open(img, "rb").read()
    t = menu(env={"DISKLORE_DRIVE_A": img})
    t.send("l")
    t.wait_for("Enter desired volume name: ")
    t.key("Enter")
    t.settle()
    assert "label" not in t.text().split("Enter desired volume name:")[1]
    assert open(img, "rb").read() == before
    t.send("d")
    t.wait_for("files          (3000 max)")


def test_label_on_empty_drive_asks_to_retry(menu, tmp_path):
    t = menu(env={"DISKLORE_DRIVE_A": str(tmp_path / "absent.img")})
    t.send("l")
    t.wait_for("Hit Y to retry, N to cancel operation: ")
    t.send("n")
    t.settle()
    assert "Enter desired volume name" not in t.text()


NOLABEL_MENU = "Enter option L,E,D,ENTER: "


def start_on_unlabelled(menu, tmp_path):
    img = make_image(tmp_path / "n.img", None, {"README.TXT": "x", "DATA/A.DAT": "a"},
                     dirs=["DATA"])
    t = menu(env={"DISKLORE_DRIVE_A": img})
    t.send("a")
    t.wait_for(PROMPT)
    t.send(" ")
    t.wait_for(NOLABEL_MENU)
    t.settle()
    return t, img


def test_unlabelled_disk_named_by_hand(menu, tmp_path):
    t, img = start_on_unlabelled(menu, tmp_path)
    t.send("e")
    t.wait_for("Enter name for this disk: ")
    t.send("spare\r")
    t.wait_for("Volume name: SPARE")
    t.wait_for("Name used but not written to disk")
    t.wait_for(PROMPT)
    t.send("x")
    t.wait_for("Enter option", row=11)
    assert label_of(img) is None
    assert statistics(t) == {"files": 2 + 1 + 1, "subdirectories": 2, "disks": 1}


def test_unlabelled_disk_labelled_on_the_spot(menu, tmp_path):
    t, img = start_on_unlabelled(menu, tmp_path)
    t.send("l")
    t.wait_for("Enter desired volume name: ")
    t.send("onspot\r")
    t.wait_for("New volume label written")
    t.wait_for("Volume name: ONSPOT")
    t.wait_for(PROMPT)
    t.send("x")
    t.wait_for("Enter option", row=11)
    assert label_of(img) == "ONSPOT"
    assert fsck_clean(img)[0]
    assert statistics(t)["disks"] == 1


def test_unlabelled_disk_listed_then_skipped(menu, tmp_path):
    t, img = start_on_unlabelled(menu, tmp_path)
    t.send("d")
    t.wait_for("A.DAT")
    t.wait_for(PROMPT)  # the same drive is asked for again
    t.send(" ")
    t.wait_for(NOLABEL_MENU)
    t.key("Enter")
    t.wait_for("Enter option", row=11)
    assert statistics(t)["disks"] == 0


def catalogued(menu, changer):
    t = menu(env={"DISKLORE_DRIVE_A": changer})
    add_disks(t, 3)
    t.send("x")  # any key but the space bar ends the command
    t.wait_for("Enter option", row=11)
    t.settle()
    return t


def rename(t, key, old, new=None):
    t.send(key)
    t.wait_for("Enter old disk name: ")
    t.send(old + "\r")
    if new is not None:
        t.wait_for("Enter new disk name: ")
        t.send(new + "\r")
    t.settle()
    return t.text()


def test_rename_upper_cases_and_refuses_known_names(menu, changer):
    t = catalogued(menu, changer)
    assert "Name changed to WORK2       in database." in rename(t, "n", "work", "work2")
    # the old name is gone, the new one is found
    assert "Not found in database" in rename(t, "n", "work")
    assert "Enter new disk name: " in rename(t, "n", "work2")
    t.key("Enter")  # no new name: nothing changes
    t.settle()
    assert "That name already exists in the database" in rename(t, "n", "games", "tools")
    assert "That name already exists in the database" in rename(t, "N", "games", "games")
    assert "Not found in database" in rename(t, "n", "floppy")
    assert "hit any key" not in t.text()
    t.send("d")
    t.wait_for("files          (3000 max)")


def test_rename_mixed_case_is_found_only_mixed(menu, changer):
    t = catalogued(menu, changer)
    assert "Name changed to Games       in database." in rename(t, ctrl("n"), "GAMES", "Games")
    assert "Not found in database" in rename(t, "n", "games")
    assert "Enter new disk name: " in rename(t, ctrl("n"), "Games")
    t.key("Esc")
    t.settle()
    assert statistics(t)["disks"] == 3


def test_remove_disk_in_drive(menu, tmp_path):
    img = make_image(tmp_path / "w.img", "WORK", WORK, dirs=["UTIL"])
    t = menu(env={"DISKLORE_DRIVE_A": img})
    add_disks(t, 1)
    t.send("x")
    t.wait_for("Enter option", row=11)
    t.send("r")
    t.wait_for(R_PROMPT_END)
    assert "Hit SPACE to read volume name from disk drive A, E to enter by" in t.text()
    assert "hand (^E mixed case), or ENTER to return to main menu: " in t.text()
    t.send(" ")
    t.wait_for("Volume WORK        deleted")
    t.wait_for(R_PROMPT_END)
    t.settle()
    t.send(" ")
    t.wait_for("Volume WORK        not found in database")
    t.wait_for(R_PROMPT_END)
    t.settle()
    t.key("Enter")
    t.wait_for("Enter option", row=11)
    assert statistics(t) == {"files": 0, "subdirectories": 1, "disks": 0}


def test_remove_by_name_and_empty_drive(menu, changer):
    t = catalogued(menu, changer)
    t.send("r")
    t.wait_for(R_PROMPT_END)
    t.send("e")
    t.wait_for("Enter name of volume to remove: ")
    t.send("games\r")
    t.wait_for("Volume GAMES       deleted")
    t.wait_for(R_PROMPT_END)
    t.settle()
    t.send(ctrl("e"))
    t.wait_for("Enter name of volume to remove: ")
    t.send("tools\r")  # mixed case: "tools" is not "TOOLS"
    t.wait_for("Volume tools       not found in database")
    t.wait_for(R_PROMPT_END)
    t.settle()
    # the changer is empty now: the ready check asks, N asks the R question again
    t.send(" ")
    t.wait_for("Hit Y to retry, N to cancel operation: ")
    t.send("n")
    t.wait_for(R_PROMPT_END)
    t.settle()
    t.send("e")
    t.wait_for("Enter name of volume to remove: ")
    t.key("Enter")  # no name: back to the menu
    t.wait_for("Enter option", row=11)
    assert statistics(t) == {"files": 4 + 1 + 1 + 3 + 1 + 2, "subdirectories": 4, "disks": 2}


def test_remove_other_key_is_invalid_and_ends(menu, changer):
    t = catalogued(menu, changer)
    t.send("r")
    t.wait_for(R_PROMPT_END)
    t.send("z")
    t.wait_for("What? - hit any key")
    t.send(" ")
    t.wait_for("Enter option", row=11)
    t.settle()
    t.send("d")
    t.wait_for("files          (3000 max)")
    assert statistics(t)["disks"] == 3


def test_remove_enter_at_once_changes_nothing(menu, changer):
    t = catalogued(menu, changer)
    t.send("r")
    t.wait_for(R_PROMPT_END)
    t.key("Enter")
    t.wait_for("Enter option", row=11)
    assert statistics(t)["disks"] == 3
    # nothing removed, but the cataloguing is still unsaved
    t.send("q")
    t.wait_for("Warning: in core data has not been saved to disk")


def test_indexing_drives(menu):
    t = menu()
    t.send("i")
    t.wait_for("Enter first disk drive to be used for diskette indexing? A")
    t.key("Enter")
    t.wait_for("Enter second disk drive to be used for diskette indexing? A")
    t.send("b")
    t.wait_for("(the drive used for Get/Write if not explicitly specified).")
    t.wait_for("Hit any key for main menu...")
    t.send(" ")
    t.wait_for("(now A, B)", row=7)
    assert t.row(8).startswith("         L - Label a disk on drive A")


def test_indexing_drives_reject_non_letters(menu):
    t = menu()
    t.send("i")
    t.wait_for("Enter first disk drive to be used for diskette indexing? ")
    t.send("1")
    t.wait_for("Must be a letter")
    t.send("c")
    t.wait_for("Enter second disk drive")
    t.send("d")
    t.wait_for("Hit any key for main menu...")
    t.send(" ")
    t.wait_for("(now C, D)", row=7)
    t.wait_for("Label a disk on drive C", row=8)


def test_catalogue_alternates_between_two_drives(menu, tmp_path):
    a = make_image(tmp_path / "a.img", "FROMA", {"A.TXT": "a"})
    b = make_image(tmp_path / "b.img", "FROMB", {"B.TXT": "b"})
    t = menu(env={"DISKLORE_DRIVE_A": a, "DISKLORE_DRIVE_B": b})
    t.send("i")
    t.wait_for("Enter first disk drive")
    t.key("Enter")
    t.wait_for("Enter second disk drive")
    t.send("b")
    t.wait_for("Hit any key for main menu...")
    t.send(" ")
    t.wait_for("(now A, B)", row=7)
    t.send("a")
    t.wait_for(PROMPT)
    t.send(" ")
    t.wait_for("Volume name: FROMA")
    t.wait_for("read next disk from drive B")
    t.send(" ")
    t.wait_for("Volume name: FROMB")
    t.wait_for(PROMPT)
    t.send("x")
    t.wait_for("Enter option", row=11)
    assert statistics(t)["disks"] == 2


def shell_script(tmp_path, body):
    path = tmp_path / "shell.sh"
    path.write_text("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)
    return str(path)


def test_shell_runs_and_returns_to_the_menu(menu, tmp_path):
    t = menu(env={"COMSPEC": shell_script(tmp_path, "echo SHELLRAN\nexit 3\n")})
    t.send("s")
    t.wait_log("Loading secondary copy of COMMAND.COM, type EXIT to return to DISKLORE")
    t.wait_log("SHELLRAN")
    t.wait_for("Enter option", row=11)
    t.settle()
    assert t.row(0).startswith("Options:")
    assert "Unable to load" not in t.text()
    t.send("d")
    t.wait_for("files          (3000 max)")


def test_shell_is_interactive_on_the_terminal(menu):
    t = menu(env={"COMSPEC": "/bin/sh", "PS1": "$ "})
    t.send("s")
    t.wait_log("type EXIT to return to DISKLORE")
    t.settle()
    t.send("echo $((6 * 7))\r")  # a cooked terminal again: the shell echoes and runs it
    t.wait_log("42")
    t.send("exit\r")
    t.wait_for("Enter option", row=11)
    t.send("d")
    t.wait_for("files          (3000 max)")


def test_shell_that_cannot_start(menu, tmp_path):
    t = menu(env={"COMSPEC": str(tmp_path / "no-such-shell")})
    t.send("s")
    t.wait_for("Unable to load COMMAND.COM - hit any key", row=24)
    t.send(" ")
    t.wait_for("Enter option", row=11)
    t.settle()
    assert t.row(0).startswith("Options:")
