#!/usr/bin/python3
"""Times the reports and single keys of DISKLORE in a terminal against GNU tools.

Everything runs in a pseudo-terminal of 80x25 with TERM=xterm, as a user meets it: the
program is started with a configuration file and a catalogue of 16,379 entries (the file
table's ceiling) and is given all its keys typed ahead; the peers are the shell pipelines
a user would write over the export of the same records, started in the same kind of
terminal. Process start is included on both sides; the reader drains the terminal's
output as fast as a terminal would take it.

Reports (ours: start, load, the report, ^Q; the peer: sh -c PIPELINE):
  P sorted 3,-6,1 (disk, newest first, name) to a file and to an export file, against
  `sort -t, -k10,10 -k6,6nr -k4,4nr -k5,5nr -k7,7nr -k8,8nr -k9,9nr -k1,1` of the
  export; P sorted 9,10,1,2 (archive, then name) likewise against
  `sort -t, -k12,12 -k1,1 -k2,2`; U (duplicates, date and time to match) to a file
  against `cut -d, -f1,2,4-9 | sort | uniq -D`, ^U (unique files) against the same with
  `uniq -u`; F of every entry to the screen, each "--More--" answered by a space typed
  ahead, against `sort` of the export to the terminal. The peers run with LC_ALL=C,
  the byte order the program's own sort uses.
Keys (one process per side, keys typed one by one, each waiting for its whole answer):
  X at the main menu (expert mode off and on: the screen redrawn), and letters and
  backspaces in the comment editor's comment field, in screen I/O modes 0, 1 and 2,
  against `cat` echoing in a raw terminal, and against the floor of the same answers:
  echo_floor (built beside the program) writing, for each key, the bytes ours wrote for
  it, with nothing else to do. An answer counts as whole when as many bytes as it had
  when measured, less a tenth, have come and they end as it ended: a test that costs the
  reader next to nothing on either side.

The program's start-up waits for the start of the next second. Each of its runs is
started just after a whole second and timed as the time to its first output (the
process start) plus the time from the next whole second to its end.

Each comparison runs its two sides in turn (ours, theirs, ours, ...), one pair to warm
the caches and --runs pairs counted. The table gives each side's median with its min
and max, the ratio of the medians and the median, min and max of the pairs' ratios, and
the goal. Every report's output is checked (its entry lines against the catalogue and
the peer's lines); a failure to run or a report that did not do its work ends the script
with status 1, a missed goal does not.

With --pin the keys are typed with the reader on one processor and each program on
another, the same two for every side (the last two the script may use).

    bench/bench_reports_pty.py [--bin build/disklore] [--runs 11] [--keys 20] [--pin]
                               [--only p-file,p-export,p9-file,p9-export,u,nu,f,keys]
"""
import fcntl
import math
import os
import random
import re
import select
import shlex
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

from bench_indexing import arguments, config_file

ENTRIES = 16379
DISKS = 120
CTRL_Q, CTRL_U = b"\x11", b"\x15"
CASES = "p-file,p-export,p9-file,p9-export,u,nu,f,keys"
# P sorted 3,-6,1 (disk, newest first, name) as sort does it over the export.
SORT_P = "sort -t, -k10,10 -k6,6nr -k4,4nr -k5,5nr -k7,7nr -k8,8nr -k9,9nr -k1,1"


