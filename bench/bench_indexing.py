#!/usr/bin/python3
"""Times cataloguing with DISKLORE against listing the same media with standard tools.

1. 200 FAT12 1.44 MB floppy images of 40 small files each (30 in the root, 10 in a
   subdirectory), catalogued through the disk changer of drive A: (A, the space bar per
   disk, N when the drive runs empty), against `mdir -/ -a -i IMG ::/` over the same
   images in one shell loop.
2. A host directory of 16,000 files in 160 subdirectories as drive D:, catalogued with
   A, and listed whole with ^D (the --More-- pauses answered by the space bar); against
   `find DIR -printf '%p %s %T@\\n'`.
3. The same shape with long names: 16,000 long names sharing a prefix in 160 folders
   (every one needs a ~N alias), with four long-named .ARC files whose members are
   read, catalogued with A; against find over the same tree.
4. One folder of 16,000 long names sharing a prefix and the same four archives: the
   aliases of one directory, where a cost that grows with the square of its size shows.
5. A CD-ROM image (ISO 9660 level 2, made by genisoimage) of 5,000 files in 300
   directories, a fifth of them with long names, catalogued with A; against
   `isoinfo -l -i IMG`, which lists every directory of the same image.

Each comparison runs its two sides in turn (ours, theirs, ours, theirs, ...) so that a
change in the machine's load falls on both; the figure is the median of --runs pairs
after one pair that warms the caches.

The program runs with a configuration file whose tables hold 16379 files and
subdirectories, so everything fits in one run. Its start-up waits for the start of the
next second, so each run is started just after a whole second and timed from the next
one to its end. The media are made once and kept in the cache directory, so a second
run starts at once.

    bench/bench_indexing.py [--bin build/disklore] [--cache DIR] [--runs 11]
                            [--only floppies,dir,long,flat,cd]
"""
import argparse
import math
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
IMAGES = 200
DIR_SUBDIRS, DIR_FILES_EACH = 160, 100
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", TZ="UTC")


def sbin(name):
    return shutil.which(name) or "/usr/sbin/" + name


def config_file(max_files, max_disks, max_subdirs, arc=False, screen_mode=0):
    """A configuration file with the default settings and the given table sizes; arc
    makes the scan read the members of .ARC files; screen_mode is the screen I/O mode."""
    out = b"QELconfig\nAA" + b"\n" * 26  # indexing drives, no categories
    # snow, raw, expert, .BAK, ARC, PF layout, colour, truncate, one line, pause, dups,
    # the nine print flags, ten spare flags
    out += b"NNNY" + (b"Y" if arc else b"N") + b"YNNYNN" + b"Y" * 9 + b"N" * 10
    out += struct.pack("<11H", max_files, max_disks, max_subdirs, 80, 60, 0, 0, 0, screen_mode,
                       25, 80)
    out += b"\0" * 20
    out += struct.pack("<12H", 0, 1, 0, 0, 7, 7, 0, 0, 0, 0, 7, 0)
    return out + b"COMMAND\nCOM\n\n\n"


def make_images(folder):
    done = os.path.join(folder, ".complete")
    if os.path.exists(done):
        return
    os.makedirs(folder, exist_ok=True)
    src = tempfile.mkdtemp()
    try:
        # 40 small files of 100 bytes to 12 KB: 30 go to the root, 10 to SUB.
        names = []
        for i in range(40):
            name = os.path.join(src, f"FILE{i:04d}.{('TXT', 'DAT', 'EXE', 'DOC')[i % 4]}")
            with open(name, "wb") as f:
                f.write(bytes((i + k) % 251 for k in range(100 + (i * 997) % 12000)))
            names.append(name)
        for n in range(IMAGES):
            img = os.path.join(folder, f"disk{n:03d}.img")
            if os.path.exists(img):
                os.remove(img)
            subprocess.run([sbin("mkfs.fat"), "-C", "--invariant", "-F", "12", "-n",
                            f"BENCH{n:03d}", "-i", f"{0x10000000 + n:08X}", img, "1440"],
                           check=True, capture_output=True, env=MTOOLS_ENV)
            subprocess.run(["mmd", "-i", img, "::/SUB"], check=True, env=MTOOLS_ENV)
            subprocess.run(["mcopy", "-m", "-D", "o", "-i", img] + names[:30] + ["::/"],
                           check=True, env=MTOOLS_ENV)
            subprocess.run(["mcopy", "-m", "-D", "o", "-i", img] + names[30:] + ["::/SUB/"],
                           check=True, env=MTOOLS_ENV)
    finally:
        shutil.rmtree(src)
    open(done, "w").close()


