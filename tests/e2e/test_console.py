"""The line editor and the screen modes, through a small driver of the console layer."""
import pytest

from term import alt


@pytest.fixture
def driver(run, driver_bin):
    def start(mode, color=0):
        t = run(str(mode), str(color), program=driver_bin)
        t.wait_for("Name: ")
        return t
    return start


MODES = [0, 1, 2]


@pytest.mark.parametrize("mode", MODES)
def test_highlight_and_typing(driver, mode):
    t = driver(mode)
    assert t.row(0).startswith("Console driver: Highlighted Key letters")
    h = t.row(0).index("Highlighted")
    assert t.cell(0, h).bold and not t.cell(0, h + 1).bold
    t.send("hello")
    t.wait_for("Name: HELLO")
    assert t.cursor == (len("Name: HELLO"), 1)
    t.send("\x7f\x7fp")
    t.wait_for("Name: HELP")
    t.send("\r")
    t.wait_for("Got [HELP]")
    assert t.row(2) .startswith("Got [HELP]")


@pytest.mark.parametrize("mode", MODES)
def test_escape_aborts_and_enter_is_empty(driver, mode):
    t = driver(mode)
    t.send("abc")
    t.wait_for("Name: ABC")
    t.key("Esc")
    t.wait_for("Name: ABC*** Command aborted ***", row=1)
    t.wait_for("(aborted)", row=2)
    t.wait_for("Name: ", row=3)
    t.send("\r")
    t.wait_for("(empty)")


@pytest.mark.parametrize("mode", [0, 2])
def test_full_answer_beeps(driver, mode):
    t = driver(mode)
    t.send("ABCDEFGHIJK")
    t.wait_for("Name: ABCDEFGHIJK")
    before = t.log.count(b"\x07")
    t.send("L")
    t.settle()
    assert t.log.count(b"\x07") == before + 1
    t.send("\r")
    t.wait_for("Got [ABCDEFGHIJK]")


@pytest.mark.parametrize("mode", MODES)
def test_alt_letter_inserts_category(driver, mode):
    t = driver(mode)
    t.send("x")
    t.wait_for("Name: X")
    t.send(alt("b"))
    t.wait_for("Name: XBUSINESS")
    t.send(alt("z"))  # no text for Z: a beep, nothing inserted
    t.send("\r")
    t.wait_for("Got [XBUSINESS]")


@pytest.mark.parametrize("mode", MODES)
def test_yes_no_and_exit(driver, mode):
    t = driver(mode)
    t.send("quit\r")
    t.wait_for("Sure (Y/N)? Y")
    t.send("x")
    t.wait_for("Y or N answer required: ")
    t.send("n")
    t.wait_for("Hit any key for main menu...")
    t.send(" ")
    assert t.wait_exit() == 3


def test_colour_mode_shows_attributes(driver):
    t = driver(2, color=1)
    assert t.cell(0, 0).fg == "white" and t.cell(0, 0).bg == "black"
    h = t.row(0).index("Highlighted")
    assert t.cell(0, h).bold
    t.send("quit\r")
    t.wait_for("Sure (Y/N)? ")
    t.send("y")
    t.wait_for("Hit any key for main menu...")
    t.send(" ")
    assert t.wait_exit() == 0


def test_direct_video_scrolls_at_the_bottom(driver):
    t = driver(2)
    for i in range(14):
        t.send(f"n{i}\r")
    t.wait_for("Got [N13]")
    t.settle()
    assert t.row(24).startswith("Name: ")
    assert t.row(23).startswith("Got [N13]")
    assert "Console driver" not in t.text()
