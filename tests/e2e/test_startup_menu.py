"""Start-up, the command line and the main menu, as a user sees them."""
import os
import signal
import subprocess

import pytest

from term import ctrl, binary

MENU_ROW0 = "Options: A - Add disks (^A add dummy entries) O - change cOnfiguration info"


def test_banner_and_instructions_question(run):
    t = run()
    t.wait_for("Do you want instructions (Y/N)? Y")
    assert "DISKLORE disk indexing program, version 3.38, September 7, 1988" in t.text()
    assert "Standard version for most MS/PC-DOS machines" in t.text()
    t.send("y")
    t.wait_for("Hit any key to continue...")
    assert "replaced" in t.text()
    t.send(" ")
    t.wait_for("Enter option", row=11)
    assert t.row(0).startswith(MENU_ROW0)


def test_instructions_declined_goes_to_menu(run):
    t = run()
    t.wait_for("Do you want instructions (Y/N)? ")
    t.send("n")
    t.wait_for("Enter option", row=11)
    assert "skimpy" not in t.log.decode(errors="replace")


def test_qelicnf_skips_the_question(menu):
    t = menu()
    assert b"instructions" not in t.log


def test_early_date_refused_ends_with_status_zero(run):
    t = run(env={"QELICNF": "X"}, faketime="1987-06-01 10:00:00")
    t.wait_for("Do you want to continue (Y/N)? ")
    assert "You have not initialized the date properly." in t.text()
    assert b"\x07Do you want to continue" in t.log
    t.send("n")
    assert t.wait_exit() == 0


def test_early_date_accepted_goes_on(run):
    t = run(env={"QELICNF": "X"}, faketime="1987-06-01 10:00:00")
    t.wait_for("Do you want to continue (Y/N)? N")
    t.send("x")
    t.wait_for("Y or N answer required: ")
    t.send("y")
    t.wait_for("Enter option", row=11)


def test_early_date_enter_takes_the_default_no(run):
    t = run(env={"QELICNF": "X"}, faketime="1987-12-31 23:59:00")
    t.wait_for("Do you want to continue (Y/N)? N")
    t.key("Enter")
    assert t.wait_exit() == 0


def test_good_date_asks_nothing(menu):
    t = menu(faketime="1990-01-02 03:04:05")
    assert b"initialized" not in t.log


@pytest.mark.parametrize("args,messages", [
    (["/X"], ["Bad command line parameter /X ignored"]),
    (["/n", "/Q"], ["Bad command line parameter /Q ignored"]),
    (["A.CNF", "B.DIR", "C.XXX", "/N"],
     ["Extra command line parameter(s) starting with C.XXX ignored"]),
])
def test_command_line_messages(menu, args, messages):
    t = menu(*args)
    for m in messages:
        assert m.encode() in t.log
    assert b"/n ignored" not in t.log
    if "C.XXX" in args:
        assert b"/N ignored" not in t.log


def test_command_line_messages_are_the_bare_texts(menu):
    # the messages carry no line end of their own: two of them run on one after another
    t = menu("/X", "/Y")
    assert (b"Bad command line parameter /X ignoredBad command line parameter /Y ignored"
            in t.log)
    t = menu("A.CNF", "B.DIR", "C.XXX")
    # the one line end is the pause's own
    assert b"starting with C.XXX ignored\r\nHit any key to continue..." in t.log


def test_command_line_messages_stay_until_a_key_and_again_at_the_end(run):
    # the configuration dialog and the menu clear the screen right after these
    t = run("/X", "A.CNF", "B.DIR", "C.XXX", env={"QELICNF": "X"}, auto=False)
    t.wait_for("Hit any key to continue...")
    shown = "".join(t.row(r) for r in range(25))  # the two run on across the rows
    assert "Bad command line parameter /X ignored" in shown
    assert "Extra command line parameter(s) starting with C.XXX ignored" in shown
    t.settle()
    assert "Hit any key to continue..." in t.text()  # nothing goes on without the key
    t.auto = True
    t.send(" ")
    t.wait_for("Enter option", row=11)
    t.send(ctrl("q"))
    assert t.wait_exit() == 0
    after = t.log[t.log.rindex(b"\x1b[?1049l"):]
    assert b"disklore: Bad command line parameter /X ignored\r\n" in after
    assert b"disklore: Extra command line parameter(s) starting with C.XXX ignored\r\n" in after


def test_small_window_note_stays_until_a_key_and_again_at_the_end(tmp_path):
    from conftest import StartTerm, config_bytes, core_limits
    env = {"QELICNF": "DISKLORE.CNF"}
    (tmp_path / "DISKLORE.CNF").write_bytes(config_bytes(limits=core_limits(env)))
    t = StartTerm([binary("DISKLORE_BIN", "disklore")], env=env,
                  cwd=str(tmp_path), rows=20, cols=70, auto=False)
    try:
        t.wait_for("Hit any key to continue...")
        assert "The terminal is 70 x 20, smaller than 80 x 25; going on." in t.text()
        t.send(" ")
        t.wait_for("Name of input file")
        t.send("\x1b")
        t.wait_log("Enter option")
        t.send(ctrl("q"))
        assert t.wait_exit() == 0
        after = t.log[t.log.rindex(b"\x1b[?1049l"):]
        assert b"disklore: The terminal is 70 x 20, smaller than 80 x 25; going on." in after
    finally:
        t.close()


def test_no_pause_without_a_message(menu):
    t = menu("/N")
    assert b"Hit any key to continue" not in t.log


