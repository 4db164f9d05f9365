"""The catalogue asked from the shell: find and list against P's own report and export
files for the same selection and sort, their exit statuses, damaged and missing
catalogues, JSON read back, a reader that stops early, and export-sqlite read back with
the sqlite3 program. One catalogue for the module: the two floppies of the report tests
(one with an ARC archive) indexed with A and saved with W, then comments and categories
written into the saved file."""
import json
import os
import shutil
import signal
import struct
import subprocess
import time

import pytest

from conftest import back_to_menu, config_bytes, crlf_lines, read_db, write_db
from disks import statistics, tools_missing
from term import binary, ctrl
from test_reports import FLAGS, catalogue  # noqa: F401 (the module's catalogue fixture)

pytestmark = pytest.mark.skipif(bool(tools_missing()) or shutil.which("arc") is None,
                                reason="mtools/dosfstools/arc missing")

# P's flags without the duplicate mark, and a printer line wide enough that every
# comment and category stays on its entry's line: the form of the shell's listing.
LISTING_FLAGS = FLAGS[:10] + "N" + FLAGS[11:]
WIDE = (1000, 60)
TAB_GLYPH = "\u25cb"  # what the screen shows for the tab byte in LIST.COM's comment


def env(**extra):
    e = {k: v for k, v in os.environ.items() if not k.startswith(("QEL", "DISKLORE_", "LC_"))}
    e.update({"LANG": "C.UTF-8"})
    e.update(extra)
    return e


def disklore(*args, cwd, stdin=subprocess.DEVNULL, **extra):
    return subprocess.run([binary("DISKLORE_BIN", "disklore"), *args], cwd=cwd, stdin=stdin,
                          capture_output=True, env=env(**extra), timeout=60)


@pytest.fixture
def work(tmp_path, catalogue):
    shutil.copy(catalogue, tmp_path / "CAT.DIR")
    return tmp_path


# ---- P through the program -----------------------------------------------------------
class Report:
    """One P at the main menu: each prompt answered once it has been written."""

    def __init__(self, t):
        self.t = t
        self.start = len(t.log)
        self.seen = {}

    def answer(self, prompt, keys):
        data = prompt.encode()
        want = self.seen.get(prompt, 0) + 1
        end = time.time() + 10
        while self.t.log[self.start:].count(data) < want:
            self.t.pump()
            assert time.time() < end, f"{prompt!r} not asked:\n{self.t.text()}"
        self.seen[prompt] = want
        self.t.settle()
        self.t.send(keys)


def print_report(t, name, options="", answers=(), specs=(), sort="", export=None):
    """P with the option line, the specs of option 1 and (prompt, answer) pairs for the
    other options, the sort keys, then to the disk file name without headers, or as an
    export with that separator."""
    r = Report(t)
    t.send("p")
    r.answer("Enter list of desired options", options + "\r")
    for spec in specs:
        r.answer("Filespec: ", spec + "\r")
    if specs:
        r.answer("Filespec: ", "\r")
    for prompt, keys in answers:
        r.answer(prompt, keys + "\r")
    r.answer("Enter list of options separated by commas", sort + "\r")
    r.answer("Output to Printer, Screen, Disk or Export (P/S/D/E)? ",
             "e" if export else "d")
    if export:
        r.answer("Enter character to use as field separator (comma, space, tab, etc): ",
                 export)
    r.answer("Enter disk file name: ", name + "\r")
    if not export:
        r.answer("Do you want headers in disk file? (Y/N) ", "n")
        if sort:
            r.answer("How many blank lines do you want when first sort key changes? ", "0\r")
    back_to_menu(t)


def shown(line, keep=None):
    """A line of P's file as the screen shows it: the catalogue's one control byte, the
    tab in a comment, as its glyph (unless it is the export's separator)."""
    return line if keep == "\t" else line.replace("\t", TAB_GLYPH)