def make_tree(folder):
    done = os.path.join(folder, ".complete")
    if os.path.exists(done):
        return
    root = os.path.join(folder, "tree")
    shutil.rmtree(root, ignore_errors=True)
    for d in range(DIR_SUBDIRS):
        sub = os.path.join(root, f"DIR{d:03d}")
        os.makedirs(sub)
        for i in range(DIR_FILES_EACH):
            with open(os.path.join(sub, f"F{i:05d}.TXT"), "w") as f:
                f.write("x" * (i % 50))
    open(done, "w").close()


LONG_PREFIX = "a long file name that every file of the folder shares "
ARCHIVES = 4


def make_archives(folder):
    """ARCHIVES small .ARC files, made by arc under 8.3 names (it asks about longer ones
    forever when no terminal answers) and given long names afterwards."""
    if not shutil.which("arc"):
        sys.exit("arc is needed to make the archives of the long-name trees")
    src = tempfile.mkdtemp()
    try:
        for name, text in (("ONE.TXT", "one\n" * 40), ("TWO.DAT", "two" * 300)):
            with open(os.path.join(src, name), "w") as f:
                f.write(text)
        subprocess.run(["timeout", "10", "arc", "a", "SAMPLE.ARC", "ONE.TXT", "TWO.DAT"],
                       cwd=src, check=True, stdout=subprocess.DEVNULL)
        for k in range(ARCHIVES):
            shutil.copy(os.path.join(src, "SAMPLE.ARC"),
                        os.path.join(folder, f"{LONG_PREFIX}archive {k}.arc"))
    finally:
        shutil.rmtree(src)


def make_long_tree(folder, flat):
    """16,000 long names sharing a prefix: in 160 folders of 100, or in one folder when
    flat, and the archives in the first folder."""
    done = os.path.join(folder, ".complete")
    if os.path.exists(done):
        return
    root = os.path.join(folder, "tree")
    shutil.rmtree(root, ignore_errors=True)
    files = DIR_SUBDIRS * DIR_FILES_EACH
    per_folder = files if flat else DIR_FILES_EACH
    for n in range(files):
        sub = os.path.join(root, f"{LONG_PREFIX}folder {n // per_folder:03d}")
        if n % per_folder == 0:
            os.makedirs(sub)
        with open(os.path.join(sub, f"{LONG_PREFIX}{n:05d}.txt"), "w") as f:
            f.write("x" * (n % 50))
    make_archives(os.path.join(root, f"{LONG_PREFIX}folder 000"))
    open(done, "w").close()


# ---- 5. a CD-ROM image -----------------------------------------------------------------
CD_DIRS, CD_SUBDIRS_EACH, CD_FILES = 20, 14, 5000  # 20 + 20 * 14 = 300 directories


def make_cd(folder):
    """The CD image: CD_FILES files dealt out over the 300 directories in turn, every
    fifth with a long name that the drive shows as an alias."""
    image = os.path.join(folder, "bench.iso")
    done = os.path.join(folder, ".complete")
    if os.path.exists(done):
        return image
    tree = os.path.join(folder, "tree")
    shutil.rmtree(tree, ignore_errors=True)
    dirs = []
    for d in range(CD_DIRS):
        top = os.path.join(tree, f"DIR{d:02d}")
        dirs.append(top)
        dirs += [os.path.join(top, f"SUB{s:02d}") for s in range(CD_SUBDIRS_EACH)]
    for d in dirs:
        os.makedirs(d)
    for n in range(CD_FILES):
        name = f"a long file name {n:04d}.text" if n % 5 == 0 else f"F{n:04d}.DAT"
        with open(os.path.join(dirs[n % len(dirs)], name), "w") as f:
            f.write("x" * (n % 100))
    subprocess.run(["genisoimage", "-quiet", "-iso-level", "2", "-V", "BENCHCD", "-o", image,
                    tree], check=True)
    shutil.rmtree(tree)
    open(done, "w").close()
    return image