# ---- the catalogue ---------------------------------------------------------------------
COMMON = ["README", "INSTALL", "SETUP", "CONFIG", "AUTOEXEC", "COMMAND", "PKZIP", "PKUNZIP",
          "ARC", "LIST", "EDLIN", "FORMAT", "CHKDSK", "MODE", "PRINT", "SORT", "MORE",
          "DEBUG", "LINK", "EXE2BIN", "ANSI", "RAMDRIVE", "MOUSE", "WP", "WS", "LOTUS",
          "DBASE", "TURBO", "TPC", "MASM", "CC", "MAKE", "GREP", "DIFF", "WC", "VIEW",
          "CHESS", "TETRIS", "ROGUE", "HACK", "EMPIRE", "ZORK1", "ZORK2", "QMODEM",
          "PROCOMM", "KERMIT", "FASTBACK", "NORTON", "SD", "NCD", "DT", "FF", "VL",
          "QEDIT", "PCWRITE", "PCFILE", "PCCALC", "MENU", "BATCH", "HELP", "MANUAL",
          "ORDER", "REGISTER", "VENDOR", "WHATSNEW", "HISTORY", "FILES", "LETTER",
          "BUDGET", "TAXES", "INVOICE", "MAILLIST", "NOTES", "FONTS", "DRIVER", "PATCH"]
EXTS = ["COM", "EXE", "TXT", "DOC", "BAT", "SYS", "DAT", "BAS", "PAS", "C", "H", "ASM",
        "OBJ", "LIB", "WK1", "DBF", "NDX", "FNT", "OVL", "CFG", "ME", "1ST", ""]
ARCHIVE_EXTS = ["ARC", "ARC", "ZIP", "LZH", "ARJ"]
SUBDIRS = ["\\UTIL", "\\GAMES", "\\DOS", "\\WORK", "\\SOURCE", "\\DOCS", "\\COMM",
           "\\GAMES\\ARCADE", "\\GAMES\\ADVENT", "\\WORK\\LETTERS", "\\WORK\\1988",
           "\\SOURCE\\TURBO", "\\SOURCE\\C\\LIB", "\\UTIL\\DISK", "\\BBS\\DOWNLOAD"]
COMMENTS = ["Latest version from the BBS", "Keep: registered copy", "Needs 512K",
            "Shareware, register before use", "Backup of the hard disk", "Broken, do not use",
            "Manual in the box", "Version 2.1, newer than on PD 12", "Ask Bob about this one",
            "Game of the month, June issue", "Has a virus? check", "Source code included"]
CATEGORIES = ["Games", "Utilities", "Business", "Word Processing", "Games, Utilities",
              "Communications", "Programming", "Business, Word Processing"]
DISK_PREFIXES = ["GAMES", "UTILS", "WORK", "BACKUP", "PD", "SHARE", "TOOLS", "DOCS",
                 "SOURCE", "ARCHIVE", "BBS", "MISC"]


def dos_date(y, m, d):
    return (y - 1980) * 512 + m * 32 + d


def dos_time(h, mi, s):
    return h * 2048 + mi * 32 + s // 2


def file_record(name, ext, date, tim, size, disk, subdir, comment=None, category=None,
                wide=False):
    out = struct.pack("<9s4sHHIII" if wide else "<9s4sHHIHH", name.encode(), ext.encode(),
                      date, tim, size, disk, subdir)
    for text in (comment, category):
        out += b" " if text is None else b"C" + text.encode() + b"\n"
    return out