# CLI arguments and the same selection and sort typed at P.
DISK = "Enter disk name: "
SUBDIR = "Enter subdirectory name (with leading \\): "
COMMENT = "Enter comment (* matches any, return matches none): "
CATEGORY = "Enter category (* matches any, return matches none): "
EARLIEST, LATEST = "Enter earliest date (MM/DD/YY): ", "Enter latest date (MM/DD/YY): "
SMALLEST, LARGEST = "Enter minimum file size: ", "Enter maximum file size: "
CASES = [
    (["find", "README.TXT", "*.me", "chess.exe"],
     dict(options="1", specs=["README.TXT", "*.ME", "CHESS.EXE"])),
    (["list", "--disk", "work"], dict(options="3", answers=[(DISK, "WORK")])),
    (["list", "--dir=ROOT", "--sort", "4,1"],
     dict(options="2", answers=[(SUBDIR, "ROOT")], sort="4,1")),
    (["list", "--after", "1/1/90", "--before", "12/31/1992"],
     dict(options="6", answers=[(EARLIEST, "1/1/90"), (LATEST, "12/31/92")])),
    (["find", "*.*", "--min-size", "10", "--max-size=300", "--sort", "-5,1"],
     dict(options="1,7", specs=["*.*"], answers=[(SMALLEST, "10"), (LARGEST, "300")],
          sort="-5,1")),
    (["list", "--comment", "*", "--sort", "8"],
     dict(options="4", answers=[(COMMENT, "*")], sort="8")),
    (["list", "--comment", "", "--category", ""],
     dict(options="4,5", answers=[(COMMENT, ""), (CATEGORY, "")])),
    (["list", "--category", "games"], dict(options="5", answers=[(CATEGORY, "GAMES")])),
    (["list", "--no-members", "--sort", "3,-6,1"], dict(options="9", sort="3,-6,1")),
    (["list", "--sort", "9,10,1,2", "--export"], dict(sort="9,10,1,2", export=",")),
    (["find", "*.*", "--export=tab", "--disk", "*AME"],
     dict(options="1,3", specs=["*.*"], answers=[(DISK, "*AME")], export="\t")),
]


def test_find_and_list_give_the_lines_of_p(on_catalogue, catalogue, tmp_path):
    t = on_catalogue(catalogue, config_bytes(flags=LISTING_FLAGS, printer=WIDE))
    expected = []
    for n, (args, p) in enumerate(CASES):
        print_report(t, f"R{n}.TXT", **p)
        lines = crlf_lines((tmp_path / f"R{n}.TXT").read_bytes())
        if lines and lines[-1] == "":
            lines.pop()
        expected.append([shown(line, p.get("export")) for line in lines])
    t.send(ctrl("q"))
    assert t.wait_exit() == 0
    before = (tmp_path / "CAT.DIR").read_bytes()
    for (args, p), want in zip(CASES, expected):
        r = disklore(*args, "-f", "CAT.DIR", cwd=tmp_path)
        assert r.returncode == 0, (args, r.stderr)
        assert r.stderr == b""
        assert r.stdout.decode("utf-8").split("\n") == want + [""], args
        assert want, args
    # Nothing of the catalogue or the configuration is ever written.
    assert (tmp_path / "CAT.DIR").read_bytes() == before
    assert sorted(os.listdir(tmp_path)) == sorted(
        ["CAT.DIR", "DISKLORE.CNF"] + [f"R{n}.TXT" for n in range(len(CASES))])


def test_exit_statuses_and_the_default_catalogue(work):
    cases = [
        (["find", "LEVEL0?.DAT"], 0, 9, b""),
        (["find", "NOSUCH.*"], 1, 0, b""),
        (["list", "--disk", "NOSUCH"], 1, 0, b""),
        (["find"], 2, 0, b"find needs at least one PATTERN"),
        (["list", "--frobnicate"], 2, 0, b"unknown option --frobnicate"),
        (["list", "README.TXT"], 2, 0, b"list takes no PATTERN"),
        (["list", "--after", "13/1/90"], 2, 0, b"--after wants a date M/D/Y, not 13/1/90"),
        (["list", "--sort", "11"], 2, 0, b"--sort wants keys from 1 to 10"),
        (["list", "--min-size", "big"], 2, 0, b"--min-size wants a number of bytes"),
        (["list", "--export=ab"], 2, 0, b"--export wants one character"),
        (["list", "--exports"], 2, 0, b"unknown option --exports"),
        (["list", "--json", "--export"], 2, 0, b"--export and --json are two forms"),
        (["list", "--disk"], 2, 0, b"option needs a value: --disk"),
        (["export-sqlite"], 2, 0, b"export-sqlite needs one name"),
    ]
    (work / "CAT.DIR").rename(work / "DISKLORE.DIR")
    for args, status, lines, err in cases:
        r = disklore(*args, cwd=work)
        assert r.returncode == status, (args, r.stderr)
        assert r.stdout.count(b"\n") == lines, args
        assert err in r.stderr, (args, r.stderr)
        if status == 2 and args[1:]:
            assert b"Try 'disklore --help'" in r.stderr
    # QELIDIR names the default, as for the program.
    (work / "DISKLORE.DIR").rename(work / "OTHER.DIR")
    assert disklore("find", "CHESS.EXE", cwd=work).returncode == 2
    assert disklore("find", "CHESS.EXE", cwd=work, QELIDIR="OTHER.DIR").returncode == 0
    # Any other first word keeps its old meaning: a configuration file's name.
    r = disklore("--help", cwd=work)
    for text in (b"disklore find [OPTIONS] PATTERN... [-f CATALOGUE]",
                 b"disklore list [OPTIONS] [-f CATALOGUE]",
                 b"disklore export-sqlite OUT.db [--force] [-f CATALOGUE]"):
        assert text in r.stdout
    r = disklore("find", "--help", cwd=work)
    assert r.returncode == 0 and b"--no-members" in r.stdout and b"--json" in r.stdout
    assert max(len(line) for line in r.stdout.split(b"\n")) < 80


