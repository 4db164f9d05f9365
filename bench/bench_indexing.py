#!/usr/bin/python3
"""Times cataloguing with DISKLORE against listing the same media with standard tools.

1. 200 FAT12 1.44 MB floppy images of 40 small files each (30 in the root, 10 in a
   subdirectory), catalogued through the disk changer of drive A: (A, the space bar per
   disk, N when the drive runs empty), against `mdir -/ -a -i IMG ::/` over the same
   images in one shell loop. The default configuration holds 3000 files, so the images
   go through in batches of 50, one program run each, and the batch times are added.
2. A host directory of 16,000 files in 160 subdirectories as drive D:, listed whole
   with ^D (the --More-- pauses answered by the space bar), and catalogued with A up to
   the file-table limit; against `find DIR -printf '%p %s %T@\\n'`.

DISKLORE's start-up waits for the start of the next second, so each run is started just
after a whole second and timed from the next one to its end. The media are made once
and kept in the cache directory, so a second run starts at once.

    bench/bench_indexing.py [--bin build/disklore] [--cache DIR] [--runs 5]
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
IMAGES = 200
BATCH = 50  # 50 disks of 42 entries fit the default table of 3000 files
DIR_SUBDIRS, DIR_FILES_EACH = 160, 100
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", TZ="UTC")


def sbin(name):
    return shutil.which(name) or "/usr/sbin/" + name


def make_images(folder):
    done = os.path.join(folder, ".complete")
    if os.path.exists(done):
        return
    os.makedirs(folder, exist_ok=True)
    src = tempfile.mkdtemp()
    try:
        # 40 small files: 30 in the root, 10 in a subdirectory, of 100 bytes to 12 KB.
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


def time_runs(runs, fn):
    times = []
    for _ in range(runs + 1):  # the first run warms the caches and is not counted
        start = time.perf_counter()
        inner = fn()
        times.append(inner if inner is not None else time.perf_counter() - start)
    return times[1:]


def disklore(binary, keys, env_extra, cwd):
    """A run of the program fed keys; returns the seconds from the menu to the end."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("QEL", "DISKLORE_"))}
    env.update({"QELICNF": "BENCH.CNF", "TERM": "xterm"})
    env.update(env_extra)

    def run():
        # Start just after a whole second of the wall clock: the program's start-up
        # then waits until the next one, and the run is timed from there.
        now = time.time()
        time.sleep(math.floor(now) + 1.05 - now)
        begun = math.floor(time.time()) + 1
        r = subprocess.run([binary], input=keys, env=env, cwd=cwd, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
        ended = time.time()
        run.out = r.stdout
        if b"Enter option" not in run.out:
            sys.exit("disklore never showed its menu:\n" + run.out[-2000:].decode("latin-1"))
        return ended - begun
    run.out = b""
    return run


def batches(runs_of):
    """Adds up the times of several program runs into one figure."""
    def run():
        return sum(r() for r in runs_of)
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


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--bin", default=os.path.join(ROOT, "build", "disklore"))
    p.add_argument("--cache", default=os.path.join(tempfile.gettempdir(),
                                                   "disklore-bench-cache"))
    p.add_argument("--runs", type=int, default=5)
    args = p.parse_args()
    binary = os.path.abspath(args.bin)
    if not os.path.exists(binary):
        sys.exit(f"{binary}: not built")
    images = os.path.join(args.cache, "floppies")
    make_images(images)
    make_tree(os.path.join(args.cache, "dir"))
    tree = os.path.join(args.cache, "dir", "tree")
    work = tempfile.mkdtemp()
    try:
        # 1. the changer: A, a space bar per disk, one more meets the empty drive: N.
        names = sorted(f for f in os.listdir(images) if f.endswith(".img"))
        runs_of = []
        for first in range(0, IMAGES, BATCH):
            batch = [os.path.join(images, f) for f in names[first:first + BATCH]]
            keys = b"A" + b" " * (len(batch) + 1) + b"N"
            runs_of.append(disklore(binary, keys, {"DISKLORE_DRIVE_A": ":".join(batch)},
                                    work))
        t_ours = time_runs(args.runs, batches(runs_of))
        if b"BENCH199" not in runs_of[-1].out or b"Reached limit" in runs_of[-1].out:
            sys.exit("disklore did not catalogue the last disk:\n" +
                     runs_of[-1].out[-2000:].decode("latin-1"))
        t_mdir = time_runs(args.runs, shell(
            f"for f in '{images}'/*.img; do mdir -/ -a -i \"$f\" ::/; done"))
        report(f"{IMAGES} floppy images of 40 files (30 in the root, 10 in SUB)", t_ours,
               t_mdir, f"disklore: A through the changer, {IMAGES // BATCH} runs",
               "mdir -/ -a per image")

        # 2. the directory drive, listed whole with ^D. I: D for both indexing drives,
        # a key for the main menu; ^D, Enter; a space bar for every --More-- pause.
        files = DIR_SUBDIRS * DIR_FILES_EACH
        pauses = (files + DIR_SUBDIRS * 2) // 23 + 20
        keys = b"IDD " + b"\x04\r" + b" " * pauses
        listing = disklore(binary, keys, {"DISKLORE_DRIVE_D": tree}, work)
        t_list = time_runs(args.runs, listing)
        if b"F00099.TXT" not in listing.out:
            sys.exit("the ^D listing did not show the files")
        t_find = time_runs(args.runs, shell(f"find '{tree}' -printf '%p %s %T@\\n'"))
        report(f"directory of {files} files in {DIR_SUBDIRS} subdirectories", t_list, t_find,
               "disklore: ^D listing of the whole drive", "find -printf '%p %s %T@'")

        # ... and catalogued with A, which stops at the default limit of 3000 files. The
        # directory has no label: E and a name; a key for each limit message.
        keys = b"IDD " + b"A E" + b"TREE\r" + b" " * 4
        adding = disklore(binary, keys, {"DISKLORE_DRIVE_D": tree}, work)
        t_add = time_runs(args.runs, adding)
        if b"Reached limit of 3000 files" not in adding.out:
            sys.exit("A did not reach the file limit:\n" + adding.out[-2000:].decode("latin-1"))
        report("the same directory catalogued with A up to the limit of 3000 files "
               "(the rest of the walk meets the full table)", t_add, t_find,
               "disklore: A (stops at the file limit)", "find -printf over all 16000")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
