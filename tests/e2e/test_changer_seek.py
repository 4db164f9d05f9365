"""A changer as a user meets it across commands: a skipped unlabelled disk makes way for
the next one, the viewer gets the disk it wants out of the changer without asking, an
empty changer starts again from its first disk on a retry; and the reasons given when a
label cannot be written or a viewed name is no file."""
import os

import pytest

from conftest import DEFAULT_FLAGS, config_bytes
from disks import ADD_PROMPT, add_directory_drive, add_disks, comment_on
from disks import make_image, tools_missing

pytestmark = pytest.mark.skipif(bool(tools_missing()), reason="mtools/dosfstools missing")

F9, F10 = "\x1b[20~", "\x1b[21~"
# ibm_pf_layout (the sixth flag) off: the viewer is the key F9.
PLAIN_FLAGS = DEFAULT_FLAGS[:5] + "N" + DEFAULT_FLAGS[6:]
ERROR = "Error reading drive A:, is disk properly inserted?"
QUESTION = "Hit Y to retry, N to cancel operation: "
NO_LABEL = "Enter option L,E,D,ENTER: "


@pytest.fixture
def started(run, tmp_path):
    """DISKLORE at its main menu with drive A holding these media."""
    def go(*media):
        (tmp_path / "DISKLORE.CNF").write_bytes(config_bytes(flags=PLAIN_FLAGS))
        t = run(env={"QELICNF": "DISKLORE.CNF", "DISKLORE_DRIVE_A": ":".join(map(str, media))})
        t.wait_for("Enter option", row=11)
        t.settle()
        return t
    return go


@pytest.fixture
def disks(tmp_path):
    """Three labelled floppies, each with a file of its own, and an unlabelled one."""
    d = tmp_path / "disks"
    d.mkdir()
    made = {}
    for name in ("ONE", "TWO", "THREE"):
        made[name] = make_image(d / f"{name.lower()}.img", name,
                                {f"{name}.TXT": f"the file of disk {name.lower()}\r\n"})
    made["NOLABEL"] = make_image(d / "nolabel.img", None, {"BARE.TXT": "bare\r\n"})
    return made


def press_space_at_a(t):
    t.wait_for(ADD_PROMPT)
    t.settle()
    t.send(" ")


def rows(t):
    return [t.row(r).rstrip() for r in range(t.screen.lines)]


def view_and_leave(t, spec, first_line):
    """PF9 on the form of spec's file shows first_line at the top of the window; PF10 and
    PF10 again go back to the main menu."""
    comment_on(t, spec)
    t.send(F9)
    t.wait_for(first_line, row=14)
    t.send(F10)
    t.wait_for(" - copy comment", row=15)
    t.send(F10)
    t.wait_for("Enter option", row=11)
    t.settle()


def test_a_skipped_unlabelled_disk_makes_way_for_the_next(started, disks):
    t = started(disks["NOLABEL"], disks["TWO"])
    t.send("a")
    press_space_at_a(t)
    t.wait_for(NO_LABEL)
    t.settle()
    t.send("\r")  # ENTER - to skip: A ends
    t.wait_for("Enter option", row=11)
    t.settle()
    # the next A reads the next disk, not the skipped one again
    add_disks(t, 1)
    assert "Volume name: TWO" in t.text()
    # the changer is now empty; a retry starts again from its first disk
    t.send(" ")
    t.wait_for(QUESTION)
    t.settle()
    assert rows(t)[rows(t).index(ERROR) + 1].endswith(": the changer is empty")
    t.send("y")
    t.wait_for(NO_LABEL)
    t.settle()
    t.send("\r")
    t.wait_for("Enter option", row=11)


def test_the_viewer_takes_the_disk_it_wants_out_of_the_changer(started, disks):
    t = started(disks["ONE"], disks["TWO"], disks["THREE"])
    add_disks(t, 3, finish=True)  # the changer is empty now
    view_and_leave(t, "ONE.TXT", "the file of disk one")
    view_and_leave(t, "THREE.TXT", "the file of disk three")
    view_and_leave(t, "ONE.TXT", "the file of disk one")
    assert ERROR.encode() not in t.log  # nothing was asked
    assert b"Wrong disk" not in t.log


def test_a_disk_on_no_medium_asks_and_a_retry_starts_from_the_first(started, disks):
    t = started(disks["ONE"], disks["TWO"])
    add_disks(t, 2, finish=True)
    # renamed in the catalogue, ONE is on no medium of the changer
    t.send("n")
    t.wait_for("Enter old disk name: ")
    t.send("one\r")
    t.wait_for("Enter new disk name: ")
    t.send("gone\r")
    t.wait_for("Name changed to GONE")
    t.settle()
    comment_on(t, "ONE.TXT")
    t.send(F9)
    t.wait_for(QUESTION)
    t.settle()
    shown = rows(t)
    assert shown[shown.index(ERROR) + 1].endswith(": the changer is empty")
    # Y: the changer starts again from its first disk, which is then checked
    t.send("y")
    t.wait_for("Wrong disk, label is ONE         - hit any key", row=24)
    t.send(" ")
    t.wait_for(" - copy comment", row=15)
    t.settle()
    # that disk stays in the drive: no question the next time
    before = t.log.count(ERROR.encode())
    t.send(F9)
    t.wait_for("Wrong disk, label is ONE         - hit any key", row=24)
    assert t.log.count(ERROR.encode()) == before
    t.send(" ")
    t.wait_for(" - copy comment", row=15)


def test_l_on_a_host_directory_says_why_no_label_is_written(started, tmp_path):
    host = tmp_path / "host"
    host.mkdir()
    (host / "FILE.TXT").write_text("x\r\n")
    t = started(host)
    t.send("l")
    t.wait_for("Enter desired volume name: ")
    t.send("new\r")
    t.wait_for(" - hit any key")
    t.settle()
    shown = rows(t)
    at = next(r for r, text in enumerate(shown) if text.startswith("Unable to "))
    assert shown[at] in ("Unable to write volume name", "Unable to change volume name")
    reason = shown[at + 1]
    assert reason.startswith("A: is "), reason
    assert reason.endswith("/host: a host directory has no label to write - hit any key")
    assert len(reason) <= 79
    t.send(" ")
    t.wait_for("Enter option", row=11)


def test_the_viewer_names_a_fifo_and_a_directory(started, tmp_path):
    host = tmp_path / "host"
    host.mkdir()
    for name in ("PIPE.TXT", "SUB.TXT"):
        (host / name).write_text("a file when catalogued\r\n")
    t = started(host)
    add_directory_drive(t)
    # what the catalogue holds as files are now a FIFO (no writer ever comes) and a
    # directory
    os.remove(host / "PIPE.TXT")
    os.mkfifo(host / "PIPE.TXT")
    os.remove(host / "SUB.TXT")
    (host / "SUB.TXT").mkdir()
    for name, kind in (("PIPE.TXT", "a FIFO"), ("SUB.TXT", "a directory")):
        comment_on(t, name)
        t.send(F9)
        t.wait_for(f"A:\\{name} is {kind}, not a file - hit any key", row=24)
        t.send(" ")
        t.wait_for(" - copy comment", row=15)
        t.send(F10)
        t.wait_for("Enter option", row=11)
        t.settle()
