"""A terminal shorter than the 25-row screen (80x24 is the usual default, 80x20 the
least the program is meant for), in every screen mode: listings and the configuration
display page by the rows the terminal has, so no line of a page is lost, and the row of
the cursor (a prompt, "--More--") is always on the terminal. The screens that write rows
away from the cursor keep them on the terminal too: the comment editor's form, help,
categories and status row, the viewer's pages and prompt, the bottom-row messages."""
import re
import time

import pytest

from conftest import DEFAULT_FLAGS, StartTerm, config_bytes, core_limits
from disks import add_directory_drive, comment_on
from term import binary, ctrl

SCREENS = {0: (0, 0, 25, 80), 1: (0xB000, 1, 25, 80), 2: (0xB800, 2, 25, 80)}
CASES = [(rows, mode) for rows in (24, 20) for mode in (0, 1, 2)]
NAMES = [f"F{n:03d}.TXT" for n in range(1, 76)]
# The default flags with ibm_pf_layout (the sixth) off: the keys act as they are named.
PLAIN_FLAGS = DEFAULT_FLAGS[:5] + "N" + DEFAULT_FLAGS[6:]
F4, F8, F9, F10 = "\x1bOS", "\x1b[19~", "\x1b[20~", "\x1b[21~"
ALT_F1, INSERT = "\x1b[1;3P", "\x1b[2~"
TWENTY = ["line %02d" % n for n in range(1, 21)]
FORM = ["Add comments menu", "Disk id:", "Subdirectory:", "Copy buffer:", "Current file:",
        "New comment:", "   category:"]
PF_HELP = [" - copy comment", " - copy category", " - copy both", " - skip to next",
           " - add comment and advance", "ENTER  - comment/category toggle",
           "Alt-PF1 - toggle help"]


@pytest.fixture
def start(tmp_path):
    started = []

    def go(rows, mode, env=None, flags=DEFAULT_FLAGS):
        e = {"QELICNF": "DISKLORE.CNF"}
        e.update(env or {})
        (tmp_path / "DISKLORE.CNF").write_bytes(
            config_bytes(flags=flags, screen=SCREENS[mode], limits=core_limits(e)))
        t = StartTerm([binary("DISKLORE_BIN", "disklore")], env=e, cwd=str(tmp_path),
                      rows=rows)
        started.append(t)
        t.wait_for("Enter option", row=11)
        t.settle()
        return t

    yield go
    for t in started:
        t.close()


@pytest.fixture
def files_dir(tmp_path):
    d = tmp_path / "files"
    d.mkdir()
    for name in NAMES:
        (d / name).write_text(name)
    return d


def at_cursor(t, text):
    """The cursor's row is on the terminal and shows text."""
    x, y = t.cursor
    rows = t.screen.lines
    assert 0 <= y < rows, f"cursor on row {y} of {rows}"
    assert text in t.row(y), f"{text!r} not on the cursor's row {y}:\n{t.text()}"


def pages(t, rows, end_text):
    """Every screenful of a listing up to end_text: each stops at "--More--" on the
    terminal's last row, with the cursor after it."""
    shown = []
    while True:
        t.settle()
        screen = [t.row(r) for r in range(rows)]
        if any(end_text in line for line in screen):
            at_cursor(t, end_text)
            shown.append(screen)
            return shown
        assert screen[rows - 1].startswith("--More--"), "\n".join(screen)
        at_cursor(t, "--More--")
        shown.append(screen)
        t.send(" ")
        end = time.time() + 10
        while t.text() == "\n".join(screen):
            t.pump()
            assert time.time() < end, "no next page"


def names_in(screens):
    """The file names listed, in order: F001.TXT, or F001 and TXT in their columns."""
    return [m.group(1) + ".TXT" for screen in screens for line in screen
            for m in re.finditer(r"\b(F\d{3})(?:\.| +)TXT\b", line)]


def directory_listing(t):
    """^D of the disk in drive A."""
    t.send(ctrl("d"))
    t.wait_for("or enter path and file spec")
    t.send("\r")


def file_listing(t):
    """The disk added with A, then F with every file."""
    add_directory_drive(t)
    t.send("f")
    t.wait_for("Enter list of desired options")
    t.send("\r")


# how each listing is asked for, and what stands on the first row of each of its pages
LISTINGS = [(directory_listing, None), (file_listing, "Listing")]