def test_menu_letters_are_highlighted(menu):
    t = menu()
    row0 = t.row(0)
    a = row0.index("Add") 
    assert t.cell(0, a).bold and not t.cell(0, a + 1).bold
    o = row0.index("cOnfig") + 1
    assert t.cell(0, o).bold
    assert t.row(7).startswith("         I - Indexing drives (now A, A)")
    l_row = t.row(8)
    assert l_row.startswith("         L - Label a disk on drive A")
    assert t.cell(8, len("         L - Label a disk on drive ")).bold
    assert t.row(10).strip() == ""
    assert t.row(11).startswith("Enter option A,B,C,D,E,F,G,I,L,N,O,P,Q,R,S,U,V,W,X: ")
    assert t.cursor == (52, 11)


def test_statistics_twice(menu):
    t = menu()
    t.send("d")
    t.wait_for("bytes of (contiguous) core remaining.")
    assert t.row(13) == f"{0:10d}  files          (3000 max)".ljust(80)
    assert t.row(14).startswith(f"{1:10d}  subdirectories (600 max)")
    assert t.row(15).startswith(f"{0:10d}  disks          (300 max)")
    t.send("D")
    t.settle()
    assert t.text().count("files          (3000 max)") == 1


def test_expert_mode(menu):
    t = menu()
    t.send("x")
    t.wait_for("Enter option", row=0)
    t.settle()
    assert "Options" not in t.text()
    assert t.cursor == (52, 0)
    t.send("d")
    t.wait_for("files          (3000 max)")
    assert t.row(1).strip() == "" and "files" in t.row(2)
    t.send("X")
    t.wait_for("Options:", row=0)
    t.wait_for("Enter option", row=11)


@pytest.mark.parametrize("key,message", [
    ("W", "No files in database"),
    ("N", "No disks in database"),
    (ctrl("N"), "No disks in database"),
    ("R", "No disks in database"),
    ("V", "No disks in database"),
    ("F", "No files in database"),
    (ctrl("U"), "No files in database"),
    ("B", "No files in database"),
])
def test_preconditions(menu, key, message):
    t = menu()
    t.send(key)
    t.wait_for(message)
    assert b"\x07" in t.log
    assert "hit any key" not in t.text()
    t.send("D")  # no wait: the next key is a command
    t.wait_for("files          (3000 max)")


@pytest.mark.parametrize("keys", ["z", "\x1bOP", ctrl("C")])
def test_unknown_keys_get_what(menu, keys):
    t = menu()
    t.send(keys)
    t.wait_for("What? - hit any key")
    t.send(" ")
    t.settle()
    t.send("d")
    t.wait_for("files          (3000 max)")


def test_quit_without_changes_defaults_to_yes(menu):
    t = menu()
    t.send("q")
    t.wait_for("Return to DOS (Y/N)? Y")
    t.key("Enter")
    assert t.wait_exit() == 0


def test_quit_answer_no_keeps_running(menu):
    t = menu()
    t.send("Q")
    t.wait_for("Return to DOS (Y/N)? ")
    t.send("n")
    t.settle()
    assert t.child.isalive()
    t.send("d")
    t.wait_for("files          (3000 max)")


def test_quick_quit_asks_nothing(menu):
    t = menu()
    t.send(ctrl("Q"))
    assert t.wait_exit() == 0
    assert b"Return to DOS" not in t.log
    # the alternate screen was left on the way out
    assert t.log.rstrip().endswith(b"\x1b[?1049l") or b"\x1b[?1049l" in t.log[-200:]


def test_low_core_warning_on_bottom_row(menu):
    # the small default tables take about 57 KB of a 60 KB budget
    t = menu(env={"DISKLORE_CORE": "60000"})
    t.wait_for("Warning, only", row=24)
    assert "bytes of core left" in t.row(24)
    assert t.cursor == (52, 11)
    t.send("D")
    t.wait_for("(1000 max)")
    t.wait_for("Warning, only", row=24)


def test_no_core_for_tables_asks_and_esc_ends(run):
    t = run(env={"QELICNF": "X", "DISKLORE_CORE": "40000"})
    t.wait_for("Not enough memory.  Try again with smaller limits, ")
    t.wait_for("ESC to abort (back to DOS), any other key to continue: ")
    t.key("Esc")
    assert t.wait_exit() == 1


def test_sigint_only_sets_break(menu):
    t = menu()
    t.child.kill(signal.SIGINT)
    t.send("d")
    t.wait_for("files          (3000 max)")
    assert t.child.isalive()


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGSEGV])
def test_fatal_signal_restores_terminal(menu, sig):
    t = menu()
    t.child.kill(sig)
    status = t.wait_exit()
    # a sanitizer build reports the crash itself and exits with 1
    assert status == -sig or (sig == signal.SIGSEGV and status == 1)
    assert b"\x1b[?1049l" in t.log


def run_piped(keys, env_extra=None, tmp=None):
    from conftest import config_bytes
    (tmp / "DISKLORE.CNF").write_bytes(config_bytes())
    env = {k: v for k, v in os.environ.items() if not k.startswith("QEL")}
    env.update({"QELICNF": "DISKLORE.CNF", "TERM": "xterm"})
    env.update(env_extra or {})
    return subprocess.run([binary("DISKLORE_BIN", "disklore")], input=keys, env=env,
                          capture_output=True, timeout=30, cwd=tmp)


def test_piped_input_runs_and_ends_cleanly(tmp_path):
    # Enter takes the default database name, which is not there: a key goes on
    r = run_piped(b"\r D", tmp=tmp_path)
    assert r.returncode == 0
    assert b"input ended" in r.stderr
    assert b"files          (3000 max)" in r.stdout


def test_piped_quit(tmp_path):
    r = run_piped(b"\r Q\n", tmp=tmp_path)
    assert r.returncode == 0
    assert b"input ended" not in r.stderr
