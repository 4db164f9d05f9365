#!/usr/bin/python3
"""Times cataloguing archive members with DISKLORE against listing them with the archivers.

1. A host directory of --archives ZIP files of --members small members each (8.3
   upper-case names; one archive made by zip, copied), catalogued as drive D: with A
   and the extraction of archive members on; against `unzip -Z1 'DIR/*.ZIP'`, which
   lists every one of them in one process.
2. The same tree with ARJ files (one made by arj, copied), catalogued the same way;
   against `arj l` run once per file, as a user would list them one by one.

Each comparison runs its two sides in turn (ours, theirs, ours, theirs, ...) so that a
change in the machine's load falls on both; the figures are the medians of --runs pairs
after one pair that warms the caches, with the ratio of the medians and the smallest and
largest ratio of a pair.

After each A the program's D shows how many files the catalogue holds: the disk's ID
entry, the archives and their members. The count proves the members were read; a count
short of archives times members is reported and makes the exit status 1 (the figures are
printed all the same). The file table has a ceiling (asked of the program at start: D
says "(N max)"); when the entries do not fit under it, the number of archives is cut, in
hundreds, to what fits, and the output says so.

The program's start-up waits for the start of the next second, so each run is started
just after a whole second and timed from the next one to its end. The trees are made
once and kept in the cache directory, so a second run starts at once.

    bench/bench_archives.py [--bin build/disklore] [--cache DIR] [--runs 11]
                            [--archives 2000] [--members 20] [--only zip,arj]
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

from bench_indexing import arguments, check, config_file, disklore, report, shell, time_interleaved

# I: D for both indexing drives, a key for the main menu. A: the directory has no label,
# so E and a name; any key ends the command; D shows the counts.
ADD_KEYS = b"IDD " + b"A ETREE\r" + b"x" + b"D"
MEMBER_TIME = 315532800 + 10 * 365 * 86400  # a fixed date in 1989 for every member


def files_counted(out):
    """The files and the table's ceiling from D's statistics in a run's output."""
    m = re.search(rb"(\d+)\s+files\s+\((\d+) max\)", out)
    if m is None:
        sys.exit("D showed no statistics:\n" + out[-2000:].decode("latin-1"))
    return int(m.group(1)), int(m.group(2))


def table_ceiling(binary, work):
    """The most files the program's table holds: ask for 65534 and read what D grants."""
    with open(os.path.join(work, "PROBE.CNF"), "wb") as f:
        f.write(config_file(65534, 300, 65534))
    probe = disklore(binary, b"D", {"QELICNF": "PROBE.CNF"}, work)
    probe()
    return files_counted(probe.out)[1]


def make_members(folder, members):
    """members small files, 40 bytes to about 2 KB, with the same fixed time."""
    names = []
    for i in range(members):
        name = f"MEMB{i:04d}.{('TXT', 'DAT', 'EXE', 'DOC')[i % 4]}"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes((i + k) % 251 for k in range(40 + (i * 397) % 2000)))
        os.utime(os.path.join(folder, name), (MEMBER_TIME, MEMBER_TIME))
        names.append(name)
    return names


def make_tree(folder, kind, archives, members):
    """archives copies of one archive of the kind (ZIP or ARJ) holding the members, in
    folder/tree; made once."""
    root = os.path.join(folder, "tree")
    done = os.path.join(folder, ".complete")
    if os.path.exists(done):
        return root
    if not shutil.which(kind.lower()):
        sys.exit(f"{kind.lower()} is needed to make the {kind} archives")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    src = tempfile.mkdtemp()
    try:
        names = make_members(src, members)
        one = os.path.join(src, f"ONE.{kind}")
        if kind == "ZIP":
            cmd = ["zip", "-q", "-X", one] + names
        else:
            # arj asks its questions of a terminal: none here, and a bound on the time.
            cmd = ["timeout", "30", "arj", "a", "-y", one] + names
        subprocess.run(cmd, cwd=src, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)
        for n in range(archives):
            shutil.copy(one, os.path.join(root, f"ARCH{n:04d}.{kind}"))
    finally:
        shutil.rmtree(src)
    open(done, "w").close()
    return root


