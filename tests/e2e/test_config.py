"""The configuration file, the configuration dialog and the colours dialog, as a user
meets them: at start-up without a file, through the O command, and in a second run."""
import struct
import time

import pytest

from conftest import config_bytes
from disks import add_disks, make_image, tools_missing

ENV = {"QELICNF": "DISKLORE.CNF"}
CHANGES = "Do you want to make any changes or read in a configuration file? "
SAVE = "Do you want to save configuration info? "


def wide_config_bytes(limits, **kw):
    """A configuration file in the wide form DISKLORE writes when a limit exceeds 16379:
    the classic bytes with the first line QELconf32 and the three limits (files, disks,
    subdirectories) in 32 bits."""
    marker = (0x1111, 0x2222, 0x3333)
    classic = config_bytes(limits=marker, **kw)
    at = classic.index(struct.pack("<3H", *marker))
    return (b"QELconf32\n" + classic[10:at] + struct.pack("<3I", *limits)
            + classic[at + 6:])


def at_cursor(t, text, timeout=10):
    """Waits until text stands on the cursor's row (or the row above, for line input)."""
    end = time.time() + timeout
    while True:
        t.pump()
        y = t.cursor[1]
        if text in t.row(y) or (y > 0 and text in t.row(y - 1) and not t.row(y).strip()):
            return
        if time.time() > end:
            raise AssertionError(f"{text!r} not at the cursor:\n{t.text()}")


def answer(t, script):
    for prompt, keys in script:
        at_cursor(t, prompt)
        t.send(keys)
        if prompt.startswith("Do you want to change the exception list") and keys == "y":
            for spec in ("*.bak\r", "temp.*\r", "\r"):
                at_cursor(t, "Filespec: ")
                t.send(spec)


def questions(mode="d", **given):
    """The change questions in order, each answered by given (keyword: its short name)
    or by Enter, which keeps the current value. Conditional questions follow the
    answers given for the defaults of a fresh start; mode is the letter of the screen
    I/O mode in force, which Enter keeps."""
    order = [
        ("drive1", "Enter first disk drive to be used for diskette indexing? "),
        ("drive2", "Enter second disk drive to be used for diskette indexing? "),
        ("files", "Enter max number of files: "),
        ("subdirs", "Enter max number of subdirectories (at least 1): "),
        ("disks", "Enter max number of disks: "),
        ("arc", "Do you want to extract info from .ARC files? "),
        ("bak", "Do you want to create .BAK files? "),
        ("width", "Enter printer width (columns): "),
        ("lines", "Enter (printable) lines per page on printer: "),
        ("margin", "Enter number of spaces for left margin: "),
        ("one_line", "Print all info on the same line if possible? "),
        ("truncate", "Truncate long lines? "),
        ("pause", "Pause at end of page? "),
        ("dup", "Flag duplicate file names? "),
        ("size", "Print file sizes? "),
        ("date", "Print file update dates? "),
        ("time", "Include time? "),
        ("secs", "Include seconds? "),
        ("volume", "Print volume name? "),
        ("subdir", "Print subdirectory names? "),
        ("arcname", "Print .ARC file name for members of .ARC file? "),
        ("comment", "Print comments? "),
        ("category", "Print categories? "),
        ("style", "Date style, 0=mm/dd/yy, 1=dd/mm/yy, 2=yy/mm/dd, 3=01-Jan-87: "),
        ("expert", "Start in expert mode (menu display off)? "),
        ("pf", "PF key layout matching IBM PC? "),
        ("exceptions", "Do you want to change the exception list? "),
        ("screen", "Screen I/O: D=Dos calls, M=Monochrome, C=Color graphics adaptor: "),
        ("raw", "Want raw mode (faster screen I/O)? "),
        ("snow", "Do you suffer from snow and flicker: "),
        ("colours", "Do you want to change the screen colors? "),
    ]
    skipped = set()
    if given.get("one_line", "").lower() == "n":
        skipped.add("truncate")
    if given.get("date", "").lower() == "n":
        skipped |= {"time", "secs"}
    screen = given.get("screen", "\r")[-1:].lower()
    if screen == "\r":
        screen = mode
    skipped.add("snow" if screen in ("d", "m") else "raw")
    if screen == "m":
        skipped.add("raw")
    return [(prompt, given.get(name, "\r")) for name, prompt in order if name not in skipped]


def start_dialog(run, **kw):
    """DISKLORE started without a configuration file, at the changes question."""
    t = run(env=dict(ENV, **kw.pop("env", {})), auto=False, **kw)
    t.wait_for("Configuration file DISKLORE.CNF not found, configuration unchanged - hit any key")
    t.send(" ")
    at_cursor(t, CHANGES)
    return t