def time_one(fn):
    start = time.perf_counter()
    inner = fn()
    return inner if inner is not None else time.perf_counter() - start


def time_interleaved(runs, *fns):
    """Seconds of each run of each fn, taken in turn (the first, the second, ..., the
    first again); the first round warms the caches and is not counted. fn may return
    its own figure."""
    times = [[] for _ in fns]
    for _ in range(runs + 1):
        for fn, t in zip(fns, times):
            t.append(time_one(fn))
    return [t[1:] for t in times]


def disklore(binary, keys, env_extra, cwd):
    """A run of the program fed keys; returns its seconds after the start-up wait. The
    first load finds no database file: a key for that message comes first."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("QEL", "DISKLORE_"))}
    env.update({"QELICNF": "BENCH.CNF", "TERM": "xterm"})
    env.update(env_extra)

    def run():
        # Start just after a whole second of the wall clock: the program's start-up
        # then waits until the next one, and the run is timed from there.
        now = time.time()
        time.sleep(math.floor(now) + 1.05 - now)
        begun = math.floor(time.time()) + 1
        r = subprocess.run([binary, "*", "*"], input=b" " + keys, env=env, cwd=cwd,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ended = time.time()
        run.out = r.stdout
        if b"Enter option" not in run.out:
            sys.exit("disklore never showed its menu:\n" + run.out[-2000:].decode("latin-1"))
        return ended - begun
    run.out = b""
    return run


def shell(cmd):
    def run():
        subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL, env=MTOOLS_ENV)
    return run


def report(title, ours, theirs, ours_name, theirs_name):
    a, b = statistics.median(ours), statistics.median(theirs)
    print(f"\n{title}")
    print(f"  {ours_name:<44} median {a:8.3f} s  (min {min(ours):.3f}, max {max(ours):.3f})")
    print(f"  {theirs_name:<44} median {b:8.3f} s  (min {min(theirs):.3f}, max {max(theirs):.3f})")
    print(f"  ratio {a / b:.2f}")


def check(run, must, title):
    if must not in run.out or b"Reached limit" in run.out:
        sys.exit(f"{title} did not go through:\n" + run.out[-2000:].decode("latin-1"))


def arguments(doc):
    """The options every benchmark script takes: the program, the cache, the runs."""
    p = argparse.ArgumentParser(description=doc.split("\n")[0])
    p.add_argument("--bin", default=os.path.join(ROOT, "build", "disklore"))
    p.add_argument("--cache", default=os.path.join(tempfile.gettempdir(),
                                                   "disklore-bench-cache"))
    p.add_argument("--runs", type=int, default=11)
    return p


def main():
    p = arguments(__doc__)
    p.add_argument("--only", default="floppies,dir,long,flat,cd",
                   help="comma-separated cases: floppies, dir, long, flat, cd")
    args = p.parse_args()
    cases = set(args.only.split(","))
    binary = os.path.abspath(args.bin)
    if not os.path.exists(binary):
        sys.exit(f"{binary}: not built")
    work = tempfile.mkdtemp()
    with open(os.path.join(work, "BENCH.CNF"), "wb") as f:
        f.write(config_file(16379, 300, 16379))
    with open(os.path.join(work, "ARC.CNF"), "wb") as f:
        f.write(config_file(16379, 300, 16379, arc=True))
    files = DIR_SUBDIRS * DIR_FILES_EACH
    try:
        if "floppies" in cases:
            # 1. The changer: A, a space bar per disk, one more meets the empty drive: N.
            images = os.path.join(args.cache, "floppies")
            make_images(images)
            keys = b"A" + b" " * (IMAGES + 1) + b"N"
            ours = disklore(binary, keys,
                            {"DISKLORE_DRIVE_A": os.path.join(images, "*.img")}, work)
            mdir = shell(f"for f in '{images}'/*.img; do mdir -/ -a -i \"$f\" ::/; done")
            t_ours, t_mdir = time_interleaved(args.runs, ours, mdir)
            check(ours, f"BENCH{IMAGES - 1:03d}".encode(), "cataloguing the floppies")
            report(f"{IMAGES} floppy images of 40 files (30 in the root, 10 in SUB)", t_ours,
                   t_mdir, "disklore: A through the changer", "mdir -/ -a per image")

        # I: D for both indexing drives, a key for the main menu. A: the directory has no
        # label, so E and a name; then any key ends the command.
        add_keys = b"IDD " + b"A ETREE\r" + b"x"
        if "dir" in cases:
            # 2. The directory drive: A, and ^D with a space bar for every --More--.
            make_tree(os.path.join(args.cache, "dir"))
            tree = os.path.join(args.cache, "dir", "tree")
            find = shell(f"find '{tree}' -printf '%p %s %T@\\n'")
            adding = disklore(binary, add_keys, {"DISKLORE_DRIVE_D": tree}, work)
            pauses = (files + DIR_SUBDIRS * 2) // 23 + 20
            listing = disklore(binary, b"IDD " + b"\x04\r" + b" " * pauses,
                               {"DISKLORE_DRIVE_D": tree}, work)
            t_add, t_find, t_list, t_find2 = time_interleaved(args.runs, adding, find,
                                                              listing, find)
            check(adding, b"Volume name: TREE", "cataloguing the directory")
            check(listing, f"F{DIR_FILES_EACH - 1:05d}.TXT".encode(), "the ^D listing")
            report(f"directory of {files} files in {DIR_SUBDIRS} subdirectories", t_add,
                   t_find, "disklore: A of the whole drive", "find -printf '%p %s %T@'")
            report("the same directory listed", t_list, t_find2,
                   "disklore: ^D listing of the whole drive", "find -printf '%p %s %T@'")

        for case, flat, title in (
                ("long", False, f"{files} long names sharing a prefix in {DIR_SUBDIRS} "
                                f"folders, {ARCHIVES} long-named .ARC files"),
                ("flat", True, f"one folder of {files} long names sharing a prefix, "
                               f"{ARCHIVES} long-named .ARC files")):
            if case not in cases:
                continue
            make_long_tree(os.path.join(args.cache, case), flat)
            tree = os.path.join(args.cache, case, "tree")
            find = shell(f"find '{tree}' -printf '%p %s %T@\\n'")
            adding = disklore(binary, add_keys, {"DISKLORE_DRIVE_D": tree, "QELICNF": "ARC.CNF"},
                              work)
            t_add, t_find = time_interleaved(args.runs, adding, find)
            check(adding, b"Volume name: TREE", "cataloguing the long names")
            report(title, t_add, t_find, "disklore: A of the whole drive (ARC on)",
                   "find -printf '%p %s %T@'")

        if "cd" in cases:
            # 5. The CD in drive A: A, the space bar, any other key after the one disk.
            image = make_cd(os.path.join(args.cache, "cd"))
            adding = disklore(binary, b"A x", {"DISKLORE_DRIVE_A": image}, work)
            isoinfo = shell(f"isoinfo -l -i '{image}'")
            t_add, t_isoinfo = time_interleaved(args.runs, adding, isoinfo)
            check(adding, b"Volume name: BENCHCD", "cataloguing the CD")
            report(f"CD-ROM image of {CD_FILES} files in {CD_DIRS * (CD_SUBDIRS_EACH + 1)} "
                   "directories", t_add, t_isoinfo, "disklore: A of the CD", "isoinfo -l")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