@pytest.mark.parametrize("listing,heading", LISTINGS)
@pytest.mark.parametrize("rows,mode", CASES)
def test_listings_lose_no_line(start, files_dir, rows, mode, listing, heading):
    t = start(rows, mode, env={"DISKLORE_DRIVE_A": str(files_dir)})
    listing(t)
    t.wait_for("--More--")
    shown = pages(t, rows, "Hit any key for main menu...")
    assert len(shown) > 2
    assert names_in(shown) == NAMES
    if heading:
        assert all(heading in screen[0] for screen in shown)
    t.send(" ")
    t.wait_for("Enter option", row=11)
    t.settle()
    at_cursor(t, "Enter option")


def configuration(mode):
    """The lines O shows for the configuration file of these tests."""
    screen_io = "DOS calls" if mode == 0 else "direct video writes"
    return ["Current configuration info:",
            "  Disks to be indexed will be read alternately from drive(s) A and A",
            "  Limit of   3000 files", "              600 subdirectories",
            "              300 disks", "  Information will not be extracted from .ARC files",
            "  .BAK files will be created if necessary",
            "  Printer is 80 columns wide with 60 printable lines per page",
            "  Allow 0 columns for left margin", "  Screen I/O uses " + screen_io,
            "  All information will be printed on one line if possible",
            "  Information printed for each file:",
            "    Name, size, date, time (with secs), volume, subdirectory",
            "    .ARC file name, comment, category", "  Dates are printed as mm/dd/yy",
            "  Printing will not pause at page breaks", "  Menu display on (non-expert mode)",
            "  PF key layout matches IBM PC", "  Screen colors: Normal text  Highlights  Status",
            "  Exceptions list: COMMAND.COM"]


@pytest.mark.parametrize("rows,mode", CASES)
def test_configuration_display_pages_and_asks_on_the_terminal(start, rows, mode):
    # O shows 20 lines, a blank one and the question: 80x20 pages them as a listing, so
    # that the first lines do not scroll away; 80x24 shows them all at once.
    t = start(rows, mode)
    t.send("o")
    question = "Do you want to make any changes or read in a configuration file? "
    t.wait_for("Current configuration info:", row=0)
    shown = pages(t, rows, question)
    assert len(shown) == (2 if rows == 20 else 1)
    lines = [line.rstrip() for screen in shown for line in screen
             if line.strip() and not line.startswith(("--More--", question))]
    assert lines == configuration(mode)
    at_cursor(t, question + "N")
    assert t.row(t.cursor[1] - 1).strip() == ""
    assert "Exceptions list: COMMAND.COM" in t.row(t.cursor[1] - 2)
    # the next page in normal text: the status colours of the line before do not spread
    blank = t.cell(rows - 1, 0)
    assert not blank.reverse and blank.bg != "white"
    t.send("\r")
    t.wait_for("Do you want to save configuration info? ")
    t.settle()
    at_cursor(t, "Do you want to save configuration info? N")
    t.send("n")
    t.wait_for("Enter option", row=11)
    t.settle()
    at_cursor(t, "Enter option")
    assert t.row(0).startswith("Options: A - Add disks")


# ---- screens that write away from the cursor ----------------------------------------

def rows_of(t):
    return [t.row(r) for r in range(t.screen.lines)]


def row_with(t, text):
    """The one row that holds text."""
    found = [r for r, line in enumerate(rows_of(t)) if text in line]
    assert len(found) == 1, f"{text!r} on rows {found}:\n{t.text()}"
    return found[0]


def edit(t, spec):
    """C on the files matching spec, up to the form of the first."""
    comment_on(t, spec, shown="Searching  forward", row=None)


@pytest.fixture
def editing(start, tmp_path):
    """DISKLORE on a terminal of rows rows in screen mode mode, with the directory
    view/ (TWENTY.TXT of 20 lines, OTHER.TXT) added as disk HOSTDIR, at the main menu."""
    view = tmp_path / "view"
    view.mkdir()
    (view / "TWENTY.TXT").write_bytes("".join(l + "\r\n" for l in TWENTY).encode())
    (view / "OTHER.TXT").write_text("other\n")

    def go(rows, mode):
        t = start(rows, mode, env={"DISKLORE_DRIVE_A": str(view)}, flags=PLAIN_FLAGS)
        add_directory_drive(t, shown=("Volume name: ", "HOSTDIR"))
        return t
    return go


def status_on_last_row(t, direction="forward", insert="OFF"):
    last = t.row(t.screen.lines - 1)
    assert last[44:64] == f" Searching {direction:>8} ", t.text()
    assert last[67:79] == f" INSERT {insert:>3} ", t.text()