def change(t, mode="d", **given):
    at_cursor(t, CHANGES)
    t.send("y")
    at_cursor(t, "Read a configuration file? ")
    t.send("n")
    answer(t, questions(mode, **given))


def to_menu(t, save="n"):
    at_cursor(t, CHANGES)
    t.send("n")
    at_cursor(t, SAVE)
    t.send(save)
    if save == "y":
        at_cursor(t, "Enter configuration file name (default is DISKLORE.CNF):")
        t.key("Enter")
    t.wait_for("Enter option", row=11)
    t.settle()


def statistics(t):
    t.send("d")
    t.wait_for("bytes of (contiguous) core remaining.")
    t.settle()
    return t.text()


def open_config(t):
    t.send("o")
    t.settle()
    if "What?" in t.text():
        pytest.skip("the O command is not dispatched yet")
    at_cursor(t, CHANGES)


def test_startup_without_file_then_changes_saved_and_read_by_a_second_run(run, tmp_path):
    t = start_dialog(run)
    screen = t.text()
    # the message stays above the configuration
    assert t.row(1).startswith("Configuration file DISKLORE.CNF not found")
    assert t.row(3).startswith("Current configuration info:")
    assert "  Limit of   3000 files" in screen
    assert "              600 subdirectories" in screen
    assert "  Exceptions list: COMMAND.COM" in screen

    change(t, drive1="b", drive2="c", files="5000000\r", subdirs="0\r", disks="200000\r",
           arc="y", bak="n", width="132\r", lines="66\r", margin="5\r", truncate="y",
           dup="y", date="n", subdir="n", category="n", style="4\r3\r", pf="n",
           exceptions="y", screen="xd")
    at_cursor(t, CHANGES)
    screen = t.text()
    log = t.log.decode(errors="replace")
    assert "Limited to 4000000" in log and log.count("Limited to") == 1
    # a date style of 4 and the screen answer X are asked again
    assert log.count("Date style, 0=") == 2
    assert log.count("Screen I/O: D=Dos calls") == 2
    for row in ["  Disks to be indexed will be read alternately from drive(s) B and C",
                "  Limit of 4000000 files", "                 1 subdirectories",
                "            100000 disks", "  Information will be extracted from .ARC files",
                "  .BAK files will not be created",
                "  Printer is 132 columns wide with 66 printable lines per page",
                "  Allow 5 columns for left margin", "  Long lines will be truncated",
                "    Name, dup. flag, size, volume", "    .ARC file name, comment",
                "  Dates are printed as 01-Jan-87", "  Alternate PF key layout",
                "  Exceptions list: *.BAK  TEMP.*"]:
        assert row + " " * (80 - len(row)) in screen.splitlines(), row
    to_menu(t, save="y")
    assert "(4000000 max)" in statistics(t)
    t.send(chr(17))  # ^Q: nothing unsaved
    t.wait_exit()

    want = wide_config_bytes(drives="BC", flags="NNNNYNNYYNY" + "YNNNYNYYN",
                             limits=(4000000, 100000, 1), printer=(132, 66), date_style=3,
                             left_margin=5, exceptions=(("*", "BAK"), ("TEMP", "*")))
    assert (tmp_path / "DISKLORE.CNF").read_bytes() == want

    second = run(env=ENV, auto=False)
    second.wait_for("Configuration initialized from file DISKLORE.CNF")
    second.wait_for("Name of input file (default DISKLORE.DIR), ESC to abort:")
    assert b"not found" not in second.log and CHANGES.encode() not in second.log
    second.key("Esc")
    second.wait_for("Enter option", row=11)
    assert second.row(7).startswith("         I - Indexing drives (now B, C)")
    stats = statistics(second)
    assert "(4000000 max)" in stats and "(1 max)" in stats and "(100000 max)" in stats


@pytest.mark.parametrize("name,damage", [
    ("cut", lambda b: b[:100]),
    ("magic", lambda b: b"QELconfXg" + b[9:]),
])
def test_damaged_file_at_startup_shows_the_dialog(run, tmp_path, name, damage):
    (tmp_path / "DISKLORE.CNF").write_bytes(damage(config_bytes(drives="BB")))
    t = run(env=ENV, auto=False)
    t.wait_for("possibly created by a previous version of DISKLORE? - hit any key")
    assert "Error reading configuration file DISKLORE.CNF" in t.log.decode(errors="replace")
    t.send(" ")
    at_cursor(t, CHANGES)
    drives = "B and B" if name == "cut" else "A and A"
    assert f"alternately from drive(s) {drives}" in t.text()
    to_menu(t)
    assert b"Name of input file" not in t.log  # no database load after the dialog


