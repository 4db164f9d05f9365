"""Small FAT floppy images for the disk tests, made with mkfs.fat and mtools."""
import os
import shutil
import subprocess
import time

ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", TZ="UTC")


def tools_missing():
    return [t for t in ("mkfs.fat", "mcopy", "mmd", "mlabel", "fsck.fat")
            if shutil.which(t) is None and not os.path.exists("/usr/sbin/" + t)]


def tool(name):
    return shutil.which(name) or "/usr/sbin/" + name


def make_image(path, label=None, files=(), dirs=(), serial="1234ABCD"):
    """A 1.44 MB FAT12 image; files maps a DOS path (UTIL/LIST.COM) to its text."""
    path = str(path)
    if os.path.exists(path):
        os.remove(path)
    cmd = [tool("mkfs.fat"), "-C", "--invariant", "-F", "12", "-i", serial]
    if label:
        cmd += ["-n", label]
    subprocess.run(cmd + [path, "1440"], check=True, env=ENV, capture_output=True)
    for d in dirs:
        subprocess.run(["mmd", "-i", path, "::/" + d], check=True, env=ENV)
    src = path + ".src"
    os.makedirs(src, exist_ok=True)
    for name, text in dict(files).items():
        host = os.path.join(src, os.path.basename(name))
        with open(host, "w") as f:
            f.write(text)
        target = "::/" + os.path.dirname(name) + "/" if "/" in name else "::/"
        subprocess.run(["mcopy", "-m", "-D", "o", "-i", path, host, target], check=True,
                       env=ENV)
    shutil.rmtree(src)
    return path


def label_of(path):
    """The label as mlabel reads it back, or None."""
    out = subprocess.run(["mlabel", "-s", "-i", str(path), "::"], env=ENV,
                         capture_output=True, text=True, check=True).stdout
    if "has no label" in out:
        return None
    return out.split(" is ", 1)[1].rstrip("\n").rstrip()


def fsck_clean(path):
    r = subprocess.run([tool("fsck.fat"), "-n", str(path)], capture_output=True, text=True)
    return r.returncode == 0, r.stdout + r.stderr


# -- session helpers shared by the disk tests ------------------------------------------
ADD_PROMPT = "Hit SPACE bar to read next disk from drive A, any other key if done: "


def add_disks(t, count, finish=False):
    """A, then the space bar for each of count disks; finish ends A with another key."""
    t.send("a")
    for _ in range(count):
        t.wait_for(ADD_PROMPT)
        t.settle()
        t.send(" ")
        t.wait_for("Volume name: ")
    t.wait_for(ADD_PROMPT)
    t.settle()
    if finish:
        end_adding(t)


def end_adding(t):
    """Another key than the space bar at the prompt of A: back to the menu."""
    t.send("x")
    t.wait_for("Enter option", row=11)
    t.settle()


def add_directory_drive(t, count=0, shown=("Volume name: ",)):
    """A with count disks, then a directory drive, then back to the menu. The directory
    is read once all texts of shown are on the screen; one without a label of its own is
    given the name HOSTDIR when the program asks."""
    add_disks(t, count)
    t.send(" ")
    end = time.time() + 10
    while not all(text in t.text() for text in shown):
        t.pump()
        if "Enter option L,E,D,ENTER: " in t.text():
            t.send("e")
            t.wait_for("Enter name for this disk: ")
            t.send("hostdir\r")
            t.wait_for("Volume name: HOSTDIR")
            break
        assert time.time() < end, t.text()
    t.wait_for(ADD_PROMPT)
    t.settle()
    end_adding(t)


def statistics(t):
    """The counts D shows, by name (files, subdirectories, disks)."""
    t.send("d")
    t.wait_for("bytes of (contiguous) core remaining.")
    t.settle()
    rows = {}
    for line in t.text().splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0].isdigit() and parts[1] in ("files", "subdirectories",
                                                                   "disks"):
            rows[parts[1]] = int(parts[0])
    return rows


def comment_on(t, spec, shown=None, row=2):
    """C on the files matching spec, up to the form with the first of them: shown (by
    default the name spec begins with) on the given row (None: anywhere)."""
    t.send("c")
    t.wait_for("Enter list of desired options")
    t.send("1\r")
    for answer in (spec, ""):
        t.wait_for("Filespec: ")
        t.settle()
        t.send(answer + "\r")
    t.wait_for("Enter list of options separated by commas")
    t.send("\r")
    t.wait_for("Add comments menu", row=0)
    t.wait_for(shown or spec.split(".")[0], row=row)
    t.settle()
