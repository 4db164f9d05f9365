import os
import shutil
import struct
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from disks import add_disks  # noqa: E402
from term import ROOT, Term, binary, ctrl  # noqa: E402

DEFAULT_CATEGORIES = {"B": "Business", "G": "Games", "U": "Utilities", "W": "Word Processing"}
# snow_check, raw_mode, expert_mode, make_bak, arc_extract, ibm_pf_layout, color,
# truncate_lines, one_line, page_pause, print_dup_flag, then the nine print flags
DEFAULT_FLAGS = "NNNYNYNNYNN" + "Y" * 9


def config_bytes(drives="AA", categories=None, flags=DEFAULT_FLAGS, limits=(3000, 300, 600),
                 printer=(80, 60), date_style=0, left_margin=0, screen=(0, 0, 25, 80),
                 colours=((0, 1, 0, 0), (7, 7, 0, 0), (0, 0, 7, 0)),
                 exceptions=(("COMMAND", "COM"),)):
    """A configuration file as DISKLORE writes it. limits: files, disks, subdirectories;
    screen: segment, mode, lines, columns; colours: styles, foregrounds, backgrounds."""
    cats = DEFAULT_CATEGORIES if categories is None else categories
    out = b"QELconfig\n" + drives.encode()
    for letter in "ABCDEFGHIJKLMNOPQRSTUVWXYZ":
        out += cats.get(letter, "").encode() + b"\n"
    out += flags.encode() + b"N" * 10
    out += struct.pack("<11H", *limits, *printer, date_style, left_margin, *screen)
    out += b"\0" * 20
    out += struct.pack("<12H", *colours[0], *colours[1], *colours[2])
    for name, ext in exceptions:
        out += name.encode() + b"\n" + ext.encode() + b"\n"
    return out + b"\n\n"


def read_db(data):
    """(header, disks, subdirs, files) with files as dicts holding their raw record."""
    pos = data.index(b"\n", 9) + 1
    nv, ns, nf = struct.unpack_from("<3H", data, pos)
    pos += 6
    header = data[:pos]
    disks = data[pos:pos + 26 * nv]
    pos += 26 * nv
    start = pos
    for _ in range(ns):
        pos = data.index(b"\n", pos + 2) + 1
    subdirs = data[start:pos]
    files = []
    for _ in range(nf):
        fixed = data[pos:pos + 25]
        pos += 25
        texts = []
        for _ in range(2):
            flag = data[pos:pos + 1]
            pos += 1
            if flag == b" ":
                texts.append(None)
            else:
                end = data.index(b"\n", pos)
                texts.append(data[pos:end].decode())
                pos = end + 1
        name = fixed[:9].split(b"\0")[0].decode()
        ext = fixed[9:13].split(b"\0")[0].decode()
        disk = struct.unpack_from("<H", fixed, 21)[0]
        files.append({"fixed": fixed, "name": name, "ext": ext, "disk": disk & 0x7FFF,
                      "comment": texts[0], "category": texts[1]})
    return header, disks, subdirs, files


def write_db(header, disks, subdirs, files):
    out = header + disks + subdirs
    for f in files:
        out += f["fixed"]
        for text in (f["comment"], f["category"]):
            out += b" " if text is None else b"C" + text.encode() + b"\n"
    return out


def crlf_lines(data):
    """The lines of a report file; every line must end in CR LF."""
    text = data.decode("latin-1")
    assert "\n" not in text.replace("\r\n", ""), "a line end without CR"
    return text.split("\r\n")


def core_limits(env):
    """The table sizes DISKLORE picks for the core budget it is given."""
    core = int((env or {}).get("DISKLORE_CORE", 16 << 20))
    return (3000, 300, 600) if core > 119000 else (1000, 100, 200)


