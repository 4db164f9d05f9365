"""Archives of every DOS kind on every medium, through the real program: a FAT floppy,
a host directory and a CD image holding ARC, ZIP, LZH, ARJ and ZOO archives and a
self-extracting ZIP, catalogued with A and ARC extraction on; D's counts, F and P finding
the members with their archive's name, U a member duplicated between a ZIP and an ARJ,
and every member kept through W and G."""
import os
import shutil
import subprocess

import pytest

from conftest import ROOT, back_to_menu, config_bytes, crlf_lines
from disks import ENV, add_disks, end_adding, statistics, tool, tools_missing

PEERS = ("zip", "arj", "arc", "genisoimage")
pytestmark = pytest.mark.skipif(bool(tools_missing()) or any(shutil.which(p) is None
                                                            for p in PEERS),
                                reason="mtools/dosfstools/zip/arj/arc/genisoimage missing")

# snow raw expert bak ARC pf colour truncate one_line pause dup, then the nine print flags
FLAGS = "NNNYYYNNYNY" + "Y" * 9
STAMP = "199103040506.08"  # touch -t: 4 Mar 1991 05:06:08
FIXTURES = os.path.join(ROOT, "tests", "fixtures")

# Each archive's members: (stored name, text). SHARED.DAT is in both the ZIP and the ARJ.
MEMBERS = {
    "DOCS.ZIP": [("NOTES.TXT", "zip notes\r\n"), ("inner/deep/INNER.TXT", "in a folder\r\n"),
                 ("a long member name.txt", "long\r\n"), ("SHARED.DAT", "shared bytes\r\n")],
    "TOOLS.ARJ": [("TOOL.TXT", "arj tool\r\n"), ("SHARED.DAT", "shared bytes\r\n")],
    "OLD.LZH": [("LZH.TXT", "lzh member\r\n")],
    "BOX.ZOO": [("ZOO.TXT", "zoo member\r\n"), ("GONE.TXT", "deleted\r\n")],
    "PACK.ARC": [("ARC.TXT", "arc member\r\n")],
    "SETUP.EXE": [("SFX.TXT", "self-extracting\r\n")],
}
# What the catalogue shows of them: (8.3 name, archive).
SHOWN = [("NOTES.TXT", "DOCS.ZIP"), ("INNER.TXT", "DOCS.ZIP"), ("ALONGM~1.TXT", "DOCS.ZIP"),
         ("SHARED.DAT", "DOCS.ZIP"), ("TOOL.TXT", "TOOLS.ARJ"), ("SHARED.DAT", "TOOLS.ARJ"),
         ("LZH.TXT", "OLD.LZH"), ("ZOO.TXT", "BOX.ZOO"), ("ARC.TXT", "PACK.ARC"),
         ("SFX.TXT", "SETUP.EXE")]
TXT = sorted(n for n, _ in SHOWN if n.endswith(".TXT"))


def run(cmd, cwd, **kwargs):
    subprocess.run(cmd, cwd=cwd, check=True, capture_output=True, env=ENV, timeout=60,
                   stdin=subprocess.DEVNULL, **kwargs)


def sources(work, members):
    for name, text in members:
        path = work / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        run(["touch", "-t", STAMP, str(path)], work)
    return [name for name, _ in members]


def make_archives(out):
    """The archives of MEMBERS in out, made by their own programs where Debian has one
    and by the fixture scripts for LZH and ZOO."""
    out.mkdir(parents=True, exist_ok=True)
    for archive, members in MEMBERS.items():
        work = out.parent / ("src_" + archive)
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir()
        names = sources(work, members)
        target = out / archive
        if archive.endswith(".ZIP"):
            run(["zip", "-q", "-X", str(target)] + names, work)
        elif archive.endswith(".ARJ"):
            run(["arj", "a", "-y", str(target)] + names, work)
        elif archive.endswith(".ARC"):
            run(["arc", "a", str(target)] + names, work)
        elif archive.endswith(".EXE"):
            run(["zip", "-q", "-X", str(work / "SFX.ZIP")] + names, work)
            stub = b"MZ" + bytes(62) + b"a small program in front" * 20
            target.write_bytes(stub + (work / "SFX.ZIP").read_bytes())
            run(["zip", "-q", "-A", str(target)], work)
        elif archive.endswith(".LZH"):
            args = ["%s=%s@1991-03-04T05:06:08" % (n, t) for n, t in members]
            run(["/usr/bin/python3", os.path.join(FIXTURES, "make_lzh.py"), str(target),
                 "--level", "1"] + args, work)
        elif archive.endswith(".ZOO"):
            args = ["%s=%s@1991-03-04T05:06:08" % (n, t) for n, t in members]
            run(["/usr/bin/python3", os.path.join(FIXTURES, "make_zoo.py"), str(target),
                 "--deleted", "GONE.TXT"] + args, work)
        run(["touch", "-t", STAMP, str(target)], out)
        shutil.rmtree(work)
    # An ordinary program beside them gains nothing.
    (out / "PLAIN.EXE").write_bytes(b"MZ" + bytes(200))
    run(["touch", "-t", STAMP, str(out / "PLAIN.EXE")], out)


@pytest.fixture(scope="module")
def media(tmp_path_factory):
    base = tmp_path_factory.mktemp("archives")
    host = base / "HOSTDIR"
    make_archives(host)
    floppy = base / "floppy.img"
    run([tool("mkfs.fat"), "-C", "--invariant", "-F", "12", "-n", "ARCHIVES", "-i",
         "1234ABCD", str(floppy), "1440"], base)
    run(["mcopy", "-m", "-D", "o", "-i", str(floppy)] + sorted(str(p) for p in host.iterdir())
        + ["::/"], base)
    cd_src = base / "cd"
    cd_src.mkdir()
    shutil.copy2(host / "DOCS.ZIP", cd_src / "DOCS.ZIP")
    cd = base / "cd.iso"
    run(["genisoimage", "-quiet", "-V", "SHARE_CD", "-o", str(cd), str(cd_src)], base)
    return base, floppy, host, cd


