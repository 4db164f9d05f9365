#!/usr/bin/python3
"""Times the shell's commands of DISKLORE against the tools a user would reach for.

The catalogues are those bench_reports_pty.py writes: 16,379 entries (the classic
ceiling) on 120 disks, and 1,000,000 on 1,000 disks in the wide form of the file, with
subdirectories, archives and their members, copies of the same files across disks,
comments and categories. Each one's export is the program's own (`disklore list
--export`, the export records of P), written once.

  find: `disklore find NAME -f CAT.DIR` against `grep -F NAME, EXPORT.CSV` for a name
  with several copies; both must give the same number of lines.
  export-sqlite: `disklore export-sqlite OURS.db` against `sqlite3 THEIRS.db` making a
  table of the export's columns and filling it with `.import --csv`; the rows of
  both are counted afterwards.

Every run is one process started with posix_spawn in the C locale, its output to a
file (the database files removed between runs, outside the timing), so process start
is in on both sides. The two sides run in turn, one pair to warm the caches and
--runs pairs counted; the table gives each side's median with its min and max, the
ratio of the medians and the median, min and max of the pairs' ratios, and the goal
(1.5x). A side that fails or gives the wrong count ends the script with status 1; a
missed goal does not.

    bench/bench_cli.py [--bin build/disklore] [--runs 21] [--wide-runs 5]
                       [--name PKZIP.EXE] [--no-wide]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from bench_indexing import arguments
from bench_reports_pty import DISKS, ENTRIES, expect, interleaved, make_catalogue, table

GOAL = 1.5
# The wide catalogue: as many entries as a wide file is meant for, 1,000 on each disk.
WIDE_ENTRIES = 1000000
WIDE_DISKS = 1000
# The export record's fields, as P writes them with every field on (no duplicate mark).
COLUMNS = ("name, ext, size, month, day, year, hours, minutes, seconds, disk, directory, "
           "archive, comment, category")


def spawned(argv, stdout=os.devnull):
    """One process run to its end in the working directory: its wall time, from spawn
    to exit."""
    out = os.open(stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, dict(os.environ, LC_ALL="C"),
                              file_actions=[(os.POSIX_SPAWN_DUP2, out, 1)])
        _, status = os.waitpid(pid, 0)
        took = time.perf_counter() - start
    finally:
        os.close(out)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{' '.join(argv)}: exit status {code}")
    return took


def timed(argv, before=None):
    """A run with its output to a file: GNU grep stops at its first match when its
    output is /dev/null."""
    def run():
        if before:
            before()
        return spawned(argv, "OUTPUT.TXT")
    return run


def removing(*names):
    def remove():
        for name in names:
            if os.path.exists(name):
                os.remove(name)
    return remove


def lines_of(path):
    with open(path, "rb") as f:
        return sum(1 for _ in f)


def rows(db, table_name):
    out = subprocess.run(["sqlite3", db, f"SELECT count(*) FROM {table_name}"], check=True,
                         capture_output=True, text=True).stdout
    return int(out)


def measure(binary, entries, disks, wide, runs, find_name):
    """The two comparisons on a catalogue of this many entries: the table's rows."""
    cat = os.path.abspath("CAT.DIR")
    ids = make_catalogue(cat, entries, disks, wide)
    print(f"catalogue: {entries} entries on {disks} disks ({ids} ID entries), "
          f"{'wide' if wide else 'classic'} form, {os.path.getsize(cat)} bytes; {runs} pairs")
    spawned([binary, "list", "--export", "-f", cat], "EXPORT.CSV")
    expect("export records", lines_of("EXPORT.CSV"), entries - ids)

    name, ext = find_name.split(".")
    ours_find = [binary, "find", find_name, "-f", cat]
    theirs_find = ["grep", "-F", f"{name},{ext},", "EXPORT.CSV"]
    spawned(ours_find, "FOUND.TXT")
    spawned(theirs_find, "GREPPED.TXT")
    found = lines_of("FOUND.TXT")
    expect(f"lines of find {find_name} against grep's", found, lines_of("GREPPED.TXT"))
    if found < 2:
        sys.exit(f"{find_name}: too few copies in the catalogue to be a fair search")

    ours_sql = [binary, "export-sqlite", "OURS.db", "-f", cat]
    theirs_sql = ["sqlite3", "THEIRS.db", f"CREATE TABLE files ({COLUMNS});",
                  ".import --csv EXPORT.CSV files"]
    timed(ours_sql, removing("OURS.db"))()
    timed(theirs_sql, removing("THEIRS.db"))()
    expect("rows of our files table", rows("OURS.db", "files"), entries)
    expect("rows of the peer's table", rows("THEIRS.db", "files"), entries - ids)

    a, b = interleaved(runs, timed(ours_find), timed(theirs_find))
    results = [(f"{entries} entries: find {find_name} ({found} lines)", a, b, GOAL,
                f"grep -F {name},{ext}, EXPORT.CSV", "ms")]
    a, b = interleaved(runs, timed(ours_sql, removing("OURS.db")),
                       timed(theirs_sql, removing("THEIRS.db")))
    results.append((f"{entries} entries: export-sqlite", a, b, GOAL,
                    "sqlite3 .import --csv EXPORT.CSV", "ms"))
    for leftover in ("CAT.DIR", "EXPORT.CSV", "FOUND.TXT", "GREPPED.TXT", "OUTPUT.TXT"):
        os.remove(leftover)
    removing("OURS.db", "THEIRS.db")()
    return results


def main():
    p = arguments(__doc__)
    p.set_defaults(runs=21)
    p.add_argument("--wide-runs", type=int, default=5, help="pairs on the wide catalogue")
    p.add_argument("--name", default="PKZIP.EXE", help="the name find looks for")
    p.add_argument("--no-wide", action="store_true", help="only the classic catalogue")
    args = p.parse_args()
    sys.stdout.reconfigure(line_buffering=True)
    binary = os.path.abspath(args.bin)
    if not os.path.exists(binary):
        sys.exit(f"{binary}: not built")
    for tool in ("grep", "sqlite3"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} missing")
    work = tempfile.mkdtemp()
    here = os.getcwd()
    os.chdir(work)  # every file below is named relative to it
    try:
        results = measure(binary, ENTRIES, DISKS, False, args.runs, args.name)
        if not args.no_wide:
            results += measure(binary, WIDE_ENTRIES, WIDE_DISKS, True, args.wide_runs,
                               args.name)
        table(results)
    finally:
        os.chdir(here)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