def report_pairs(title, ours, theirs, ours_name, theirs_name):
    report(title, ours, theirs, ours_name, theirs_name)
    pairs = sorted(a / b for a, b in zip(ours, theirs))
    print(f"  ratio of each pair: median {statistics.median(pairs):.2f} "
          f"(min {pairs[0]:.2f}, max {pairs[-1]:.2f}) over {len(pairs)} pairs")


def check_members(run, archives, members, kind):
    """Whether the catalogue holds every member; says what it holds."""
    files, _ = files_counted(run.out)
    found = files - archives - 1  # the disk's ID entry is a file entry too
    not_read = run.out.count(f" is not a {kind} archive".encode())
    damaged = run.out.count(f"Damaged {kind} archive".encode())
    print(f"  catalogue: {files} files = {archives} archives + {found} members "
          f"(expected {archives * members}); {not_read} not read as {kind}, "
          f"{damaged} damaged")
    if found != archives * members:
        print(f"  MEMBERS MISSING: the catalogue holds {found} of {archives * members}")
        return False
    return True


def main():
    p = arguments(__doc__)
    p.add_argument("--archives", type=int, default=2000)
    p.add_argument("--members", type=int, default=20)
    p.add_argument("--only", default="zip,arj", help="comma-separated cases: zip, arj")
    args = p.parse_args()
    if args.archives < 1 or not 1 <= args.members <= 9999 or args.runs < 1:
        sys.exit("--archives and --runs at least 1, --members 1 to 9999")
    cases = set(args.only.split(","))
    binary = os.path.abspath(args.bin)
    if not os.path.exists(binary):
        sys.exit(f"{binary}: not built")
    work = tempfile.mkdtemp()
    all_there = True
    try:
        ceiling = table_ceiling(binary, work)
        archives, members = args.archives, args.members
        # The disk's ID entry and the archives with their members; a table of N entries
        # holds N - 1 (appending stops one short of its limit), and A finds it full
        # unless one more ID entry would fit.
        def limit(n):
            return 1 + n * (members + 1) + 2

        if limit(archives) > ceiling:
            fit = (ceiling - 3) // (members + 1)
            fit = fit // 100 * 100 if fit >= 100 else fit
            if fit < 1:
                sys.exit(f"one archive of {members} members does not fit in the file "
                         f"table ({ceiling} max)")
            print(f"The file table's ceiling is {ceiling} entries: {archives} archives of "
                  f"{members} members need {limit(archives)}; measuring {fit} archives "
                  f"({1 + fit * (members + 1)} entries) instead.")
            archives = fit
        with open(os.path.join(work, "ARCS.CNF"), "wb") as f:
            f.write(config_file(limit(archives), 300, 16, arc=True))

        for kind, theirs_name in (("ZIP", "unzip -Z1 'DIR/*.ZIP', one process"),
                                  ("ARJ", "arj l, one process per file")):
            if kind.lower() not in cases:
                continue
            tree = make_tree(os.path.join(args.cache, f"{kind.lower()}-{archives}x{members}"),
                             kind, archives, members)
            if kind == "ZIP":
                # unzip says how many archives it read on stderr.
                theirs = shell(f"unzip -Z1 '{tree}/*.ZIP' 2>&1")
            else:
                theirs = shell(f"for f in '{tree}'/*.ARJ; do arj l \"$f\" </dev/null; done")
            ours = disklore(binary, ADD_KEYS, {"DISKLORE_DRIVE_D": tree, "QELICNF": "ARCS.CNF"},
                            work)
            t_ours, t_theirs = time_interleaved(args.runs, ours, theirs)
            check(ours, b"Volume name: TREE", f"cataloguing the {kind} tree")
            report_pairs(f"{archives} {kind} files of {members} members each in one directory",
                         t_ours, t_theirs, "disklore: A of the whole drive (archives on)",
                         theirs_name)
            all_there = check_members(ours, archives, members, kind) and all_there
    finally:
        shutil.rmtree(work)
    sys.exit(0 if all_there else 1)


if __name__ == "__main__":
    main()
