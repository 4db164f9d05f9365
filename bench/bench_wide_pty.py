#!/usr/bin/python3
"""Times DISKLORE on a catalogue of 1,000,000 entries in a terminal against GNU tools,
and the cost per entry of each command there against its cost at 16,379 entries.

Two sizes, each made afresh by gen_catalogue (the program's own tables and its own save
and configuration writer): 1,000,000 entries with 300,000 comments on 10,000 disks, and
16,379 (the old table ceiling) with 4,914 comments on 164 disks; subdirectories with
their ID entries, archives with members, copies of files across disks, categories on
some. A host directory tree for A (tests/fixtures/large_tree.py: small and empty files in
four levels of directories) of 200,000 files and of 15,000, kept in the cache directory.
Everything runs in a pseudo-terminal of 80x25 as bench_reports_pty.py does it: the
program started with a configuration file and given all its keys typed ahead, process
start included (the time to its first output plus the time from the whole second its
start-up waits for); the peers run by `sh -c` in the same kind of terminal, LC_ALL=C.

  A      A of the tree (it has no label: E and a name), then D, into an empty catalogue;
         against `find DIR -printf '%p %s %T@\\n' >FILE`. The tree's names are 8.3 in
         upper case, as DOS shows them; case al: the same tree in lower case.
  W+G    G of the catalogue into an empty session, then W to a new file; against its
         committed copy: `cp`, `sync` of the copy, `mv` into place, `sync` of the
         directory (the save commits its file the same way).
  P      P sorted 3,-6,1 to a file, the catalogue loaded at start-up; against GNU `sort`
         of the program's export of the same records with the same keys.
  F      F of one name (option 1, NAME.EXT without wildcards), timed from its last key
         (the Enter that ends the list of names) to the end of the listing, in a session
         that stays at the menu between runs; against `grep -F NAME` over the export to
         the terminal. The name is one that several disks hold and that grep finds in
         exactly the records F lists.

Each comparison runs its sides in turn (ours, the peer, the empty start of ours), one
round to warm the caches and --runs counted. The first table gives each side's median
(min-max), the ratio of the medians and the median (min-max) of the pairs' ratios, and
the goal. The second gives the cost per entry of ours at both sizes, net of the same
start with nothing to do (start, ^Q; for P with the catalogue loaded, so P alone; F has
no start in its time): the median of the per-pair differences over the entries, the
ratio of the large to the small, and the goal. The RSS of the session with the large
catalogue loaded is shown against the goal of 1.5 times the file's size plus 32 MB.

Every run is checked: D's count after A against the tree, W's file against the
catalogue byte for byte, P's entry lines against the catalogue and the peer's, F's lines
against grep's. A failure to run or a check that fails ends the script with status 1; a
missed goal does not.

    bench/bench_wide_pty.py [--bin build/disklore] [--gen build/gen_catalogue]
                            [--cache DIR] [--runs 11] [--only a,al,wg,p,f] [--core BYTES]
                            [--sizes small,large]
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_indexing import ROOT, arguments
from bench_reports_pty import (CTRL_Q, SORT_P, count_lines, entry_lines, expect,
                               menu_term, ours, spread, table, theirs, interleaved)

sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures"))
import large_tree  # noqa: E402

CASES = "a,al,wg,p,f"
# name, entries, with comments, disks, top directories of the tree (2,500 files each)
SIZES = [("16,379", 16379, 4914, 164, 6), ("1,000,000", 1000000, 300000, 10000, 80)]


def generate(gen, work, *args):
    out = subprocess.run([gen] + [str(a) for a in args], cwd=work, check=True,
                         capture_output=True, text=True).stdout
    return [int(n) for n in re.findall(r"\d+", out)]


def tree_entries(tops):
    """The entries A records of a tree: its files, the ID entry of each directory and of
    the disk; the lines find prints: its files and directories, itself included."""
    files, dirs = tops * large_tree.PER_TOP, tops * large_tree.DIRS_PER_TOP
    return files + dirs + 1, dirs


def tree_of(cache, tops, lower):
    """The tree of tops top directories in the cache, made once."""
    folder = os.path.join(cache, f"wide-tree-{tops}" + ("-lower" if lower else ""))
    tree = os.path.join(folder, "tree")
    if not os.path.exists(os.path.join(folder, ".complete")):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        print(f"making {tree} ({tops * large_tree.PER_TOP} files)")
        large_tree.make_tree(tree, tops, lower)
        open(os.path.join(folder, ".complete"), "w").close()
    return tree


def removing(work, name):
    path = os.path.join(work, name)
    return lambda: os.path.exists(path) and os.remove(path)


def one_name(export):
    """A name that several records hold, all with one extension, and that no other
    record contains: (NAME, EXT, records)."""
    with open(export, "rb") as f:
        lines = f.read().split(b"\n")
    tally, exts = {}, {}
    for ln in lines:
        fields = ln.split(b",", 2)
        if len(fields) == 3 and any(c in b"0123456789" for c in fields[0]):
            tally[fields[0]] = tally.get(fields[0], 0) + 1
            exts.setdefault(fields[0], set()).add(fields[1])
    for name, n in sorted(tally.items(), key=lambda kv: (-min(kv[1], 11), kv[0])):
        if 2 <= n <= 10 and len(exts[name]) == 1 and \
                sum(1 for ln in lines if name in ln) == n:
            return name.decode(), exts[name].pop().decode(), n
    sys.exit("no name fit for F in the export")


class FindSession:
    """The program at its menu with the catalogue loaded; each call runs F of one name
    and returns the seconds from the last key to the end of the listing."""

    def __init__(self, binary, work, env, name, ext):
        self.t = menu_term(binary, work, "CAT.CNF", env, timeout=300)
        self.spec = f"{name}.{ext}".encode()
        self.row = f"{name:<8} {ext:<3}".encode()
        self.listed = None

    def __call__(self):
        t = self.t

        def after(mark, text, times=1):
            t.until(lambda: t.out.count(text, mark) >= times, timeout=60)

        mark = len(t.out)
        t.send(b"F")
        after(mark, b"Enter list of desired options")
        t.settle(0.05)
        t.send(b"1\r")
        after(mark, b"Filespec: ")
        t.settle(0.05)
        t.send(self.spec + b"\r")
        after(mark, b"Filespec: ", 2)
        t.settle(0.1)
        mark = len(t.out)
        start = time.perf_counter()
        t.send(b"\r")
        after(mark, b"Hit any key for main menu")
        took = time.perf_counter() - start
        self.listed = t.out.count(self.row, mark)
        mark = len(t.out)
        t.send(b" ")
        after(mark, b"Enter option")
        t.settle(0.05)
        return took

    def rss(self):
        with open(f"/proc/{self.t.proc.pid}/status") as f:
            return int(re.search(r"VmRSS:\s+(\d+) kB", f.read()).group(1)) * 1024


def per_entry(rows, title, entries, a, base, goal):
    """Adds the row of a case at its two sizes: net seconds per entry."""
    nets = [[(x - y) / n for x, y in zip(s, b)] for s, b, n in zip(a, base, entries)]
    small, big = (statistics.median(v) for v in nets)
    rows.append((title, entries, nets, big / small, goal))


def per_entry_table(rows):
    print(f"\n{'cost per entry, net of the start [us]':<38} {'small':>34} {'large':>34} "
          f"{'ratio':>6} goal")
    for title, entries, nets, ratio, goal in rows:
        cells = [f"{n:,}: " + spread([v * 1e6 for v in c], "s").strip()
                 for n, c in zip(entries, nets)]
        print(f"{title:<38} {cells[0]:>34} {cells[1]:>34} {ratio:5.2f}x {goal:.1f}x")


def main():
    p = arguments(__doc__)
    p.add_argument("--gen", help="gen_catalogue (default: beside --bin)")
    p.add_argument("--only", default=CASES, help="comma-separated cases: " + CASES)
    p.add_argument("--core", help="DISKLORE_CORE for the program's runs (default: unset)")
    p.add_argument("--sizes", default="small,large",
                   help="small (16,379 entries), large (1,000,000) or both; the costs per "
                        "entry need both")
    args = p.parse_args()
    sys.stdout.reconfigure(line_buffering=True)
    cases = set(args.only.split(","))
    binary = os.path.abspath(args.bin)
    gen = os.path.abspath(args.gen or os.path.join(os.path.dirname(binary), "gen_catalogue"))
    for prog in (binary, gen):
        if not os.path.exists(prog):
            sys.exit(f"{prog}: not built")
    env = {"DISKLORE_CORE": args.core} if args.core else {}
    work = tempfile.mkdtemp()
    rows, costs, finds = [], [], []
    try:
        sizes = []
        chosen = [s for s, k in zip(SIZES, ("small", "large")) if k in args.sizes.split(",")]
        for label, entries, commented, disks, tops in chosen:
            sub = os.path.join(work, label.replace(",", ""))
            os.makedirs(sub)
            nf, with_comment, ns, nv = generate(gen, sub, "catalogue", entries, commented,
                                                disks, "CAT.DIR", "CAT.CNF")
            if nf != entries:
                sys.exit(f"gen_catalogue made {nf} entries, not {entries}")
            records = nf - nv - (ns - 1)
            print(f"catalogue of {label}: {nf} entries ({with_comment} with a comment, "
                  f"{nv + ns - 1} ID entries), {ns} subdirectories, {nv} disks, "
                  f"{os.path.getsize(os.path.join(sub, 'CAT.DIR'))} bytes")
            export = ours(binary, b"P\r\rE,EXPORT.TXT\r" + CTRL_Q, sub, config="CAT.CNF",
                          env=env)
            export()
            expect("export records", count_lines(os.path.join(sub, "EXPORT.TXT")), records)
            entries_a, dirs = tree_entries(tops)
            # Room to spare: the capacity rule withdraws the entry that fills a table.
            generate(gen, sub, "config", entries_a + 100, dirs + 100, 10, "TREE.CNF")
            sizes.append((label, sub, nf, records, tops))
        print(f"{args.runs} rounds counted")

        def measure(case, title, peer_title, goal, make):
            """make(size) gives (ours, peer, base, entries, check); a row for each size
            and the cost per entry across them."""
            a, base, n = [], [], []
            for size in sizes:
                mine, peer, start, entries, check = make(size)
                print(f"\n{title}, {entries:,} entries")
                t_ours, t_peer, t_base = interleaved(args.runs, mine, peer, start)
                check()
                rows.append((f"{title}, {entries:,} entries", t_ours, t_peer, goal, peer_title,
                             "ms" if case == "f" else "s"))
                a.append(t_ours)
                base.append(t_base)
                n.append(entries)
            if len(sizes) == 2:
                per_entry(costs, title, n, a, base, 1.5)

        def empty_start(sub, config):
            return ours(binary, b" " + CTRL_Q, sub, config=config, database="NONE.DIR",
                        env=env)

        for case, lower, title in (("a", False, "A of a tree"),
                                   ("al", True, "A of a tree, lower case")):
            if case not in cases:
                continue

            def make_a(size, lower=lower):
                sub, tops = size[1], size[4]
                tree = tree_of(args.cache, tops, lower)
                entries, _ = tree_entries(tops)
                keys = b" A ETREE\rxD" + CTRL_Q + b"Y"
                mine = ours(binary, keys, sub, config="TREE.CNF", database="NONE.DIR",
                            env=dict(env, DISKLORE_DRIVE_A=tree))

                def check():
                    if b"Reached limit" in mine.out:
                        sys.exit("A reached a limit")
                    counted = re.findall(rb"(\d+)\s+files\s+\(", mine.out)
                    expect("files D counts after A", int(counted[-1]), entries)
                    expect("lines find wrote", count_lines(os.path.join(sub, "FIND.TXT")),
                           entries)
                find = theirs(f"find '{tree}' -printf '%p %s %T@\\n' >FIND.TXT", sub)
                return mine, find, empty_start(sub, "TREE.CNF"), entries, check
            measure(case, title, "find -printf", 1.0, make_a)

        if "wg" in cases:
            def make_wg(size):
                label, sub, nf = size[:3]
                mine = ours(binary, b" GCAT.DIR\rWOUT.DIR\r" + CTRL_Q, sub, config="CAT.CNF",
                            database="NONE.DIR", env=env, before=removing(sub, "OUT.DIR"))

                def check():
                    with open(os.path.join(sub, "OUT.DIR"), "rb") as f, \
                            open(os.path.join(sub, "CAT.DIR"), "rb") as g:
                        expect("W's file is the catalogue's bytes", f.read() == g.read(), True)
                copy = theirs("cp CAT.DIR COPY.TMP && sync COPY.TMP && mv COPY.TMP COPY.DIR "
                              "&& sync .", sub)
                return mine, copy, empty_start(sub, "CAT.CNF"), nf, check
            measure("wg", "W + G", "cp, sync, mv, sync .", 1.5, make_wg)

        if "p" in cases:
            def make_p(size):
                label, sub, nf, records = size[:4]
                mine = ours(binary, b"P\r3,-6,1\rDREPORT.TXT\rN0\r" + CTRL_Q, sub,
                            config="CAT.CNF", env=env, before=removing(sub, "REPORT.TXT"))
                sort = theirs(f"{SORT_P} EXPORT.TXT >THEIRS.TXT", sub,
                              before=removing(sub, "THEIRS.TXT"))

                def check():
                    with open(os.path.join(sub, "REPORT.TXT"), "rb") as f:
                        expect("entry lines of the report", entry_lines(f.read()), nf)
                    expect("lines of the peer", count_lines(os.path.join(sub, "THEIRS.TXT")),
                           records)
                loaded = ours(binary, CTRL_Q, sub, config="CAT.CNF", env=env)
                return mine, sort, loaded, nf, check
            measure("p", "P 3,-6,1 to a file", "sort -t, -k...", 1.0, make_p)

        if "f" in cases:
            def make_f(size):
                label, sub, nf = size[:3]
                name, ext, hits = one_name(os.path.join(sub, "EXPORT.TXT"))
                print(f"F of {name}.{ext}: {hits} records")
                session = FindSession(binary, sub, env, name, ext)
                finds.append((label, session, os.path.getsize(os.path.join(sub, "CAT.DIR"))))

                def check():
                    expect("lines F listed", session.listed, hits)
                return session, theirs(f"grep -F {name} EXPORT.TXT", sub), \
                    lambda: 0.0, nf, check
            measure("f", "F of one name, last key on", "grep -F NAME", 1.0, make_f)

        table(rows)
        if costs:
            per_entry_table(costs)
        for label, session, size in finds:
            rss = session.rss()
            print(f"RSS with the catalogue of {label} loaded: {rss / 1e6:.1f} MB "
                  f"(file {size / 1e6:.1f} MB; goal at most {(1.5 * size + 32e6) / 1e6:.1f} MB)")
            session.t.close()
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