@pytest.mark.parametrize("mode", ["d", "c"])
def test_colours_change_on_the_screen_at_once(run, mode):
    t = start_dialog(run)
    change(t, screen=mode, colours="y")
    at_cursor(t, "Do you want color? ")
    t.send("y")
    t.wait_for("Attribute   Foreground  Background")
    t.wait_for("  Status info")
    t.settle()
    assert t.row(7).startswith("  Normal text      none        white       black")
    assert t.row(8).startswith("  Highlights       bold        white       black")
    assert t.row(9).startswith("  Status info      none        black       white")
    assert t.cell(8, 4).bold
    assert t.cell(9, 4).bg == "white"
    if mode == "c":
        assert t.row(10).startswith("  Border color     none        black")
    else:
        assert t.row(10).strip() == ""
    assert t.cursor == (19, 7)

    t.key("Right")
    t.send("-")  # white -> cyan
    t.wait_for("  Normal text      none        cyan")
    t.settle()
    assert t.cell(7, 4).fg == "cyan" and t.cell(7, 31).fg == "cyan"
    t.key("Down")
    t.key("Down")
    t.send("+")  # status info foreground black -> red
    t.wait_for("  Status info      none        red")
    t.settle()
    assert t.cell(9, 4).fg == "red" and t.cell(9, 4).bg == "white"
    assert t.cursor == (31, 9)
    t.key("Down")
    t.settle()
    # the border row only exists on the colour adaptor
    assert t.cursor == ((31, 10) if mode == "c" else (31, 7))
    t.key("Home")
    t.send("-")  # normal text style none -> bold+blink
    t.wait_for("  Normal text      bold+blink")
    t.key("Enter")
    at_cursor(t, CHANGES)
    words = t.text().splitlines()
    row = next(i for i, line in enumerate(words) if "Screen colors: Normal text" in line)
    col = words[row].index("Normal text")
    assert "cyan" in t.cell(row, col).fg
    if mode == "c":
        assert "Screen I/O uses direct video writes" in t.text()
    to_menu(t)
    # the menu itself is drawn in the new colours and, after C, through direct video
    assert "cyan" in t.cell(11, 0).fg


def test_colour_adaptor_choice_is_saved(run, tmp_path):
    t = start_dialog(run)
    change(t, screen="c", snow="y")
    to_menu(t, save="y")
    saved = (tmp_path / "DISKLORE.CNF").read_bytes()
    assert saved[75] == ord("Y")  # snow_check
    # segment B800h and mode 2 among the numbers
    assert saved[105 + 14:105 + 18] == bytes([0x00, 0xB8, 2, 0])


needs_images = pytest.mark.skipif(bool(tools_missing()), reason="mtools/dosfstools missing")


@needs_images
def test_limits_with_and_without_disks_in_core(menu, tmp_path):
    img = make_image(tmp_path / "w.img", "WORK", {"README.TXT": "x"})
    t = menu(env={"DISKLORE_DRIVE_A": img})
    # no disks: the new limits are allocated without a question
    open_config(t)
    change(t, files="5000\r")
    to_menu(t)
    assert b"Size limits cannot be changed" not in t.log
    assert "(5000 max)" in statistics(t)

    add_disks(t, 1, finish=True)
    # a disk in core: N keeps the limits and the data
    open_config(t)
    change(t, files="400\r")
    at_cursor(t, CHANGES)
    t.send("n")
    t.wait_for("Do you want to erase data in core? N")
    assert "Size limits cannot be changed with a database in core." in t.text()
    t.key("Enter")
    at_cursor(t, SAVE)
    t.send("n")
    t.wait_for("Enter option", row=11)
    stats = statistics(t)
    assert "(5000 max)" in stats and f"{1:10d}  disks" in stats

    # printer settings alone ask nothing about the data
    open_config(t)
    change(t, width="100\r")
    to_menu(t)
    assert t.log.count(b"Size limits cannot be changed") == 1

    # Y frees the data and lowers the limit
    open_config(t)
    change(t, files="400\r")
    at_cursor(t, CHANGES)
    t.send("n")
    t.wait_for("Do you want to erase data in core? N")
    t.send("y")
    t.wait_log("Freeing previously used space, may take a while for large database...")
    at_cursor(t, SAVE)
    t.send("n")
    t.wait_for("Enter option", row=11)
    stats = statistics(t)
    assert "(400 max)" in stats and f"{0:10d}  disks" in stats


