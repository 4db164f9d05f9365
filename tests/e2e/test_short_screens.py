"""The screens that write rows away from the cursor, on a terminal shorter than the
25-row screen (80x24 and 80x20) in every screen mode: the comment editor's form, its
help area, categories and status row, the viewer's pages and prompt, and the messages
of the bottom row, all on the terminal's rows while the cursor stands elsewhere."""
import pytest

from conftest import DEFAULT_FLAGS, StartTerm, config_bytes, core_limits
from disks import add_directory_drive
from term import binary

SCREENS = {0: (0, 0, 25, 80), 1: (0xB000, 1, 25, 80), 2: (0xB800, 2, 25, 80)}
CASES = [(rows, mode) for rows in (24, 20) for mode in (0, 1, 2)]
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
    """DISKLORE on a terminal of rows rows in screen mode mode, with the directory
    files/ (TWENTY.TXT of 20 lines, OTHER.TXT) added as disk HOSTDIR."""
    started = []
    files = tmp_path / "files"
    files.mkdir()
    (files / "TWENTY.TXT").write_bytes("".join(l + "\r\n" for l in TWENTY).encode())
    (files / "OTHER.TXT").write_text("other\n")

    def go(rows, mode, env=None):
        e = {"QELICNF": "DISKLORE.CNF", "DISKLORE_DRIVE_A": str(files)}
        e.update(env or {})
        (tmp_path / "DISKLORE.CNF").write_bytes(
            config_bytes(flags=PLAIN_FLAGS, screen=SCREENS[mode], limits=core_limits(e)))
        t = StartTerm([binary("DISKLORE_BIN", "disklore")], env=e, cwd=str(tmp_path),
                      rows=rows)
        started.append(t)
        t.wait_for("Enter option", row=11)
        t.settle()
        return t

    yield go
    for t in started:
        t.close()


def rows_of(t):
    return [t.row(r) for r in range(t.screen.lines)]


def row_with(t, text):
    """The one row that holds text."""
    found = [r for r, line in enumerate(rows_of(t)) if text in line]
    assert len(found) == 1, f"{text!r} on rows {found}:\n{t.text()}"
    return found[0]


def edit(t, spec):
    """C on the files matching spec, up to the form of the first."""
    t.send("c")
    t.wait_for("Enter list of desired options")
    t.send("1\r")
    for answer in (spec, ""):
        t.wait_for("Filespec: ")
        t.settle()
        t.send(answer + "\r")
    t.wait_for("Enter list of options separated by commas")
    t.send("\r")
    t.wait_for("Add comments menu", row=0)
    t.wait_for("Searching  forward")
    t.settle()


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
def test_comment_editor_shows_form_help_categories_and_status(start, rows, mode):
    t = start(rows, mode)
    add_directory_drive(t, shown=("Volume name: ", "HOSTDIR"))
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
def test_editor_messages_show_on_the_last_row(start, tmp_path, rows, mode):
    t = start(rows, mode)
    add_directory_drive(t, shown=("Volume name: ", "HOSTDIR"))
    (tmp_path / "files" / "OTHER.TXT").unlink()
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
def test_a_terminal_made_shorter_gets_the_form_laid_out_anew(start, mode):
    t = start(25, mode)
    add_directory_drive(t, shown=("Volume name: ", "HOSTDIR"))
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