def make_catalogue(path, entries=ENTRIES, disk_count=DISKS, wide=False):
    """The database file: disk_count disks of about equal share of the entries, each
    with its ID entry first, files in the root and in subdirectories, archives followed
    by their members, copies of the same file (name, date, time, size) on several disks,
    other versions of common names, and comments and categories on some; in the wide
    form of the file when asked. Returns the number of ID entries."""
    rng = random.Random(18)
    member = 0x80000000 if wide else 0x8000
    index = "<I" if wide else "<H"

    def file_record_of(*fields, **texts):
        return file_record(*fields, **texts, wide=wide)

    def new_file():
        name = rng.choice(COMMON) if rng.random() < 0.3 else \
            "".join(rng.choice("ABCDEFGHIJKLMNOPRSTUVWXYZ") for _ in range(rng.randint(3, 5))) \
            + str(rng.randint(0, 999))
        y, m, d = rng.randint(1983, 1988), rng.randint(1, 12), rng.randint(1, 28)
        return (name[:8], rng.choice(EXTS), dos_date(y, m, d),
                dos_time(rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59)),
                rng.randint(10, 300000))
    shared = [new_file() for _ in range(1500)]  # files copied from disk to disk

    def some_file():
        return rng.choice(shared) if rng.random() < 0.35 else new_file()

    disks, subdirs, files = [], [struct.pack(index, 0) + b"Root\n"], []
    ids = 0
    for dk in range(disk_count):
        share = entries * (dk + 1) // disk_count - entries * dk // disk_count
        start = len(files)
        number = f"{dk:03d}"
        name = f"{DISK_PREFIXES[dk % len(DISK_PREFIXES)][:10 - len(number)]} {number}"
        indexed = dos_date(1988, rng.randint(1, 9), rng.randint(1, 28))
        files.append(file_record_of("", "ID", indexed, 0, 0, dk, 0,
                                 rng.choice(COMMENTS) if rng.random() < 0.5 else None,
                                 rng.choice(CATEGORIES) if rng.random() < 0.3 else None))
        ids += 1
        dirs = [0] + list(range(len(subdirs), len(subdirs) + rng.randint(1, 5)))
        for s in dirs[1:]:
            subdirs.append(struct.pack(index, dk) + rng.choice(SUBDIRS).encode() + b"\n")
        used = 0
        while len(files) - start < share:
            left = share - (len(files) - start)
            n, e, date, tim, size = some_file()
            comment = rng.choice(COMMENTS) if rng.random() < 0.15 else None
            category = rng.choice(CATEGORIES) if rng.random() < 0.12 else None
            if left > 4 and rng.random() < 0.07:  # an archive and its members
                archive = len(files)
                files.append(file_record_of(n, rng.choice(ARCHIVE_EXTS), date, tim, size, dk,
                                            rng.choice(dirs), comment, category))
                for _ in range(min(left - 1, rng.randint(2, 15))):
                    mn, me, md, mt, ms = some_file()
                    files.append(file_record_of(mn, me, md, mt, ms, dk | member, archive))
            else:
                files.append(file_record_of(n, e, date, tim, size, dk, rng.choice(dirs),
                                            comment, category))
            used += size
        total = rng.choice((362496, 737280, 1213952, 1457664))
        disks.append(name.ljust(11).encode() +
                     struct.pack("<IIIIHc" if wide else "<IIHHHc", total,
                                 max(0, total - used // 4) % (total + 1),
                                 len(files) - start, len(dirs) - 1, indexed,
                                 b"Y" if dk % 9 == 0 else b"N"))
    assert len(files) == entries
    counts = (len(disks), len(subdirs), len(files))
    with open(path, "wb") as f:
        if wide:
            f.write(b"DISKLORE\nW3.38\n" + struct.pack("<3H3I", 0xFFFF, 0xFFFF, 0xFFFF, *counts))
        else:
            f.write(b"DISKLORE\n3.38\n" + struct.pack("<3H", *counts))
        f.write(b"".join(disks) + b"".join(subdirs) + b"".join(files))
    return ids


# ---- a terminal ------------------------------------------------------------------------
# The processors the programs in terminals run on; None: wherever the system puts them.
PEER_CPUS = None


def pinned(fn):
    """fn run with the reader on one processor and every program it starts on another,
    the same two for each side: where the scheduler places a waking reader and writer
    moves a key's time by more than the difference measured."""
    global PEER_CPUS
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 2:
        return fn()
    mine = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {cpus[-2]})
    PEER_CPUS = {cpus[-1]}
    try:
        return fn()
    finally:
        PEER_CPUS = None
        os.sched_setaffinity(0, mine)


