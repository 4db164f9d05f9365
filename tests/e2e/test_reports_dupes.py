"""The duplicate, unique and backup reports (U, ^U, B) and the volume listing (V, ^V)
through the real program. One catalogue for the module: thirteen FAT floppies (MAIN with
an ARC archive, two disks holding copies of its files, ten fill disks) indexed with A
and saved with W, then disk comments and dates indexed written into the saved file."""
import csv
import shutil
import struct

import pytest

from conftest import back_to_menu, config_bytes, crlf_lines, indexed_images, read_db, write_db
from disks import tools_missing
from term import ctrl

pytestmark = pytest.mark.skipif(bool(tools_missing()) or shutil.which("arc") is None,
                                reason="mtools/dosfstools/arc missing")

# snow raw expert bak ARC pf colour truncate one_line pause dup, then the nine print flags
FLAGS = "NNNYYYNNYNN" + "Y" * 9
CLOCK = "1988-09-07 09:05:00"
FILLS = ["VOL%02d" % n for n in range(4, 14)]
NAMES = ["BACKUP1", "BACKUP2", "MAIN"] + FILLS
MAIN_NOTE = 'the "main" disk, mostly'


def packed(y, m, d):
    return (y - 1980) * 512 + m * 32 + d


# Dates indexed written into the catalogue: BACKUP1 and BACKUP2 tie.
DATES = {"MAIN": packed(1988, 9, 1), "BACKUP1": packed(1988, 8, 15),
         "BACKUP2": packed(1988, 8, 15)}
DATES.update({name: packed(1988, 1, int(name[3:])) for name in FILLS})


def disk_records(data):
    """name -> (total, free, files, subdirs, date, bootable) from a database file."""
    _, disks, _, _ = read_db(data)
    out = {}
    for i in range(0, len(disks), 26):
        rec = disks[i:i + 26]
        total, free, files, subdirs, date = struct.unpack_from("<IIHHH", rec, 11)
        out[rec[:11].decode().rstrip()] = (total, free, files, subdirs, date, chr(rec[25]))
    return out


@pytest.fixture(scope="module")
def catalogue(tmp_path_factory):
    """CAT.DIR with the disk comments and dates, and its disk records."""
    base = tmp_path_factory.mktemp("dupes")
    header, dks, subs, files = indexed_images(base, "make_dupes_images.sh", FLAGS, len(NAMES))
    order = [dks[i:i + 11].decode().rstrip() for i in range(0, len(dks), 26)]
    patched = bytearray(dks)
    for i, name in enumerate(order):
        struct.pack_into("<H", patched, 26 * i + 23, DATES[name])
    for f in files:
        subdir = struct.unpack_from("<H", f["fixed"], 23)[0]
        if f["name"] or subdir:
            continue
        name = order[f["disk"]]
        if name == "MAIN":
            f["comment"], f["category"] = MAIN_NOTE, "Work"
        elif name in FILLS:
            f["comment"] = "volume %s of the fill series" % name[3:]
            if name in ("VOL05", "VOL06"):
                f["category"] = "Fill"
    path = base / "CAT.DIR"
    path.write_bytes(write_db(header, bytes(patched), subs, files))
    return path, disk_records(path.read_bytes())


@pytest.fixture
def start(on_catalogue, catalogue):
    def go(**kwargs):
        return on_catalogue(catalogue[0], config_bytes(flags=FLAGS), faketime=CLOCK, **kwargs)
    return go


# -- U, ^U and B ------------------------------------------------------------------------
def line(name, ext, size, date, time, vol, path="Root", arc=""):
    m, d, y = date
    h, mi, s = time
    return ("%-9s%-3s%8d  %2d/%2d/%2d  %2d:%02d:%02d  %-11s %s%s"
            % (name, ext, size, m, d, y, h, mi, s, vol, path, arc))


LISTING = "        CAT.DIR Listing  9:05  September 7, 1988              page 1"
TITLES = "  File name     Size     Last updated     Disk volume Subdirectory"
CHESS_B1 = line("CHESS", "EXE", 4242, (9, 7, 88), (8, 0, 0), "BACKUP1")
CHESS_MAIN = line("CHESS", "EXE", 4242, (9, 7, 88), (23, 59, 58), "MAIN")
MEMO_B1 = line("MEMO", "TXT", 17, (6, 6, 90), (6, 6, 6), "BACKUP1")
MEMO_MAIN = line("MEMO", "TXT", 17, (6, 6, 90), (6, 6, 6), "MAIN", arc="[TOOLS.ARC]")
NOTES_MAIN = line("NOTES", "DOC", 900, (10, 10, 90), (10, 10, 10), "MAIN")
NOTES_B2 = line("NOTES", "DOC", 900, (1, 1, 91), (0, 0, 0), "BACKUP2")
OLD_B1 = line("OLD", "DAT", 100, (12, 31, 88), (10, 0, 0), "BACKUP1")
OLD_MAIN = line("OLD", "DAT", 100, (1, 1, 89), (10, 0, 0), "MAIN")
README_B1 = line("README", "TXT", 14, (5, 17, 91), (13, 45, 30), "BACKUP1")
README_MAIN = line("README", "TXT", 14, (5, 17, 91), (13, 45, 30), "MAIN")
README_B2 = line("README", "TXT", 16, (1, 2, 92), (3, 4, 6), "BACKUP2")
LIST = line("LIST", "COM", 1, (2, 3, 89), (4, 5, 6), "MAIN", path="\\UTIL")
TOOLS = line("TOOLS", "ARC", 48, (8, 8, 98), (8, 8, 8), "MAIN")
UNIQUE = line("UNIQUE", "TXT", 9, (3, 3, 93), (3, 3, 2), "BACKUP2")  # 2-second steps
FILL_LINES = [line("FILL" + n[3:], "DAT", int(n[3:]) * 8000, (4, int(n[3:]), 90), (12, 0, 0), n)
              for n in FILLS]

