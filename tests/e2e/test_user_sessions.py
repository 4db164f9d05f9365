"""Whole sessions as a user runs them: direct video, real host trees, odd terminals and
disks that refuse to be written."""
import os
import subprocess
import sys

import pytest

from conftest import DEFAULT_FLAGS, StartTerm, config_bytes
from disks import add_disks, make_image, statistics, tools_missing
from term import binary, ctrl

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MONO = (0xB000, 1, 25, 80)
COLOUR = (0xB800, 2, 25, 80)
# DEFAULT_FLAGS with arc_extract (the fifth flag) on
ARC_FLAGS = DEFAULT_FLAGS[:4] + "Y" + DEFAULT_FLAGS[5:]


def start_with(run, tmp_path, screen, env=None, flags=DEFAULT_FLAGS):
    """DISKLORE at its main menu with a configuration file for the given screen mode."""
    (tmp_path / "USER.CNF").write_bytes(config_bytes(screen=screen, flags=flags))
    e = {"QELICNF": "USER.CNF"}
    e.update(env or {})
    t = run(env=e)
    t.wait_for("Enter option", row=11)
    t.settle()
    return t


def listed_names(t):
    return [line.strip() for line in t.text().splitlines() if line.startswith("  ")
            and line.strip() and " " not in line.strip()]


@pytest.fixture
def samples(tmp_path):
    if tools_missing():
        pytest.skip("mtools/dosfstools missing")
    folder = tmp_path / "samples"
    subprocess.run(["sh", os.path.join(ROOT, "tests/fixtures/make_samples.sh"), str(folder)],
                   check=True, capture_output=True)
    return str(folder / "*.img")


@pytest.fixture
def host_tree(tmp_path):
    """A host directory as a user has one: long names, links, a link loop, a FIFO."""
    tree = tmp_path / "tree"
    (tree / "sub" / "deeper").mkdir(parents=True)
    (tree / "My Documents").mkdir()
    for i in range(1, 41):
        (tree / f"file{i}.txt").write_text(str(i))
    (tree / "A very long file name.text").write_text("x")
    (tree / "My Documents" / "report final version.doc").write_text("r")
    (tree / "sub" / "deeper" / "deep.dat").write_text("d")
    os.symlink("..", tree / "sub" / "loop")
    os.symlink("/nonexistent", tree / "dangling")
    os.mkfifo(tree / "pipe")
    return tree


# -- direct video: the whole program ---------------------------------------------------
@pytest.mark.parametrize("screen", [MONO, COLOUR], ids=["mono", "colour"])
def test_direct_video_session_add_list_write_get(run, tmp_path, samples, screen):
    t = start_with(run, tmp_path, screen, flags=ARC_FLAGS,
                   env={"DISKLORE_DRIVE_A": samples, "COMSPEC": "/bin/true"})
    assert t.row(0).startswith("Options: A - Add disks")
    add_disks(t, 4, finish=True)
    counts = statistics(t)
    assert counts["disks"] == 4
    t.send("w")
    t.wait_for("Name of output file (default DISKLORE.DIR):")
    t.key("Enter")
    t.wait_for("Ready")
    t.settle()
    assert (tmp_path / "DISKLORE.DIR").exists()
    t.send("g")
    t.wait_for("ESC to abort:")
    t.key("Enter")
    t.wait_for("Ready")
    t.settle()
    assert statistics(t) == counts
    # a shell and back: the screen comes back in direct video
    t.send("s")
    t.wait_for("Enter option", row=11)
    t.settle()
    assert t.row(0).startswith("Options: A - Add disks")
    t.send("q")
    t.wait_for("Return to DOS (Y/N)? Y")
    t.send("y")
    assert t.wait_exit() == 0