class Pty:
    """A program in a pseudo-terminal of 80x25 of its own; its output read as it comes."""

    def __init__(self, argv, env, cwd):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("4H", 25, 80, 0, 0))
        self.started = time.time()
        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env,
                                     cwd=cwd, start_new_session=True,
                                     preexec_fn=self._start)
        os.close(slave)
        self.out = bytearray()
        self.first = None  # when the first output came
        self.ended = None

    @staticmethod
    def _start():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        if PEER_CPUS:
            os.sched_setaffinity(0, PEER_CPUS)

    def read(self, timeout):
        """Whatever comes within timeout seconds; False once the program has ended."""
        if self.ended is not None:
            return False
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return True
        try:
            data = os.read(self.master, 65536)
        except OSError:  # EIO: the last holder of the terminal has gone
            data = b""
        if not data:
            self.proc.wait()
            self.ended = time.time()
            return False
        if self.first is None:
            self.first = time.time()
        self.out += data
        return True

    def until(self, test, timeout=60):
        end = time.time() + timeout
        while not test():
            if not self.read(0.5) and not test():
                sys.exit("the program ended early:\n" + self.tail())
            if time.time() > end:
                sys.exit("no answer in time:\n" + self.tail())

    def settle(self, quiet=0.2):
        while self.read(quiet) and self._got_more():
            pass

    def _got_more(self):
        n = len(self.out)
        got = getattr(self, "_seen", -1) != n
        self._seen = n
        return got

    def drain(self, timeout=300):
        end = time.time() + timeout
        while self.read(1):
            if time.time() > end:
                self.close()
                sys.exit("did not end in time:\n" + self.tail())
        os.close(self.master)
        return self.ended

    def send(self, keys):
        os.write(self.master, keys)

    def tail(self):
        return bytes(self.out[-1500:]).decode("latin-1")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        try:
            os.close(self.master)
        except OSError:
            pass


def environment():
    env = {k: v for k, v in os.environ.items() if not k.startswith(("QEL", "DISKLORE_"))}
    env.update({"TERM": "xterm", "LANG": "C.UTF-8", "LC_ALL": "C", "QELICNF": "BENCH.CNF"})
    return env


def ours(binary, keys, work, config="BENCH.CNF", before=None, database="CAT.DIR", env=None):
    """A run of the program fed keys: its seconds, as the module's doc says. run.out
    keeps the output of the last run; env adds to the environment."""
    env = dict(environment(), QELICNF=config, **(env or {}))

    def run():
        if before:
            before()
        now = time.time()
        time.sleep(math.floor(now) + 1.02 - now)
        t = Pty([binary, config, database], env, work)
        t.until(lambda: t.first is not None, timeout=5)
        boundary = math.floor(t.started) + 1
        if t.first > boundary - 0.2:
            sys.exit("the program took too long to start")
        t.send(keys)
        ended = t.drain()
        run.out = bytes(t.out)
        if b"Enter option" not in run.out:
            sys.exit("disklore never showed its menu:\n" + t.tail())
        return (t.first - t.started) + (ended - boundary)
    run.out = b""
    return run


def theirs(pipeline, work, before=None):
    def run():
        if before:
            before()
        t = Pty(["sh", "-c", pipeline], environment(), work)
        ended = t.drain()
        if t.proc.returncode != 0:
            sys.exit(f"{pipeline} failed:\n" + t.tail())
        return ended - t.started
    return run


def interleaved(runs, *fns):
    times = [[] for _ in fns]
    for _ in range(runs + 1):
        for fn, t in zip(fns, times):
            t.append(fn())
    return [t[1:] for t in times]