def catalogue_all(run_term, tmp_path, media):
    base, floppy, host, cd = media
    (tmp_path / "DISKLORE.CNF").write_bytes(config_bytes(flags=FLAGS))
    env = {"QELICNF": "DISKLORE.CNF", "DISKLORE_DRIVE_A": "%s:%s:%s" % (floppy, host, cd),
           "NO_FAKE_STAT": "1"}
    t = run_term(env=env)
    t.wait_for("Enter option", row=11)
    t.settle()
    add_disks(t, 1)
    t.send(" ")
    t.wait_for("Enter option L,E,D,ENTER: ")
    t.send("e")
    t.wait_for("Enter name for this disk: ")
    t.send("hostdir\r")
    t.wait_for("Volume name: HOSTDIR")
    t.wait_for("Hit SPACE bar to read next disk")
    t.settle()
    t.send(" ")
    t.wait_for("Volume name: SHARE_CD")
    t.wait_for("Hit SPACE bar to read next disk")
    t.settle()
    end_adding(t)
    return t, env


def print_members(t, spec="*.*", sort="9,10,1,2"):
    t.send("p")
    t.wait_for("Enter list of desired options")
    t.send("1\r")
    for answer in (spec, ""):
        t.wait_for("Filespec: ")
        t.send(answer + "\r")
    t.wait_for("Enter list of options separated by commas")
    t.send(sort + "\r")
    t.wait_for("Output to Printer, Screen, Disk or Export (P/S/D/E)? ")
    t.send("d")
    t.wait_for("Enter disk file name: ")
    t.send("REPORT.TXT\r")
    t.wait_for("Do you want headers in disk file? (Y/N) ")
    t.send("n")
    t.wait_for("How many blank lines do you want when first sort key changes? : ")
    t.send("\r")
    back_to_menu(t)


def members_in(report):
    """(NAME.EXT, archive) of each member line of a report file."""
    out = []
    for line in crlf_lines(report.read_bytes()):
        if "[" in line and line.rstrip().endswith("]"):
            name, ext = line[:9].strip(), line[9:12].strip()
            out.append((name + "." + ext if ext else name, line[line.rindex("[") + 1:-1]))
    return out


def test_every_kind_on_every_medium(run, tmp_path, media):
    t, env = catalogue_all(lambda env: run(env=env), tmp_path, media)
    # The floppy and the directory: the archives and PLAIN.EXE with the members (the
    # deleted ZOO member and the ordinary program add nothing); the CD: DOCS.ZIP and its
    # four; and each disk's ID entry.
    archives = len(MEMBERS) + 1
    counts = statistics(t)
    assert counts["disks"] == 3, counts
    assert counts["files"] == 2 * (archives + len(SHOWN)) + (1 + 4) + 3, counts

    print_members(t)
    got = members_in(tmp_path / "REPORT.TXT")
    want = sorted(SHOWN * 2 + [(n, a) for n, a in SHOWN if a == "DOCS.ZIP"])
    assert sorted(got) == want


def test_find_txt_members_and_duplicates_across_kinds(run, tmp_path, media):
    t, env = catalogue_all(lambda env: run(env=env), tmp_path, media)
    t.send("f")
    t.wait_for("Enter list of desired options")
    t.send("1\r")
    for answer in ("*.TXT", ""):
        t.wait_for("Filespec: ")
        t.send(answer + "\r")
    for name in ("ZOO", "LZH", "TOOL", "NOTES", "SFX"):
        t.wait_for(name)
    t.settle()
    for archive in ("[BOX.ZOO]", "[OLD.LZH]", "[TOOLS.ARJ]", "[DOCS.ZIP]"):
        assert archive in t.text(), t.text()
    while "Hit any key" not in t.text() and "--More--" in t.text():
        t.send(" ")
        t.settle()
    t.send(" ")
    back_to_menu(t)

    t.send("u")
    t.wait_for("Enter list of desired options")
    t.send("1\r")
    for answer in ("SHARED.DAT", ""):
        t.wait_for("Filespec: ")
        t.send(answer + "\r")
    t.wait_for("Require matching date and time before files are considered duplicates: Y")
    t.send("y")
    t.wait_for("Output to Printer, Screen, Disk or Export (P/S/D/E)? ")
    t.send("d")
    t.wait_for("Enter disk file name: ")
    t.send("DUPES.TXT\r")
    t.wait_for("Do you want headers in disk file? (Y/N) ")
    t.send("n")
    back_to_menu(t)
    lines = [l for l in crlf_lines((tmp_path / "DUPES.TXT").read_bytes()) if "SHARED" in l]
    assert any("[DOCS.ZIP]" in l for l in lines) and any("[TOOLS.ARJ]" in l for l in lines), lines


def test_write_and_get_keep_every_member(run, tmp_path, media):
    t, env = catalogue_all(lambda env: run(env=env), tmp_path, media)
    print_members(t)
    before = (tmp_path / "REPORT.TXT").read_bytes()
    t.send("w")
    t.wait_for("Name of output file (default ")
    t.send("CAT.DIR\r")
    back_to_menu(t)
    t.send("g")
    t.wait_for("Name of input file (default ")
    t.send("CAT.DIR\r")
    back_to_menu(t)
    (tmp_path / "REPORT.TXT").unlink()
    print_members(t)
    assert (tmp_path / "REPORT.TXT").read_bytes() == before