def test_host_tree_listing_pages_and_skips_loops(run, tmp_path, host_tree):
    t = start_with(run, tmp_path, MONO, env={"DISKLORE_DRIVE_A": str(host_tree)})
    t.send(ctrl("d"))
    t.wait_for("or enter path and file spec")
    t.key("Enter")
    t.wait_for("--More--", row=24)
    first = listed_names(t)
    assert "AVERYL~1.TEX" in first and "FILE1.TXT" in first
    pages = [t.text()]
    while "Hit any key for main menu..." not in t.text():
        t.send(" ")
        t.settle()
        pages.append(t.text())
    screen = "\n".join(pages)
    # the link back to the top is not walked again, the FIFO is no file
    assert [line.rstrip() for line in screen.splitlines()].count("A:\\SUB\\*.*") == 1
    assert "A:\\SUB\\LOOP" not in screen and "PIPE" not in screen
    assert "REPORT~1.DOC" in screen and "DEEP.DAT" in screen
    assert t.child.isalive()


# -- the screen and names below the shell ----------------------------------------------
def test_direct_video_in_a_narrow_terminal_keeps_rows_apart(tmp_path):
    # a smaller terminal shows the top-left corner of the 80-column screen
    (tmp_path / "USER.CNF").write_bytes(config_bytes(screen=MONO))
    env = {"QELICNF": "USER.CNF"}
    t = StartTerm([binary("DISKLORE_BIN", "disklore")], env=env, cwd=str(tmp_path),
                  rows=20, cols=60)
    try:
        t.wait_for("Enter option", row=11)
        t.settle()
        assert t.row(0).startswith("Options: A - Add disks")
        assert t.row(1).startswith("         B - list files not Backed up")
        assert t.row(4).startswith("         E - change prEdefined categories")
    finally:
        t.close()


def test_host_names_are_upper_case_in_cp437(run, tmp_path):
    tree = tmp_path / "tree"
    tree.mkdir()
    (tree / "\u00fcn\u00efc\u00f6d\u00e9.txt").write_text("u")
    t = start_with(run, tmp_path, MONO, env={"DISKLORE_DRIVE_A": str(tree)})
    t.send(ctrl("d"))
    t.wait_for("or enter path and file spec")
    t.key("Enter")
    t.wait_for("Hit any key for main menu...")
    names = listed_names(t)
    assert len(names) == 1, names
    assert not any(c in names[0] for c in "\u00fc\u00f6\u00e9"), names
    # DOS's upper-case map: letters with a capital get it, others lose the accent
    assert names[0] == "\u00dcNIC\u00d6D\u00c9.TXT", names


# -- writing where it cannot be written ------------------------------------------------
needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="mounting a tmpfs needs root")


@pytest.fixture
def mounts(tmp_path):
    made = []

    def mount(name, options):
        path = tmp_path / name
        path.mkdir()
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(path)],
                           capture_output=True)
        if r.returncode != 0:
            pytest.skip("cannot mount a tmpfs here")
        made.append(path)
        return path

    yield mount
    for path in made:
        subprocess.run(["umount", str(path)], capture_output=True)


@needs_root
def test_write_refused_by_read_only_and_full_disks_keeps_data_unsaved(menu, tmp_path, mounts):
    mounts("ro", "ro,size=64k")
    full = mounts("full", "size=64k")
    (full / "FILL").write_bytes(b"\0" * (63 * 1024))
    img = make_image(tmp_path / "w.img", "WORK", {"A.TXT": "a" * 100, "B.TXT": "b"})
    t = menu(env={"DISKLORE_DRIVE_A": img})
    add_disks(t, 1, finish=True)

    t.send("w")
    t.wait_for("Name of output file")
    t.send("RO\\X.DIR\r")
    t.wait_for("for output (read-only file system) - hit any key")
    assert "Unable to open file RO\\X.$$$ for output" in t.text()
    t.send(" ")
    t.wait_for("Enter option", row=11)

    t.send("w")
    t.wait_for("Name of output file")
    t.send("FULL\\X.DIR\r")
    t.wait_for(" - hit any key")
    assert "Error writing file" in t.text() or "Error closing file" in t.text()
    t.send(" ")
    t.wait_for("Enter option", row=11)
    t.settle()
    # nothing half-written is left behind, and the data still counts as unsaved
    assert sorted(p.name for p in full.iterdir()) == ["FILL"]
    t.send("q")
    t.wait_for("Warning: in core data has not been saved to disk")
    t.wait_for("Return to DOS (Y/N)? N")
    t.key("Enter")
    t.settle()
    assert t.child.isalive()


if __name__ == "__main__":
    sys.exit(pytest.main([__file__, "-v"]))