DUPLICATES = "                       Duplicate files"
REPORTS = {
    "U, dates required": ("u", "y", [DUPLICATES, MEMO_B1, MEMO_MAIN, README_B1, README_MAIN]),
    "U, names only": ("u", "n", [DUPLICATES, CHESS_B1, CHESS_MAIN, MEMO_B1, MEMO_MAIN,
                                 NOTES_MAIN, NOTES_B2, OLD_B1, OLD_MAIN, README_B1,
                                 README_MAIN, README_B2]),
    "^U, dates required": (ctrl("u"), "y", ["                        Unique files", CHESS_B1,
                                            CHESS_MAIN] + FILL_LINES +
                           [LIST, NOTES_MAIN, NOTES_B2, OLD_B1, OLD_MAIN, README_B2, TOOLS,
                            UNIQUE]),
    "^U, names only": (ctrl("u"), "n", ["                        Unique files"] + FILL_LINES +
                       [LIST, TOOLS, UNIQUE]),
}


def to_report_file(t):
    t.wait_for("Output to Printer, Screen, Disk or Export (P/S/D/E)? ")
    t.send("d")
    t.wait_for("Enter disk file name: ")
    t.send("REPORT.TXT\r")
    t.wait_for("Do you want headers in disk file? (Y/N) ")
    t.send("y")
    back_to_menu(t)


@pytest.mark.parametrize("report", list(REPORTS))
def test_duplicate_and_unique_reports(start, tmp_path, report):
    key, dates, body = REPORTS[report]
    t = start()
    t.send(key)
    t.wait_for("Enter list of desired options")
    t.send("\r")
    t.wait_for("Require matching date and time before files are considered duplicates: Y")
    t.send(dates)
    to_report_file(t)
    lines = crlf_lines((tmp_path / "REPORT.TXT").read_bytes())
    assert lines == [LISTING, body[0], TITLES] + body[1:] + ["\f\r"]


def test_backup_report(start, tmp_path):
    t = start()
    t.send("b")
    t.wait_for("Enter name (no wildcards) of disk to check for backups: ")
    t.send("main\r")
    t.wait_for("Enter list of desired options")
    t.send("\r")
    to_report_file(t)
    lines = crlf_lines((tmp_path / "REPORT.TXT").read_bytes())
    assert lines == [LISTING, "        Files on MAIN        without current backups", TITLES,
                     LIST, OLD_MAIN, TOOLS, "\f\r"]


def test_backup_report_of_an_unknown_disk(start, tmp_path):
    t = start()
    t.send("b")
    t.wait_for("Enter name (no wildcards) of disk to check for backups: ")
    t.send("MAIN*\r")
    # It waits for a key: the menu drawn next would hide it at once.
    t.wait_for("Disk not found in database - hit any key")
    t.settle()
    assert "Disk not found in database" in t.text()
    t.send(" ")
    back_to_menu(t)
    assert "Enter list of desired options" not in t.log.decode("latin-1")
    assert not (tmp_path / "REPORT.TXT").exists()


# -- V and ^V ---------------------------------------------------------------------------
VOL_TITLES = "  Volume     bytes free   bytes total   files   subdirs   indexed   bootable"


def disk_line(name, rec):
    total, free, files, subdirs, date, boot = rec
    return "%-11s%11d%13d%9d%9d%6d/%2d/%2d      %s" % (
        name, free, total, files, subdirs, (date >> 5) & 15, date & 31,
        ((date >> 9) + 80) % 100, boot)


def comment_rows(name):
    """The rows under a disk on the screen when comments are printed."""
    if name == "MAIN":
        return ["     " + MAIN_NOTE + "  (Work)"]
    if name in FILLS:
        note = "     volume %s of the fill series" % name[3:]
        return [note + "  (Fill)" if name in ("VOL05", "VOL06") else note]
    return []


def screen_rows(t):
    return [t.row(r).rstrip() for r in range(t.screen.lines)]