# ---- keys one by one -------------------------------------------------------------------
CONTROLS = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[^\[]|[\x00-\x1f\x7f]")


def shown(data):
    """How many characters of text the bytes put on the screen: all but the control
    codes and escape sequences."""
    return len(CONTROLS.sub(b"", data))


def key_answers(t, keys):
    """What each key's answer looks like, typed one by one and read until quiet: the
    characters of text it shows (at least one where it shows none), its bytes, its last
    bytes and the bytes themselves."""
    answers = []
    for k in keys:
        before = len(t.out)
        t.send(k)
        t.until(lambda: len(t.out) > before, timeout=5)
        t.settle(0.15)
        data = bytes(t.out[before:])
        answers.append((max(1, shown(data)), len(data), data[-TAIL:], data))
    return answers


# How an answer is known to be whole while timing: as many bytes as it had when measured,
# less a tenth, that end as it ended. The screen modes that send only what changed send a
# step more or less as the keys come faster or slower (the echo of X before the redraw that
# covers it, a cursor move after the text), so the bytes alone cannot be counted on; the
# characters shown can, but counting them costs the reader more than a key costs either
# side, so they are only the fallback for an answer that never ends as it did.
TAIL = 12


def typed(t, keys, answers):
    """Seconds per key, each key sent once the answer to the last is on the screen."""
    start = time.perf_counter()
    for k, (n, size, tail, _) in zip(keys, answers):
        before = len(t.out)
        t.send(k)
        least = before + size - size // 10
        give_up = time.perf_counter() + 0.5
        while len(t.out) < least or not t.out.endswith(tail):
            if time.perf_counter() > give_up and shown(bytes(t.out[before:])) >= n - n // 50:
                print("  warning: an answer did not end as measured; this run is slow by "
                      "half a second")
                break
            if not t.read(0.1) or time.perf_counter() - start > 60:
                sys.exit("a key went without its answer:\n" + t.tail())
    took = time.perf_counter() - start
    t.settle(0.05)
    return took / len(keys)


def menu_term(binary, work, config, env=None, timeout=60):
    t = Pty([binary, config, "CAT.DIR"], dict(environment(), QELICNF=config, **(env or {})),
            work)
    t.until(lambda: b"Enter option" in t.out, timeout)
    t.settle()
    return t


def raw_term(command, work):
    t = Pty(["sh", "-c", "stty raw -echo; exec " + command], environment(), work)
    end = time.time() + 5
    while termios.tcgetattr(t.master)[3] & (termios.ECHO | termios.ICANON):
        if time.time() > end:
            sys.exit("stty raw did not take")
        time.sleep(0.01)
    t.settle(0.1)
    return t


def floor_term(floor, work, answers):
    """The floor of a key case: echo_floor giving each key the bytes ours gave it."""
    path = os.path.join(work, "ANSWERS.BIN")
    with open(path, "wb") as f:
        for *_, data in answers:
            f.write(len(data).to_bytes(4, "little") + data)
    return raw_term(shlex.quote(floor) + " " + shlex.quote(path), work)


def key_cases(binary, work, runs, count):
    """(title, ours, cat's, the floor's, bytes a key) of each key case in each screen
    mode."""
    floor = os.path.join(os.path.dirname(binary), "echo_floor")
    if not os.path.exists(floor):
        sys.exit(f"{floor}: not built (a build with -DDISKLORE_BENCH=ON makes it)")
    results = []
    letters = [bytes([ord("a") + i % 26]) for i in range(count)]
    sequences = {
        # X takes the menu off and puts it back: each key redraws the screen.
        "X at the main menu (a full redraw)": [b"X"] * (count // 2 * 2),
        "comment editor: a letter, then BSpace": letters + [b"\x7f"] * count,
    }
    cat = raw_term("cat", work)
    for mode in (0, 1, 2):
        config = f"MODE{mode}.CNF"
        with open(os.path.join(work, config), "wb") as f:
            f.write(config_file(ENTRIES, 300, ENTRIES, screen_mode=mode))
        t = menu_term(binary, work, config)
        for title, keys in sequences.items():
            if title.startswith("comment"):
                t.send(b"C")
                t.until(lambda: b"Enter list of desired options" in t.out)
                t.settle()
                t.send(b"\r")
                t.until(lambda: b"Enter list of options separated by commas" in t.out)
                t.settle()
                t.send(b"\r")
                t.until(lambda: b"Add comments menu" in t.out)
                t.settle()
            # The second pass: the first meets the screen as it was before.
            key_answers(t, keys)
            answers = key_answers(t, keys)
            cat_answers = key_answers(cat, keys)
            fl = floor_term(floor, work, answers)
            floor_answers = key_answers(fl, keys)
            if [a[3] for a in floor_answers] != [a[3] for a in answers]:
                sys.exit("the floor did not answer as ours did")
            a, b, c = interleaved(runs, lambda: typed(t, keys, answers),
                                  lambda: typed(cat, keys, cat_answers),
                                  lambda: typed(fl, keys, floor_answers))
            fl.close()
            size = statistics.mean(len(x[3]) for x in answers)
            results.append((f"{title}, mode {mode}", a, b, c, size))
        t.close()
    cat.close()
    return results


# ---- checks --------------------------------------------------------------------------
def entry_lines(data):
    """Lines of a report file that begin an entry: not empty, not an indented comment."""
    return sum(1 for ln in data.split(b"\r\n") if ln and not ln.startswith(b" "))


def count_lines(path):
    with open(path, "rb") as f:
        return f.read().count(b"\n")


def expect(what, got, want):
    print(f"  check: {what}: {got} (expected {want})")
    if got != want:
        sys.exit(f"{what}: {got}, expected {want}")


# ---- the table -----------------------------------------------------------------------
def spread(values, unit):
    scale = 1000 if unit == "ms" else 1
    s = sorted(values)
    return f"{statistics.median(s) * scale:8.3f} ({s[0] * scale:.3f}-{s[-1] * scale:.3f})"


def table(rows):
    print(f"\n{'case':<46} {'ours':>26} {'peer':>26} {'ratio':>6} {'pair ratio':>20} goal")
    for title, a, b, goal, peer, unit in rows:
        pairs = sorted(x / y for x, y in zip(a, b))
        ratio = statistics.median(a) / statistics.median(b)
        print(f"{title:<46} {spread(a, unit):>26} {spread(b, unit):>26} {ratio:5.2f}x "
              f"{statistics.median(pairs):5.2f} ({pairs[0]:.2f}-{pairs[-1]:.2f}) "
              f"{'-' if goal is None else f'{goal:.1f}x':>4}  [{unit}; peer: {peer}]")


def main():
    p = arguments(__doc__)
    p.add_argument("--keys", type=int, default=20, help="keys typed per counted run")
    p.add_argument("--only", default=CASES, help="comma-separated cases: " + CASES)
    p.add_argument("--pin", action="store_true",
                   help="keys: the reader on one processor, every program on another")
    args = p.parse_args()
    sys.stdout.reconfigure(line_buffering=True)
    cases = set(args.only.split(","))
    binary = os.path.abspath(args.bin)
    if not os.path.exists(binary):
        sys.exit(f"{binary}: not built")
    work = tempfile.mkdtemp()
    rows = []
    try:
        ids = make_catalogue(os.path.join(work, "CAT.DIR"))
        records = ENTRIES - ids
        with open(os.path.join(work, "BENCH.CNF"), "wb") as f:
            f.write(config_file(ENTRIES, 300, ENTRIES))
        print(f"catalogue: {ENTRIES} entries on {DISKS} disks ({ids} ID entries), "
              f"{os.path.getsize(os.path.join(work, 'CAT.DIR'))} bytes; {args.runs} pairs")

        # The export the peers read: P of everything, unsorted, as records.
        export = ours(binary, b"P\r\rE,EXPORT.TXT\r" + CTRL_Q, work)
        export()
        expect("export records", count_lines(os.path.join(work, "EXPORT.TXT")), records)

        def removing(name):
            return lambda: os.path.exists(os.path.join(work, name)) and \
                os.remove(os.path.join(work, name))

        sort_p = SORT_P
        sort_p9 = "sort -t, -k12,12 -k1,1 -k2,2"
        dupes = "cut -d, -f1,2,4-9 EXPORT.TXT | sort | uniq"
        reports = [
            # case, keys after P/U/^U, peer, our output checked, expected lines (None:
            # the peer's)
            ("p-file", "P 3,-6,1 to a file", b"P\r3,-6,1\rDREPORT.TXT\rN0\r",
             f"{sort_p} EXPORT.TXT >THEIRS.TXT", ENTRIES),
            ("p-export", "P 3,-6,1 to an export", b"P\r3,-6,1\rE,REPORT.TXT\r",
             f"{sort_p} EXPORT.TXT >THEIRS.TXT", records),
            ("p9-file", "P 9,10,1,2 to a file", b"P\r9,10,1,2\rDREPORT.TXT\rN0\r",
             f"{sort_p9} EXPORT.TXT >THEIRS.TXT", ENTRIES),
            ("p9-export", "P 9,10,1,2 to an export", b"P\r9,10,1,2\rE,REPORT.TXT\r",
             f"{sort_p9} EXPORT.TXT >THEIRS.TXT", records),
            ("u", "U (duplicates) to a file", b"U\rYDREPORT.TXT\rN",
             f"{dupes} -D >THEIRS.TXT", None),
            ("nu", "^U (unique files) to a file", CTRL_U + b"\rYDREPORT.TXT\rN",
             f"{dupes} -u >THEIRS.TXT", None),
        ]
        for case, title, keys, pipeline, want in reports:
            if case not in cases:
                continue
            print(f"\n{title}: {pipeline}")
            a, b = interleaved(args.runs,
                               ours(binary, keys + CTRL_Q, work, before=removing("REPORT.TXT")),
                               theirs(pipeline, work, before=removing("THEIRS.TXT")))
            with open(os.path.join(work, "REPORT.TXT"), "rb") as f:
                report = f.read()
            peer = count_lines(os.path.join(work, "THEIRS.TXT"))
            got = report.count(b"\r\n") if "export" in case else entry_lines(report)
            expect("entry lines of the report", got, peer if want is None else want)
            if want is not None:
                expect("lines of the peer", peer, records)
            rows.append((title, a, b, 1.0, pipeline.split(" >")[0], "s"))

        if "f" in cases:
            # How many pauses F makes: answered one by one as they come, once.
            t = Pty([binary, "BENCH.CNF", "CAT.DIR"], environment(), work)
            t.until(lambda: b"Enter option" in t.out)
            t.send(b"F\r")
            pauses = 0
            while b"Hit any key for main menu" not in t.out:
                t.until(lambda: t.out.count(b"--More--") > pauses or
                        b"Hit any key for main menu" in t.out)
                if t.out.count(b"--More--") > pauses:
                    pauses += 1
                    t.send(b" ")
            t.send(b" " + CTRL_Q)
            t.drain()
            print(f"\nF of every entry to the screen: {pauses} pauses; sort EXPORT.TXT")
            run = ours(binary, b"F\r" + b" " * (pauses + 1) + CTRL_Q, work)
            a, b = interleaved(args.runs, run, theirs("sort EXPORT.TXT", work))
            expect("--More-- pauses", run.out.count(b"--More--"), pauses)
            if b"What?" in run.out:
                sys.exit("a typed-ahead key was taken for a command")
            rows.append(("F of every entry to the screen", a, b, 1.0, "sort EXPORT.TXT",
                         "s"))

        if "keys" in cases:
            keys = lambda: key_cases(binary, work, args.runs, args.keys)
            for title, a, b, c, size in (pinned(keys) if args.pin else keys()):
                rows.append((title, a, b, 1.1, "cat, raw", "ms"))
                rows.append((f"  the same, {size:.0f} bytes a key", a, c, None,
                             "echo_floor, the same bytes", "ms"))
                # What the bytes alone cost against cat's one: how near the goal any
                # program sending them could come.
                rows.append(("  echo_floor against cat", c, b, None, "cat, raw", "ms"))
        table(rows)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
