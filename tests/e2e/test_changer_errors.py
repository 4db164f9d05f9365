"""A changer that meets a medium it cannot read, and drive errors that say what is wrong."""
import pytest

from conftest import StartTerm
from disks import ADD_PROMPT, add_disks, end_adding, make_image, tools_missing
from term import binary, ctrl

pytestmark = pytest.mark.skipif(bool(tools_missing()), reason="mtools/dosfstools missing")

ERROR = "Error reading drive A:, is disk properly inserted?"
QUESTION = "Hit Y to retry, N to cancel operation: "


def error_rows(t):
    """The error's row, the detail row under it and the question's row, as shown last."""
    rows = [t.row(r).rstrip() for r in range(t.screen.lines)]
    at = max(r for r, text in enumerate(rows) if text == ERROR)
    return rows[at], rows[at + 1], rows[at + 2]


def meet_error(t):
    """The space bar at the prompt of A, which meets a medium that cannot be read."""
    t.wait_for(ADD_PROMPT)
    t.settle()
    t.send(" ")
    t.wait_for(ERROR)
    t.wait_for(QUESTION)
    t.settle()


@pytest.fixture
def bad_first(tmp_path):
    """A folder of a plain text file named as an image, then two FAT floppies."""
    folder = tmp_path / "disks"
    folder.mkdir()
    (folder / "00text.img").write_text("Just a text file, no disk at all.\n")
    make_image(folder / "01.img", "FIRST", {"ONE.TXT": "one"})
    make_image(folder / "02.img", "SECOND", {"TWO.TXT": "two"})
    return folder


@pytest.mark.parametrize("as_glob", [False, True], ids=["list", "glob"])
def test_n_gives_the_bad_image_up_and_the_next_is_catalogued(menu, bad_first, as_glob):
    names = ["00text.img", "01.img", "02.img"]
    mapping = str(bad_first / "*.img") if as_glob else ":".join(str(bad_first / n)
                                                                for n in names)
    t = menu(env={"DISKLORE_DRIVE_A": mapping})
    t.send("a")
    meet_error(t)
    error, detail, question = error_rows(t)
    # what the drive holds and why it cannot be read, between the error and the question
    assert detail.startswith("A: is "), detail
    assert detail.endswith("/00text.img: no FAT file system"), detail
    assert len(detail) <= 79
    assert question.startswith(QUESTION.rstrip())
    # Y tries the same image again
    t.send("y")
    t.wait_for(QUESTION + "Y")
    t.settle()
    assert error_rows(t)[1] == detail
    # N gives it up: the command ends, and the next A finds the next image in the drive
    t.send("n")
    t.wait_for("Enter option", row=11)
    t.settle()
    add_disks(t, 2)
    screen = t.text()
    assert "Volume name: FIRST" in screen and "Volume name: SECOND" in screen
    # past the last image the changer is empty, and says so
    t.send(" ")
    t.wait_for(ERROR)
    t.wait_for(QUESTION)
    t.settle()
    assert error_rows(t)[1].endswith(": the changer is empty")
    t.send("n")
    t.wait_for("Enter option", row=11)


def test_a_single_bad_image_stays_in_its_drive(menu, bad_first):
    text = str(bad_first / "00text.img")
    t = menu(env={"DISKLORE_DRIVE_A": text})
    for _ in range(2):
        t.send("a")
        meet_error(t)
        assert error_rows(t)[1].endswith("/00text.img: no FAT file system")
        t.send("n")
        t.wait_for("Enter option", row=11)
        t.settle()


def test_mapping_to_nothing_is_told_on_standard_error_before_the_screen(tmp_path, bad_first):
    """The notice is written before the program takes the alternate screen, so it stays
    on the terminal's main screen, and it goes to standard error."""
    err = tmp_path / "stderr.txt"
    program = binary("DISKLORE_BIN", "disklore")
    env = {"QELICNF": "DISKLORE.CNF", "DISKLORE_DRIVE_A": str(bad_first / "01.img"),
           "DISKLORE_DRIVE_B": "/nope", "DISKLORE_DRIVE_D": str(tmp_path / "none*.img")}
    notice_b = b"disklore: DISKLORE_DRIVE_B=/nope: no such file or directory"
    notice_d = ("disklore: DISKLORE_DRIVE_D=" + str(tmp_path / "none*.img") +
                ": the pattern matches no file").encode()
    for argv in ([program], ["/bin/sh", "-c", f"exec '{program}' 2>'{err}'"]):
        t = StartTerm(argv, env=env, cwd=str(tmp_path))
        try:
            t.wait_for("Enter option", row=11)
            t.settle()
            t.send(ctrl("q"))
            assert t.wait_exit() == 0
        finally:
            t.close()
        if argv[0] == program:
            # on the terminal, ahead of the switch to the alternate screen
            screen = t.log.index(b"\x1b[?1049h")
            assert 0 <= t.log.index(notice_b) < screen
            assert 0 <= t.log.index(notice_d) < screen
            assert b"DISKLORE_DRIVE_A" not in t.log  # that one is there
        else:
            assert err.read_bytes().splitlines()[:2] == [notice_b, notice_d]
            assert notice_b not in t.log


def test_an_unmapped_indexing_drive_says_how_to_map_it(menu):
    t = menu()
    t.send("i")
    t.wait_for("Enter first disk drive to be used for diskette indexing? A")
    t.send("b")
    t.wait_for("Enter second disk drive to be used for diskette indexing? ")
    t.send("b")
    t.wait_for("Hit any key for main menu...")
    t.send(" ")
    t.wait_for("(now B, B)", row=7)
    t.settle()
    t.send("a")
    t.wait_for("Hit SPACE bar to read next disk from drive B")
    t.settle()
    t.send(" ")
    t.wait_for("Map it with DISKLORE_DRIVE_B=image, device or directory - hit any key")
    rows = [t.row(r).rstrip() for r in range(t.screen.lines)]
    at = rows.index("Invalid drive mode letter B:")
    assert rows[at + 1] == "Map it with DISKLORE_DRIVE_B=image, device or directory - hit any key"
    t.send(" ")
    t.wait_for("Enter option", row=11)
