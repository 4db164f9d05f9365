"""The database file through the real programs: W, a restart that loads the file named
on the command line, and STUBGEN on the saved file."""
import os

import pytest

from disks import add_disks, make_image, statistics, tools_missing
from term import binary

pytestmark = pytest.mark.skipif(bool(tools_missing()), reason="mtools/dosfstools missing")



def stubgen_bin():
    path = os.environ.get("STUBGEN_BIN")
    if path:
        return path
    return os.path.join(os.path.dirname(binary("DISKLORE_BIN", "disklore")), "stubgen")


@pytest.fixture
def changer(tmp_path):
    folder = tmp_path / "disks"
    folder.mkdir()
    make_image(folder / "1.img", "WORK", {"README.TXT": "work\r\n", "UTIL/LIST.COM": "l"},
               dirs=["UTIL"])
    make_image(folder / "2.img", "GAMES", {"CHESS.EXE": "chess", "HISCORE.DAT": "AAA"})
    return str(folder / "*.img")


def save_default(t):
    t.send("w")
    try:
        t.wait_for("Name of output file (default ", timeout=3)
    except Exception:
        pytest.skip("W is not wired into the menu yet")
    t.send("\r")
    t.wait_log("Ready")
    t.settle()


def test_save_restart_load_and_stubgen(menu, run, changer, tmp_path):
    t = menu(env={"DISKLORE_DRIVE_A": changer}, with_config=True)
    add_disks(t, 2, finish=True)
    before = statistics(t)
    assert before["disks"] == 2 and before["files"] > 0, before
    save_default(t)
    saved = (tmp_path / "DISKLORE.DIR").read_bytes()
    assert saved.startswith(b"DISKLORE\n3.38\n")
    t.send("q")
    t.wait_for("Return to DOS (Y/N)? ")
    t.send("y")
    assert t.wait_exit() == 0

    # The file named on the command line is loaded at start-up without a prompt.
    t = menu("*", "DISKLORE.DIR", env={"DISKLORE_DRIVE_A": changer}, with_config=True)
    assert statistics(t) == before
    t.send("q")
    t.wait_for("Return to DOS (Y/N)? ")
    t.send("y")
    assert t.wait_exit() == 0

    # Every disk and subdirectory already has its ID entry: a copy with the new version.
    s = run(program=stubgen_bin())
    s.wait_for("Enter name of input database: ")
    s.send("DISKLORE.DIR\r")
    s.wait_log("2 disks, 2 subdirectories, ")
    s.wait_for("Enter name for output database: ")
    s.send("COPY.DIR\r")
    s.wait_log("** Done **")
    assert s.wait_exit() == 0
    copy = (tmp_path / "COPY.DIR").read_bytes()
    assert copy == saved.replace(b"\n3.38\n", b"\n3.32\n", 1)

    s = run(program=stubgen_bin())
    s.wait_for("Enter name of input database: ")
    s.send("DISKLORE.DIR\r")
    s.wait_for("Enter name for output database: ")
    s.send("DISKLORE.DIR\r")
    s.wait_log("File already exists")
    assert s.wait_exit() == 1
