"""W on the real program where the catalogue's file is not plain: a name that is a
symbolic link, and temporary names that earlier saves, killed while writing, left."""
import os
import stat
import struct
import time

import pytest

# A catalogue of one disk as an older release wrote it: a save of it differs only in
# the version text, 3.38.
RECORDS = (b"WORK       " + struct.pack("<IIHHHB", 362496, 1024, 0, 0, 0x1063, ord("N"))
           + b"\0\0Root\n" + struct.pack("<9s4sHHIHH", b"", b"ID", 0, 0, 0, 0, 0) + b"  ")
OLD = b"DISKLORE\n3.3\n" + struct.pack("<3H", 1, 1, 1) + RECORDS
NEW = b"DISKLORE\n3.38\n" + struct.pack("<3H", 1, 1, 1) + RECORDS
TEMPS = ["CAT.$$$"] + ["CAT.$%02d" % i for i in range(100)]


def save(t, answers=""):
    """W with the default name; what the program writes from then on."""
    start = len(t.log)
    t.send("w")
    t.wait_for("Name of output file (default ")
    t.send("\r" + answers)
    return lambda: t.log[start:]


def wait_written(t, written, text, timeout=10):
    end = time.time() + timeout
    while text.encode() not in written():
        t.pump()
        assert time.time() < end, f"{text!r} never written: {written()!r}"


def quit_program(t):
    t.wait_for("Enter option")
    t.settle()
    t.send("q")
    t.wait_for("Return to DOS (Y/N)? ")
    t.send("y")
    assert t.wait_exit() == 0


def test_save_through_a_link_replaces_its_target(menu, tmp_path):
    real = tmp_path / "real"
    real.mkdir()
    (real / "CATALOG.DIR").write_bytes(OLD)
    os.chmod(real / "CATALOG.DIR", 0o600)
    os.symlink("real/CATALOG.DIR", tmp_path / "CAT.DIR")
    t = menu("*", "CAT.DIR", with_config=True)
    written = save(t)
    wait_written(t, written, "Ready")
    # The .BAK is made beside the target, and named where it is.
    assert b"Old file renamed " in written() and b"\\real\\CATALOG.BAK" in written(), written()
    quit_program(t)

    assert os.readlink(tmp_path / "CAT.DIR") == "real/CATALOG.DIR"
    assert (real / "CATALOG.DIR").read_bytes() == NEW
    assert stat.S_IMODE(os.stat(real / "CATALOG.DIR").st_mode) == 0o600
    assert (real / "CATALOG.BAK").read_bytes() == OLD
    assert sorted(os.listdir(real)) == ["CATALOG.BAK", "CATALOG.DIR"]
    assert "CAT.BAK" not in os.listdir(tmp_path)


@pytest.mark.parametrize("left_by", ["killed saves", "the user"])
def test_save_with_every_temporary_name_taken(menu, tmp_path, left_by):
    (tmp_path / "CAT.DIR").write_bytes(OLD)
    for name in TEMPS:
        path = tmp_path / name
        if left_by == "killed saves":
            # What a save killed while writing leaves: a start, writable by its owner only.
            path.write_bytes(OLD[:9])
            os.chmod(path, 0o200)
        else:
            path.write_bytes(b"notes " + name.encode())
    t = menu("*", "CAT.DIR", with_config=True)
    written = save(t)
    if left_by == "killed saves":
        wait_written(t, written, "Ready")
        quit_program(t)
        assert (tmp_path / "CAT.DIR").read_bytes() == NEW
        assert not [n for n in TEMPS if (tmp_path / n).exists()]
    else:
        wait_written(t, written,
                     "Unable to open file CAT.$$$ for output (all temporary names are taken)")
        wait_written(t, written, "hit any key")
        t.send(" ")
        quit_program(t)
        assert (tmp_path / "CAT.DIR").read_bytes() == OLD
        for name in TEMPS:
            assert (tmp_path / name).read_bytes() == b"notes " + name.encode()