def cut_and_foreign(work):
    data = (work / "CAT.DIR").read_bytes()
    (work / "CUT.DIR").write_bytes(data[:-1])  # the last category flag
    (work / "FOREIGN.DIR").write_bytes(b"PK\x03\x04 not a catalogue\n")
    (work / "EMPTY.DIR").write_bytes(b"")


@pytest.mark.parametrize("name,reason", [
    ("CUT.DIR", "CUT.DIR is damaged: file record 34 of 34 (LEVEL24.DAT on GAMES) is cut short "
                "or invalid; the last good one is LEVEL23.DAT on GAMES"),
    ("FOREIGN.DIR", "FOREIGN.DIR is not a DISKLORE catalogue"),
    ("EMPTY.DIR", "EMPTY.DIR is damaged: it ends inside its header"),
    ("NONE.DIR", "NONE.DIR cannot be opened: no such file or directory"),
])
@pytest.mark.parametrize("command", [["list"], ["find", "*.*"], ["export-sqlite", "OUT.db"]])
def test_unreadable_catalogue_says_why_in_a_terminal_left_alone(work, name, reason, command):
    cut_and_foreign(work)
    # In a terminal, as a user runs it: no screen taken, no key waited for.
    import pexpect
    script = 'stty -g; "$0" "$@"; echo "status=$?"; stty -g'
    child = pexpect.spawn("/bin/sh", ["-c", script, binary("DISKLORE_BIN", "disklore"),
                                      *command, "-f", name],
                          env=env(), cwd=str(work), dimensions=(25, 80), timeout=20)
    child.expect(pexpect.EOF)
    child.close()
    out = child.before.decode("utf-8")
    lines = out.split("\r\n")
    assert f"disklore: {reason}" in lines, out
    assert "status=2" in lines
    assert "\x1b" not in out and "hit any key" not in out
    modes = [line for line in lines if len(line) > 20 and ":" in line and " " not in line]
    assert len(modes) == 2 and modes[0] == modes[1]
    assert not (work / "OUT.db").exists()


def test_json_reads_back(work, catalogue):
    r = disklore("list", "--json", "-f", "CAT.DIR", cwd=work)
    assert r.returncode == 0
    records = [json.loads(line) for line in r.stdout.decode("utf-8").splitlines()]
    _, _, _, files = read_db(catalogue.read_bytes())
    assert len(records) == len(files)
    by_name = {(x["name"], x["ext"], x["disk"]): x for x in records}
    assert by_name[("READ", "ME", "WORK")] == {
        "kind": "member", "name": "READ", "ext": "ME", "size": 13, "date": "1988-09-07",
        "time": "08:30:02", "disk": "WORK", "directory": "Root", "archive": "TOOLS.ARC",
        "comment": None, "category": None}
    readme = by_name[("README", "TXT", "WORK")]
    assert (readme["comment"], readme["category"], readme["archive"]) == \
        ('say "hi", twice', "Docs", None)
    assert by_name[("LIST", "COM", "WORK")]["directory"] == "\\UTIL"
    assert by_name[("LIST", "COM", "WORK")]["comment"] == f'tab{TAB_GLYPH}here "q"'
    kinds = [x["kind"] for x in records]
    assert (kinds.count("disk"), kinds.count("directory"), kinds.count("member")) == (2, 1, 2)
    assert [x["comment"] for x in records if x["kind"] == "disk"] == ["work disk", None]
    r = disklore("find", "chess.exe", "--json", "-f", "CAT.DIR", cwd=work)
    assert json.loads(r.stdout)["comment"].startswith("A chess program")


def test_texts_follow_the_locale_and_never_carry_control_bytes(work):
    for lang, glyph in (("C.UTF-8", TAB_GLYPH.encode()), ("C", b"?")):
        for form in ([], ["--export"]):
            r = disklore("find", "LIST.COM", *form, "-f", "CAT.DIR", cwd=work, LANG=lang)
            assert r.returncode == 0
            assert b"tab" + glyph + b"here" in r.stdout
            assert not any(b < 0x20 for b in r.stdout.replace(b"\n", b"")), r.stdout


