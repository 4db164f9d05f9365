"""The whole screen through what changes it under the program: a change of screen mode
in the O dialog, a stop and a continue (Ctrl-Z and fg), the colours of cells no text
was written to in mode 0, and characters 80h-FFh in locales that are not UTF-8."""
import os
import signal
import subprocess
import time

import pytest

from conftest import config_bytes
from term import alt, stop
from test_config import CHANGES, SAVE, answer, at_cursor, change, questions, start_dialog

SCREEN_Q = "Screen I/O: D=Dos calls, M=Monochrome, C=Color graphics adaptor: "
# What each mode asks next, on the bottom row, with its default.
NEXT_Q = {
    "d": "Want raw mode (faster screen I/O)? N",
    "c": "Do you suffer from snow and flicker: N",
    "m": "Do you want to change the screen colors? N",
}
SEGMENT = {0: 0, 1: 0xB000, 2: 0xB800}


def looks(t):
    """Every cell's character and colours."""
    return [[(c.data, c.fg, c.bg, c.bold) for c in (t.cell(r, x) for x in range(80))]
            for r in range(25)]


def cells_without(t, bg):
    """The cells whose background is not bg, but for the word shown in the status
    colours in the configuration display."""
    status = {}
    for r in range(25):
        if "  Screen colors: Normal text  Highlights  Status " in t.row(r):
            at = t.row(r).index(" Status ")
            status[r] = range(at, at + len(" Status "))
    return [(r, x) for r in range(25) for x in range(80)
            if t.cell(r, x).bg != bg and x not in status.get(r, ())]


def to_screen_question(t, mode):
    """The change questions answered with Enter up to the screen I/O question."""
    at_cursor(t, CHANGES)
    t.send("y")
    at_cursor(t, "Read a configuration file? ")
    t.send("n")
    script = questions(mode)
    answer(t, script[:[p for p, _ in script].index(SCREEN_Q)])
    at_cursor(t, SCREEN_Q)
    t.settle()


# ---- a change of screen mode -------------------------------------------------------------

@pytest.mark.parametrize("old,new", [("c", "d"), ("m", "d"), ("d", "c"), ("d", "m"),
                                     ("c", "m"), ("m", "c")])
def test_a_mode_change_keeps_every_row_and_answer(run, old, new):
    t = start_dialog(run)
    if old != "d":
        change(t, screen=old)
    to_screen_question(t, old)
    before = [t.row(r) for r in range(25)]
    assert t.cursor[1] == 24 and before[24].startswith(SCREEN_Q)
    assert before[23].startswith("Do you want to change the exception list? N")

    t.send(new)
    t.wait_for(NEXT_Q[new], row=24)
    t.settle()
    # The answer and the new line scrolled the screen by one row, nothing else.
    assert [t.row(r) for r in range(23)] == before[1:24]
    assert t.row(23).rstrip() == SCREEN_Q + new.upper()
    assert t.row(24).rstrip() == NEXT_Q[new]
    # In the new mode's rendering: the default colours, white on black everywhere.
    assert cells_without(t, "black") == []
    assert all(t.cell(r, x).fg == "white" for r in range(25) for x in range(80)
               if t.cell(r, x).data != " ")

    # The dialog goes on in the new mode.
    if new != "m":
        t.send("\r")
        at_cursor(t, NEXT_Q["m"][:-1])
    t.send("\r")
    at_cursor(t, CHANGES)
    assert t.row(0).startswith("Current configuration info:")
    shown = "  Screen I/O uses DOS calls" if new == "d" else "  Screen I/O uses direct video"
    assert shown in t.text()
    assert cells_without(t, "black") == []


# ---- a stop and a continue ---------------------------------------------------------------

@pytest.mark.parametrize("mode", [0, 1, 2])
def test_stop_and_continue_show_the_screen_as_it_was(run, tmp_path, mode):
    colours = ((0, 1, 0, 0), (7, 7, 0, 0), (0, 0, 7, 0))
    (tmp_path / "DISKLORE.CNF").write_bytes(
        config_bytes(screen=(SEGMENT[mode], mode, 25, 80), colours=colours))
    t = run("DISKLORE.CNF", env={"QELICNF": "DISKLORE.CNF"})
    t.wait_for("Enter option", row=11)
    t.send("d")  # some output below the menu, with the cursor after the prompt
    t.wait_for("bytes of (contiguous) core remaining.")
    t.settle()
    before, cursor = looks(t), t.cursor
    assert any(cell[3] for row in before for cell in row)  # highlighted letters

    pid = t.child.pid
    mark = len(t.log)
    os.kill(pid, signal.SIGTSTP)  # Ctrl-Z: the terminal is given back
    t.wait_log(b"\x1b[?1049l")
    assert b"\x1b[?1049l" in t.log[mark:]
    stop(pid)
    mark = len(t.log)
    os.kill(pid, signal.SIGCONT)  # fg
    end = time.time() + 10
    while b"\x1b[?1049h" not in t.log[mark:]:
        t.pump()
        assert time.time() < end, "the terminal was not taken again"
    t.settle(0.3)
    assert looks(t) == before
    assert t.cursor == cursor
    t.send("x")  # and it goes on as before: expert mode, no menu
    end = time.time() + 10
    while "Options:" in t.text():
        t.pump()
        assert time.time() < end, "no answer after the continue:\n" + t.text()


# ---- cells no text was written to, in mode 0 ----------------------------------------------

