"""The table limits beyond the classic bound of 16379, as a user meets them: the dialog's
clamp at the old and new ceilings, the limits listing, the core that follows the
limits, the two forms of the configuration file, and a catalogue larger than the limits
of an old configuration file."""
import re
import struct

from conftest import config_bytes
from test_config import CHANGES, ENV, at_cursor, change, start_dialog, statistics, to_menu
from test_config import wide_config_bytes

# The listing at the highest limits: seven digits of files move all three one column.
HIGHEST = ("  Limit of 4000000 files", "           1000000 subdirectories",
           "            100000 disks")
# Typed answers for files, subdirectories and disks; the three rows of the listing then;
# whether "Limited to 4000000" follows the files question.
CEILINGS = [
    (("4000001", "1000001", "100001"), HIGHEST, True),
    (("16380", "0", "16380"),
     ("  Limit of  16380 files", "                1 subdirectories",
      "            16380 disks"), False),
    (("-1", "-1", "-1"), HIGHEST, True),  # a negative answer is beyond every ceiling
    (("4000000", "1000000", "100000"), HIGHEST, False),
    # The answer line takes nine digits; the rest of the typing is not taken.
    (("99999999999", "999999999", "999999999"), HIGHEST, True),
    (("999999", "999999", "99999"),
     ("  Limit of 999999 files", "           999999 subdirectories",
      "            99999 disks"), False),
    (("16379", "16379", "16379"),
     ("  Limit of  16379 files", "            16379 subdirectories",
      "            16379 disks"), False),
]


def core_remaining(stats):
    return int(re.search(r"(\d+)  bytes of \(contiguous\) core remaining", stats).group(1))


def test_dialog_at_the_old_and_new_ceilings(run, tmp_path):
    t = start_dialog(run)
    limited = 0
    for (files, subdirs, disks), rows, clamped in CEILINGS:
        change(t, files=files + "\r", subdirs=subdirs + "\r", disks=disks + "\r")
        at_cursor(t, CHANGES)
        limited += clamped
        log = t.log.decode(errors="replace")
        assert log.count("Limited to 4000000") == limited, files
        assert "Limited to 16379" not in log
        screen = t.text().splitlines()
        assert screen[2:5] == [row.ljust(80) for row in rows], files
    # The last limits, all at the classic bound, are saved in the classic form.
    to_menu(t, save="y")
    stats = statistics(t)
    assert "(16379 max)" in stats
    assert core_remaining(stats) < 16 << 20  # the budget of the classic tables
    t.send(chr(17))
    t.wait_exit()
    assert (tmp_path / "DISKLORE.CNF").read_bytes() == config_bytes(
        limits=(16379, 16379, 16379))


def test_core_follows_the_limits_and_disklore_core_wins(run, tmp_path):
    # Tables of 4,000,000 files with every comment and category filled need more than
    # the 16 MiB of the classic tables; the default budget grows with the limits.
    (tmp_path / "DISKLORE.CNF").write_bytes(
        wide_config_bytes(limits=(4000000, 100000, 1000000)))
    t = run(env=ENV)
    t.wait_for("Enter option", row=11)
    t.settle()
    stats = statistics(t)
    assert "(4000000 max)" in stats and "(1000000 max)" in stats and "(100000 max)" in stats
    assert core_remaining(stats) > 4000000 * 2 * 256
    t.send(chr(17))
    t.wait_exit()

    # DISKLORE_CORE sets the budget whatever the limits: these tables then do not fit.
    t = run(env=dict(ENV, DISKLORE_CORE="20000000"), auto=False)
    t.wait_for("Configuration initialized from file DISKLORE.CNF")
    t.wait_for("ESC to abort (back to DOS), any other key to continue: ")
    assert "Not enough memory.  Try again with smaller limits, " in t.text()


def classic_catalogue(files):
    """A classic database file of one disk BIG with the given number of files in its
    root, the last of them with a comment."""
    out = b"DISKLORE\n3.38\n" + struct.pack("<3H", 1, 1, files)
    out += b"BIG        " + struct.pack("<IIHHHc", 1440 * 1024, 0, files, 0, 0x1021, b"N")
    out += struct.pack("<H", 0) + b"Root\n"
    for i in range(files):
        name = f"F{i:07d}".encode().ljust(9, b"\0")
        out += name + b"TXT\0" + struct.pack("<HHIHH", 0x1021, 0, i, 0, 0)
        out += b"Clast one\n " if i == files - 1 else b"  "
    return out


def test_catalogue_larger_than_an_old_configuration_allows(run, tmp_path):
    # An old configuration file at the classic bound and a catalogue of 20,000 files.
    (tmp_path / "CAT.DIR").write_bytes(classic_catalogue(20000))
    (tmp_path / "DISKLORE.CNF").write_bytes(config_bytes(limits=(16379, 16379, 16379)))
    t = run("DISKLORE.CNF", "CAT.DIR", env=ENV, auto=False)
    t.wait_for("Configuration info must be changed to read this database. - hit any key")
    assert ("Database too large, has 20000 files, 1 subdirectories, 1 disks"
            in t.log.decode(errors="replace"))
    t.send(" ")
    t.wait_for("Enter option", row=11)
    t.settle()
    assert f"{0:10d}  files" in statistics(t)

    # Raised in O and saved, the limits take the wide form; G then reads the catalogue.
    t.send("o")
    change(t, files="30000\r")
    to_menu(t, save="y")
    assert (tmp_path / "DISKLORE.CNF").read_bytes() == wide_config_bytes(
        limits=(30000, 16379, 16379))
    t.send("g")
    t.wait_for("Name of input file (default CAT.DIR), ESC to abort:")
    t.send("\r")
    t.wait_log("Ready")
    t.settle()
    stats = statistics(t)
    assert f"{20000:10d}  files          (30000 max)" in stats
    t.send(chr(17))
    t.wait_exit()

    # The next run reads the wide file and loads the catalogue at once.
    t = run("DISKLORE.CNF", "CAT.DIR", env=ENV, auto=False)
    t.wait_log("Configuration initialized from file DISKLORE.CNF")
    t.wait_log("Ready")
    t.wait_for("Enter option", row=11)
    t.settle()
    assert f"{20000:10d}  files          (30000 max)" in statistics(t)