def big_catalogue(work, copies):
    """CAT.DIR with the last disk's entries repeated until the output outgrows a pipe."""
    header, dks, subs, files = read_db((work / "CAT.DIR").read_bytes())
    extra = [f for f in files if f["disk"] == 1 and f["name"]] * copies
    files = files + extra
    header = header[:-2] + struct.pack("<H", len(files))
    (work / "CAT.DIR").write_bytes(write_db(header, dks, subs, files))
    return len(files)


@pytest.mark.parametrize("pipe_signal", ["default", "ignored"])
def test_a_reader_that_stops_early_ends_it_quietly(work, pipe_signal):
    big_catalogue(work, 100)
    restore = None if pipe_signal == "default" else \
        (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
    proc = subprocess.Popen(
        ["sh", "-c", '"$0" list -f CAT.DIR | head -1; echo "status=$?"',
         binary("DISKLORE_BIN", "disklore")], cwd=work, env=env(), stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, preexec_fn=restore)
    out, err = proc.communicate(timeout=60)
    assert out.decode().splitlines() == [
        "Volume label                              WORK        Root  work disk", "status=0"]
    assert err == b""


def sqlite(db, sql):
    return subprocess.run(["sqlite3", str(db), sql], capture_output=True, check=True,
                          timeout=60).stdout.decode("utf-8").splitlines()


@pytest.mark.skipif(shutil.which("sqlite3") is None, reason="sqlite3 missing")
def test_export_sqlite_reads_back_with_sqlite3(on_catalogue, catalogue, tmp_path):
    t = on_catalogue(catalogue, config_bytes(flags=LISTING_FLAGS, printer=WIDE))
    counts = statistics(t)
    back_to_menu(t)
    print_report(t, "BYNAME.TXT", sort="1")
    t.send(ctrl("q"))
    assert t.wait_exit() == 0

    r = disklore("export-sqlite", "OUT.db", "-f", "CAT.DIR", cwd=tmp_path)
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")
    db = tmp_path / "OUT.db"
    assert sqlite(db, "SELECT (SELECT count(*) FROM files), (SELECT count(*) FROM directories),"
                      " (SELECT count(*) FROM disks)") == \
        [f"{counts['files']}|{counts['subdirectories']}|{counts['disks']}"]
    assert sqlite(db, "SELECT a.name || '.' || a.ext, d.name FROM files m JOIN files a ON "
                      "a.id = m.archive_id JOIN disks d ON d.id = m.disk_id "
                      "WHERE m.name = 'READ' AND m.ext = 'ME'") == ["TOOLS.ARC|WORK"]
    assert sqlite(db, "SELECT name, date, time, size FROM files WHERE kind = 'file' "
                      "ORDER BY date DESC LIMIT 1") == ["TOOLS|1998-08-08|08:08:08|224"]
    plans = " ".join(sqlite(db, "EXPLAIN QUERY PLAN SELECT * FROM files WHERE name = 'X'") +
                     sqlite(db, "EXPLAIN QUERY PLAN SELECT * FROM files WHERE disk_id = 2"))
    assert "files_name" in plans and "files_disk" in plans

    # The view lists what P lists, sorted by name: the same names in the same order, and
    # the same lines within each name (the sort keeps no order among equal names).
    printed = [shown(line) for line in
               crlf_lines((tmp_path / "BYNAME.TXT").read_bytes()) if line]
    viewed = sqlite(db, "SELECT line FROM listing ORDER BY name")

    def name(line):
        return "" if line.startswith(("Volume label", "Subdirectory")) else line[:8]
    assert [name(line) for line in viewed] == [name(line) for line in printed]
    assert sorted(viewed) == sorted(printed)

    # An existing database stays unless --force; a failure leaves nothing behind.
    before = db.read_bytes()
    r = disklore("export-sqlite", "OUT.db", "-f", "CAT.DIR", cwd=tmp_path)
    assert r.returncode == 2 and b"OUT.db already exists (--force replaces it)" in r.stderr
    assert db.read_bytes() == before
    r = disklore("export-sqlite", "--force", "OUT.db", "-f", "CAT.DIR", cwd=tmp_path)
    assert r.returncode == 0
    assert sqlite(db, "SELECT count(*) FROM listing") == [str(counts["files"])]
    r = disklore("export-sqlite", "NO/OUT.db", "-f", "CAT.DIR", cwd=tmp_path)
    assert r.returncode == 2 and b"cannot create NO/OUT.db.part0" in r.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == \
        ["BYNAME.TXT", "CAT.DIR", "DISKLORE.CNF", "OUT.db"]