def test_quick_volume_listing_on_the_screen(start, catalogue):
    t = start()
    t.send(ctrl("v"))
    t.wait_for("Hit any key for main menu...")
    rows = screen_rows(t)
    assert rows[0] == "        CAT.DIR Volume Listing 9:5  September 7, 1988          page 1"
    assert rows[1] == VOL_TITLES
    assert rows[2:2 + len(NAMES)] == [disk_line(n, catalogue[1][n]) for n in NAMES]
    log = t.log.decode("latin-1")
    assert "Enter option 0,1,2,U" not in log and "Print comments?" not in log
    t.send(" ")
    back_to_menu(t)


def volume_listing(t, order, comments, destination="s"):
    t.send("v")
    t.wait_for("Enter option 0,1,2,U, ESC to abort: ")
    t.send(order)
    t.wait_for("Print comments? (Y/N): N")
    t.send(comments)
    t.wait_for("Output to Printer, Screen, Disk or Export (P/S/D/E)? ")
    t.send(destination)


def test_volumes_by_free_space_with_comments_across_a_page_break(start, catalogue):
    recs = catalogue[1]
    order = sorted(NAMES, key=lambda n: (-recs[n][1], n))
    # What the screen shows: each disk and its comment rows, 22 rows to a page, a disk
    # kept whole on one page.
    pages, page = [], []
    for name in order:
        rows = [disk_line(name, recs[name])] + comment_rows(name)
        if len(page) + len(rows) > 22:
            pages.append(page)
            page = []
        page += rows
    pages.append(page)
    assert len(pages) == 2

    t = start()
    volume_listing(t, "1", "y")
    t.wait_for("--More--")
    t.settle()
    rows = screen_rows(t)
    assert rows[0].endswith("page 1") and rows[1] == VOL_TITLES
    assert rows[2:2 + len(pages[0])] == pages[0]
    assert rows[2 + len(pages[0])] in ("", "--More--")
    t.send(" ")
    t.wait_for("Hit any key for main menu...")
    rows = screen_rows(t)
    assert rows[0].endswith("page 2") and rows[1] == VOL_TITLES
    assert rows[2:2 + len(pages[1])] == pages[1]
    t.send(" ")
    back_to_menu(t)


def test_volumes_by_date_indexed(start, catalogue):
    t = start()
    volume_listing(t, "2", "n")
    t.wait_for("Hit any key for main menu...")
    rows = screen_rows(t)
    expected = ["MAIN", "BACKUP1", "BACKUP2"] + FILLS[::-1]
    assert rows[2:2 + len(NAMES)] == [disk_line(n, catalogue[1][n]) for n in expected]
    assert rows[2 + len(NAMES)].startswith("Hit any key for main menu...") or \
        rows[3 + len(NAMES)].startswith("Hit any key for main menu...")
    t.send(" ")
    back_to_menu(t)


def test_volume_sort_refusals(start):
    t = start()
    t.send("v")
    t.wait_for("Enter option 0,1,2,U, ESC to abort: ")
    t.send("3")
    t.wait_for("Invalid sort option - hit any key")
    t.send(" ")
    back_to_menu(t)
    t.send("v")
    t.wait_for("Enter option 0,1,2,U, ESC to abort: ")
    t.send("\x1b")
    back_to_menu(t)
    assert "Print comments?" not in t.log.decode("latin-1")


@pytest.mark.parametrize("sep", [",", "\t"])
def test_volume_export_reads_back_with_csv(start, tmp_path, catalogue, sep):
    t = start()
    volume_listing(t, "u", "y", destination="e")
    t.wait_for("Enter character to use as field separator (comma, space, tab, etc): ")
    t.send(sep)
    t.wait_for("Enter disk file name: ")
    t.send("VOL.CSV\r")
    back_to_menu(t)
    data = (tmp_path / "VOL.CSV").read_bytes()
    assert b"\f" not in data
    with open(tmp_path / "VOL.CSV", newline="", encoding="latin-1") as f:
        rows = list(csv.reader(f, delimiter=sep, quotechar='"'))
    # U keeps the order in which the disks were added.
    assert [r[0].rstrip() for r in rows] == ["MAIN", "BACKUP1", "BACKUP2"] + FILLS
    for r in rows:
        total, free, files, subdirs, date, boot = catalogue[1][r[0].rstrip()]
        assert len(r) == 11, r
        assert r[0] == "%-11s" % r[0].rstrip()
        assert r[1:9] == [str(free), str(total), str(files), str(subdirs),
                          str((date >> 5) & 15), str(date & 31), str(((date >> 9) + 80) % 100),
                          boot]
    assert rows[0][9:] == [MAIN_NOTE, "Work"]
    assert rows[1][9:] == ["", ""]
    assert rows[4][9:] == ["volume 05 of the fill series", "Fill"]
    assert rows[5][9:] == ["volume 06 of the fill series", "Fill"]
    assert rows[6][9:] == ["volume 07 of the fill series", ""]
