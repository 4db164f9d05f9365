#!/usr/bin/python3
"""Times the shell's commands of DISKLORE against the tools a user would reach for.

The catalogue is the one bench_reports_pty.py writes: 16,379 entries (the classic file's
ceiling) on 120 disks, with subdirectories, archives and their members, copies of the
same files across disks, comments and categories. Its export is the program's own
(`disklore list --export`, the export records of P), written once.

  find: `disklore find NAME -f CAT.DIR` against `grep -F NAME, EXPORT.CSV` for a name
  with several copies; both must give the same number of lines.
  export-sqlite: `disklore export-sqlite OURS.db` against `sqlite3 THEIRS.db` making a
  table of the export's columns and filling it with `.import --csv`; the rows of
  both are counted afterwards.

Every run is one process started with posix_spawn in the C locale, its output to
/dev/null (the database files removed between runs, outside the timing), so process
start is in on both sides. The two sides run in turn, one pair to warm the caches and
--runs pairs counted; the table gives each side's median with its min and max, the
ratio of the medians and the median, min and max of the pairs' ratios, and the goal
(1.5x). A side that fails or gives the wrong count ends the script with status 1; a
missed goal does not.

    bench/bench_cli.py [--bin build/disklore] [--runs 21] [--name PKZIP.EXE]

A catalogue of 1,000,000 entries needs the wide database form; until the loader reads
one, only the classic catalogue is measured.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from bench_indexing import arguments
from bench_reports_pty import ENTRIES, expect, interleaved, make_catalogue, table

GOAL = 1.5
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
    def run():
        if before:
            before()
        return spawned(argv)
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


def main():
    p = arguments(__doc__)
    p.set_defaults(runs=21)
    p.add_argument("--name", default="PKZIP.EXE", help="the name find looks for")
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
        cat = os.path.join(work, "CAT.DIR")
        ids = make_catalogue(cat)
        print(f"catalogue: {ENTRIES} entries ({ids} ID entries), {os.path.getsize(cat)} bytes; "
              f"{args.runs} pairs")
        spawned([binary, "list", "--export", "-f", cat], "EXPORT.CSV")
        expect("export records", lines_of("EXPORT.CSV"), ENTRIES - ids)

        name, ext = args.name.split(".")
        ours_find = [binary, "find", args.name, "-f", cat]
        theirs_find = ["grep", "-F", f"{name},{ext},", "EXPORT.CSV"]
        spawned(ours_find, "FOUND.TXT")
        spawned(theirs_find, "GREPPED.TXT")
        found = lines_of("FOUND.TXT")
        expect(f"lines of find {args.name} against grep's", found, lines_of("GREPPED.TXT"))
        if found < 2:
            sys.exit(f"{args.name}: too few copies in the catalogue to be a fair search")

        ours_sql = [binary, "export-sqlite", "OURS.db", "-f", cat]
        theirs_sql = ["sqlite3", "THEIRS.db", f"CREATE TABLE files ({COLUMNS});",
                      ".import --csv EXPORT.CSV files"]
        timed(ours_sql, removing("OURS.db"))()
        timed(theirs_sql, removing("THEIRS.db"))()
        expect("rows of our files table", rows("OURS.db", "files"), ENTRIES)
        expect("rows of the peer's table", rows("THEIRS.db", "files"), ENTRIES - ids)

        results = []
        a, b = interleaved(args.runs, timed(ours_find), timed(theirs_find))
        results.append((f"find {args.name} ({found} lines)", a, b, GOAL,
                        f"grep -F {name},{ext}, EXPORT.CSV", "ms"))
        a, b = interleaved(args.runs, timed(ours_sql, removing("OURS.db")),
                           timed(theirs_sql, removing("THEIRS.db")))
        results.append(("export-sqlite (3 tables, 2 indexes, a view)", a, b, GOAL,
                        "sqlite3 .import --csv EXPORT.CSV", "ms"))
        table(results)
    finally:
        os.chdir(here)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