def form_in_order(t, column=13):
    """Every label of the form on a row of its own, top down, and the cursor in the
    new comment's field at column."""
    rows = [row_with(t, label) for label in FORM]
    assert rows == sorted(rows) and rows[0] == 0
    assert t.cursor == (column, rows[FORM.index("New comment:")])
    return rows


def viewer_pages(t, rows):
    """The lines of every page of the viewer up to its end; each page with its prompt
    above the status row."""
    seen = []
    while True:
        t.wait_for("PF10 to return", row=rows - 2)
        t.settle()
        last_page = "continue" not in t.row(rows - 2)
        edit_row = row_with(t, "   category:")
        page = [line.rstrip() for line in rows_of(t)[edit_row + 1:rows - 2]]
        seen += [line for line in page if line]
        status_on_last_row(t)
        if last_page:
            return seen
        t.send(" ")
        t.wait_for(TWENTY[len(seen)])


@pytest.mark.parametrize("rows,mode", CASES)
def test_comment_editor_shows_form_help_categories_and_status(editing, rows, mode):
    t = editing(rows, mode)
    edit(t, "TWENTY.TXT")
    form = form_in_order(t)
    help_rows = [row_with(t, text) for text in PF_HELP]
    assert help_rows == list(range(help_rows[0], help_rows[0] + 7))
    assert help_rows[0] > form[-1]
    assert "TWENTY.TXT" in t.row(form[1])
    status_on_last_row(t)
    t.send("note")
    t.send(INSERT)
    t.wait_for(" INSERT  ON ", row=rows - 1)
    status_on_last_row(t, insert="ON")
    assert t.row(t.cursor[1]).startswith("New comment: note")
    t.send(INSERT)
    t.wait_for(" INSERT OFF ", row=rows - 1)

    t.send(ALT_F1)
    t.wait_for("B: Business")
    t.settle()
    letters = [row_with(t, f"{letter}: ") for letter in "ABCDEFGHI"]
    assert letters == list(range(letters[0], letters[0] + 9)) and letters[0] > form[-1]
    for letter in "JKLMNOPQRSTUVWXYZ":
        row_with(t, f"{letter}: ")
    status_on_last_row(t)
    t.send(ALT_F1)
    t.wait_for(PF_HELP[0])

    t.send(F9)
    assert viewer_pages(t, rows) == TWENTY
    t.send(F10)
    t.wait_for(PF_HELP[0])
    t.settle()
    assert form_in_order(t, column=13 + len("note")) == form
    t.send(F8)
    t.wait_for("Searching backward", row=rows - 1)
    assert t.row(form[-2]).startswith("New comment: note")


@pytest.mark.parametrize("rows,mode", CASES)
def test_editor_messages_show_on_the_last_row(editing, tmp_path, rows, mode):
    t = editing(rows, mode)
    (tmp_path / "view" / "OTHER.TXT").unlink()
    edit(t, "OTHER.TXT")
    t.send(F9)
    t.wait_for("File A:\\OTHER.TXT not found - hit any key", row=rows - 1)
    assert t.cursor[1] == rows - 1
    assert "Add comments menu" in t.row(0)  # the form stayed where it was
    t.send(" ")
    t.wait_for("Searching  forward", row=rows - 1)
    t.settle()
    form_in_order(t)
    t.send(F10)
    t.wait_for("Enter option", row=11)


@pytest.mark.parametrize("rows,mode", CASES)
def test_low_core_warning_of_the_main_menu_on_the_last_row(start, rows, mode):
    # the small default tables take about 57 KB of a 60 KB budget
    t = start(rows, mode, env={"DISKLORE_CORE": "60000"})
    t.wait_for("Warning, only", row=rows - 1)
    assert "bytes of core left" in t.row(rows - 1)
    assert t.cursor == (52, 11)
    assert t.row(0).startswith("Options: A - Add disks")


@pytest.mark.parametrize("mode", (0, 1, 2))
def test_a_terminal_made_shorter_gets_the_form_laid_out_anew(editing, mode):
    t = editing(25, mode)
    edit(t, "*.TXT")
    assert t.cursor == (13, 11)
    status_on_last_row(t)
    t.screen.resize(lines=20, columns=80)
    t.child.setwinsize(20, 80)
    t.send(F4)  # the next entry
    t.wait_for("Searching  forward", row=19)
    t.settle()
    form_in_order(t)
    status_on_last_row(t)