class StartTerm(Term):
    """A terminal that answers the start-up questions until the main menu shows: the
    messages of a missing or damaged configuration file, the configuration dialog (N,
    then N to saving) and the database name of the first load (ESC)."""

    ANSWERS = [
        ("not found, configuration unchanged - hit any key", 0, " "),
        ("previous version of DISKLORE? - hit any key", 0, " "),
        ("Do you want to make any changes or read in a configuration file? ", 0, "n"),
        ("Do you want to save configuration info? ", 0, "n"),
        ("Name of input file (default ", -1, "\x1b"),
        ("Hit any key to continue...", 0, " "),
    ]

    def __init__(self, *args, auto=True, **kwargs):
        super().__init__(*args, **kwargs)
        self.auto = auto
        self.answered_at = -1

    def pump(self, wait=0.02):
        got = super().pump(wait)
        if self.auto:
            self._answer()
        return got

    def _answer(self):
        if "Enter option" in self.row(0) or "Enter option" in self.row(11):
            self.auto = False
            return
        if len(self.log) == self.answered_at:
            return  # the last answer has not been taken yet
        y = self.cursor[1]
        for text, offset, keys in self.ANSWERS:
            if 0 <= y + offset < self.screen.lines and text in self.row(y + offset):
                self.send(keys)
                self.answered_at = len(self.log)
                return


@pytest.fixture
def run(tmp_path):
    """Starts a program (default: disklore) in a terminal, in a fresh directory. For
    disklore the start-up questions are answered (auto=False leaves them to the test)."""
    started = []

    def start(*args, program=None, env=None, faketime=None, cwd=None, auto=True):
        argv = [program or binary("DISKLORE_BIN", "disklore")] + list(args)
        t = StartTerm(argv, env=env, cwd=cwd or str(tmp_path), faketime=faketime,
                      auto=auto and program is None)
        started.append(t)
        return t

    yield start
    for t in started:
        t.close()


@pytest.fixture
def menu(run, tmp_path):
    """DISKLORE started and waiting at its main menu. Without a configuration file the
    start-up dialog is answered (no changes, not saved), so the defaults are those the
    program picks for its core budget; with_config writes the default file first."""
    def start(*args, env=None, faketime=None, with_config=False):
        e = {"QELICNF": "DISKLORE.CNF"}
        e.update(env or {})
        if with_config:
            (tmp_path / "DISKLORE.CNF").write_bytes(config_bytes(limits=core_limits(e)))
        t = run(*args, env=e, faketime=faketime)
        t.wait_for("Enter option", row=11)
        t.settle()
        return t
    return start


def back_to_menu(t):
    t.wait_for("Enter option")
    t.settle()


def index_and_save(base, env, index):
    """A catalogue made by DISKLORE in base with env: at the main menu index(t) adds the
    disks, W saves them under the default name and ^Q ends the program, which must
    succeed. The database file written."""
    t = StartTerm([binary("DISKLORE_BIN", "disklore")], env=env, cwd=str(base))
    try:
        t.wait_for("Enter option", row=11)
        t.settle()
        index(t)
        t.send("w")
        t.wait_for("Name of output file (default ")
        t.send("\r")
        t.wait_log("Ready")
        t.settle()
        t.send(ctrl("q"))
        assert t.wait_exit() == 0
    finally:
        t.close()
    return base / "DISKLORE.DIR"


def indexed_images(base, script, flags, count):
    """The count FAT images that tests/fixtures/<script> makes in base/disks, indexed with
    A under a configuration of these flags and saved with W; the saved file as read_db
    reads it."""
    disks = base / "disks"
    subprocess.run(["sh", os.path.join(ROOT, "tests/fixtures", script), str(disks)],
                   check=True, capture_output=True)
    (base / "DISKLORE.CNF").write_bytes(config_bytes(flags=flags))
    env = {"QELICNF": "DISKLORE.CNF", "DISKLORE_DRIVE_A": str(disks / "*.img")}
    saved = index_and_save(base, env, lambda t: add_disks(t, count, finish=True))
    return read_db(saved.read_bytes())


@pytest.fixture
def on_catalogue(run, tmp_path):
    """DISKLORE at its main menu on a copy of a catalogue, as CAT.DIR, with a configuration
    file DISKLORE.CNF of the bytes given; env adds to the environment, the rest goes to
    run."""
    def start(catalogue, config, env=None, **kwargs):
        shutil.copy(catalogue, tmp_path / "CAT.DIR")
        (tmp_path / "DISKLORE.CNF").write_bytes(config)
        e = {"QELICNF": "DISKLORE.CNF"}
        e.update(env or {})
        t = run("DISKLORE.CNF", "CAT.DIR", env=e, **kwargs)
        t.wait_for("Enter option", row=11)
        t.settle()
        return t
    return start


@pytest.fixture
def driver_bin():
    return binary("DISKLORE_DRIVER", "console_driver")