def test_blank_cells_in_mode_0_are_black_never_the_terminals_own(run):
    t = start_dialog(run)  # rows below the configuration were never written
    assert cells_without(t, "black") == []
    t.send("y")
    at_cursor(t, "Read a configuration file? ")
    t.send("n")  # a cleared screen, then questions that scroll it
    answer(t, questions()[:26])
    t.settle()
    assert cells_without(t, "black") == []


def test_clears_erases_and_scrolls_in_mode_0_fill_with_the_attribute_in_force(run, tmp_path):
    blue = ((0, 1, 0, 0), (7, 7, 0, 0), (4, 0, 7, 0))  # normal text white on blue
    (tmp_path / "DISKLORE.CNF").write_bytes(config_bytes(colours=blue))
    t = run("DISKLORE.CNF", env={"QELICNF": "DISKLORE.CNF"})
    t.wait_for("Enter option", row=11)
    for _ in range(2):  # the second time the rows below the prompt are erased first
        t.send("d")
        t.wait_for("bytes of (contiguous) core remaining.")
        t.settle()
    assert [(r, x) for r, x in cells_without(t, "blue") if r > 12] == []
    t.send("o")
    at_cursor(t, CHANGES)
    t.send("y")
    at_cursor(t, "Read a configuration file? ")
    t.send("n")  # a cleared screen, then questions that scroll it
    answer(t, questions()[:26])
    t.settle()
    assert cells_without(t, "blue") == []
    assert t.cell(24, 0).fg == "white"


# ---- locales that are not UTF-8 ------------------------------------------------------------

def edit_category(t, letter, typed):
    t.send("e")
    t.wait_for("Hit Alt+key to be changed, or any other to continue: ", row=12)
    t.send(alt(letter.lower()))
    t.wait_for(f"Enter string for Alt-{letter}: ", row=14)
    t.send(typed + b"\r")  # the locale's bytes, not UTF-8
    t.wait_for("Hit Alt+key to be changed, or any other to continue: ", row=12)
    t.settle()


def save_and_read_config(t, path):
    t.send("x")
    t.wait_for(SAVE)
    t.send("y")
    t.wait_for("Enter configuration file name (default is DISKLORE.CNF):")
    t.send("\r")
    t.wait_for("Enter option", row=11)
    return path.read_bytes()


def in_locale(run, tmp_path, env, q_text=b""):
    """DISKLORE in a locale, at its main menu; q_text: category Q as CP437 bytes."""
    config = config_bytes(categories={"Q": "QTEXT"}).replace(b"QTEXT", q_text)
    (tmp_path / "DISKLORE.CNF").write_bytes(config)
    t = run("DISKLORE.CNF", env=dict({"QELICNF": "DISKLORE.CNF"}, **env))
    t.stream.use_utf8 = False  # the terminal speaks the locale's 8-bit character set
    t.wait_for("Enter option", row=11)
    return t


def test_the_c_locale_shows_ascii_stand_ins_and_files_keep_cp437(run, tmp_path):
    t = in_locale(run, tmp_path, {"LANG": "C", "LC_ALL": "C"})
    # Bytes 80h-FFh typed on an ASCII terminal are taken as they are: e acute, three
    # box-drawing characters, a shade and sharp s.
    edit_category(t, "Q", b"Caf\x82 \xc9\xcd\xbb\xb1\xe1")
    assert t.row(9)[26:51].rstrip() == "Q: Cafe +-+#B"
    assert all(b < 0x80 for b in t.log)
    config = save_and_read_config(t, tmp_path / "DISKLORE.CNF")
    assert b"\nCaf\x82 \xc9\xcd\xbb\xb1\xe1\n" in config


@pytest.fixture(scope="session")
def latin1_locale(tmp_path_factory):
    """A German Latin-1 locale compiled for the tests, or a skip when it cannot be."""
    if os.geteuid() != 0:
        pytest.skip("localedef needs root here")
    where = tmp_path_factory.mktemp("locales")
    done = subprocess.run(["localedef", "-i", "de_DE", "-f", "ISO-8859-1",
                           str(where / "de_DE.ISO-8859-1")], capture_output=True)
    if not (where / "de_DE.ISO-8859-1").is_dir():
        pytest.skip("no ISO-8859-1 locale: " + done.stderr.decode(errors="replace"))
    return {"LOCPATH": str(where), "LANG": "de_DE.ISO-8859-1", "LC_ALL": "de_DE.ISO-8859-1"}


def test_a_latin1_locale_shows_and_reads_its_characters(run, tmp_path, latin1_locale):
    # CP437: box drawing, a shade, sharp s, e acute.
    t = in_locale(run, tmp_path, latin1_locale, q_text=b"\xc9\xcd\xbb\xb0\xe1\x82")
    t.send("e")
    t.wait_for("Hit Alt+key to be changed, or any other to continue: ", row=12)
    # Latin-1 has no box drawing and no shade: stand-ins; it has the letters.
    assert t.row(9)[26:51].rstrip() == "Q: +-+#\xdf\xe9"
    assert b"+-+#\xdf\xe9" in t.log
    t.send("x")
    t.wait_for("Enter option", row=11)
    # Typed in Latin-1: sharp s, a with acute, and a currency sign CP437 lacks.
    edit_category(t, "Q", b"Stra\xdfe \xe1\xa4!")
    assert t.row(9)[26:51].rstrip() == "Q: Stra\xdfe \xe1!"
    config = save_and_read_config(t, tmp_path / "DISKLORE.CNF")
    assert b"\nStra\xe1e \xa0!\n" in config  # the CP437 bytes