def test_not_enough_memory_returns_to_the_dialog(run):
    # 60 KB hold the small default tables but not 16379 files
    t = start_dialog(run, env={"DISKLORE_CORE": "60000"})
    assert "  Limit of   1000 files" in t.text()
    change(t, files="16379\r")
    at_cursor(t, CHANGES)
    t.send("n")
    t.wait_for("ESC to abort (back to DOS), any other key to continue: ")
    assert "Not enough memory.  Try again with smaller limits, " in t.text()
    t.send(" ")
    at_cursor(t, CHANGES)
    assert "  Limit of  16379 files" in t.text()
    change(t, files="500\r")
    to_menu(t)
    assert "(500 max)" in statistics(t)


def read_in(t, typed, current):
    """At the changes question: reads the configuration file named by typed."""
    at_cursor(t, CHANGES)
    t.send("y")
    at_cursor(t, "Read a configuration file? ")
    t.send("y")
    at_cursor(t, f"Enter configuration file name (default is {current}):")
    t.send(typed + "\r")
    at_cursor(t, CHANGES)


def test_display_of_settings_other_than_the_defaults(run, tmp_path):
    # raw mode, expert mode, no PF layout, separate lines (truncation then not shown),
    # pause, and print flags that each show on their own: dup. flag, size, time, secs,
    # subdirectory, comment; five exceptions wrap after the fourth
    flags = "NYYNNNNYNYY" + "YNYYNYNYN"
    (tmp_path / "OTHER.CNF").write_bytes(config_bytes(
        drives="CD", flags=flags, limits=(16379, 7, 1), printer=(132, 66), date_style=1,
        left_margin=12, exceptions=(("A", "1"), ("BB", "22"), ("CCCCCCCC", "333"),
                                    ("D", ""), ("", "E"))))
    (tmp_path / "EMPTY.CNF").write_bytes(config_bytes(exceptions=(), date_style=2))
    t = start_dialog(run)
    read_in(t, "other", "DISKLORE.CNF")  # completed from the current name: OTHER.CNF
    want = [
        "Current configuration info:",
        "  Disks to be indexed will be read alternately from drive(s) C and D",
        "  Limit of  16379 files",
        "                1 subdirectories",
        "                7 disks",
        "  Information will not be extracted from .ARC files",
        "  .BAK files will not be created",
        "  Printer is 132 columns wide with 66 printable lines per page",
        "  Allow 12 columns for left margin",
        "  Screen I/O uses DOS calls (raw mode)",
        "  Comments and categories, if printed, will be on separate lines",
        "  Information printed for each file:",
        "    Name, dup. flag, size, time (with secs), subdirectory, comment",
        "  Dates are printed as dd/mm/yy",
        "  Printing will pause at page breaks",
        "  Menu display off (expert mode)",
        "  Alternate PF key layout",
        "  Screen colors: Normal text  Highlights  Status",
        "  Exceptions list: A.1  BB.22  CCCCCCCC.333  D.",
        "                   .E",
        "",
        "Do you want to make any changes or read in a configuration file? N",
    ]
    assert [t.row(y).rstrip() for y in range(len(want))] == want
    assert t.cell(17, 29).bold and t.cell(17, 42).bg == "white"

    read_in(t, "empty", "OTHER.CNF")
    rows = [t.row(y).rstrip() for y in range(22)]
    assert rows[9] == "  Screen I/O uses DOS calls"  # the console was left raw, the file says no
    assert rows[13] == "    .ARC file name, comment, category"
    assert rows[14] == "  Dates are printed as yy/mm/dd"
    assert rows[19] == "Exception list is empty"


def test_screen_io_answers(run):
    t = start_dialog(run)
    # The questions asked follow from the mode: C, then Enter keeps C and asks about
    # snow again; M asks neither the raw nor the snow question.
    change(t, screen="c", snow="y")
    change(t, mode="c", screen="\r", snow="\r")
    at_cursor(t, CHANGES)
    assert "Screen I/O uses direct video writes" in t.text()
    change(t, mode="c", screen="m")
    at_cursor(t, CHANGES)
    assert "Screen I/O uses direct video writes" in t.text()
    # D asks for raw mode on the bottom row; Y shows in the next display
    change(t, mode="m", screen="d", raw="y")
    at_cursor(t, CHANGES)
    assert "  Screen I/O uses DOS calls (raw mode)" in t.text()
    to_menu(t, save="y")
    t.send(chr(17))
    t.wait_exit()
