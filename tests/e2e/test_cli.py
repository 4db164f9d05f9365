"""The command line as a Linux user meets it: --help and --version of both programs,
answered before the terminal is touched; unknown options; the DOS arguments that still
reach DISKLORE; and the installation with the manual pages and the user's manual."""
import os
import re
import shutil
import subprocess

import pexpect
import pytest

from conftest import config_bytes
from term import ROOT, binary


def disklore_bin():
    return binary("DISKLORE_BIN", "disklore")


def stubgen_bin():
    return os.environ.get("STUBGEN_BIN") or os.path.join(
        os.path.dirname(disklore_bin()), "stubgen")


def program(name):
    return disklore_bin() if name == "disklore" else stubgen_bin()


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(disklore VERSION (\d+\.\d+\.\d+)", f.read()).group(1)


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("QEL", "DISKLORE_"))}
    env.update({"TERM": "xterm", "LANG": "C.UTF-8"})
    env.update(extra)
    return env


def run(name, *args, stdin=b"", cwd=None, **env):
    return subprocess.run([program(name), *args], input=stdin, capture_output=True,
                          env=clean_env(**env), timeout=30, cwd=cwd)


# What each answer must say: the command line, the environment and the manual.
ANSWERS = [
    ("disklore", ["--help"], ["Usage: disklore [CONFIG-FILE|*] [DATABASE-FILE|*] [/N]",
                              "disklore -h | --help | -V | --version", "QELICNF", "QELIDIR", "QELREADY",
                              "DISKLORE_DRIVE_x", "DISKLORE_PRN", "disklore(1)",
                              "DISKLORE.DOC", "share/doc/disklore"]),
    ("disklore", ["--version"], ["disklore (DISKLORE) {version}\n"]),
    ("stubgen", ["--help"], ["Usage: stubgen\n", "ID entries", "stubgen(1)", "DISKLORE.DOC"]),
    ("stubgen", ["--version"], ["stubgen (DISKLORE) {version}\n"]),
    # among DOS arguments, before or after them, the option still answers alone
    ("disklore", ["/N", "X.CNF", "--help"], ["Usage: disklore"]),
    ("disklore", ["--version", "--help", "/X"], ["disklore (DISKLORE) {version}\n"]),
    # the short forms, named in the usage text
    ("disklore", ["-h"], ["Usage: disklore", "disklore -h | --help | -V | --version",
                          "-h, --help", "-V, --version", "QELICNF"]),
    ("disklore", ["-V"], ["disklore (DISKLORE) {version}\n"]),
    ("disklore", ["X.CNF", "-h", "B:X.DIR"], ["Usage: disklore"]),
    ("stubgen", ["-h"], ["Usage: stubgen\n", "stubgen -h | --help | -V | --version",
                         "-h, --help", "-V, --version"]),
    ("stubgen", ["-V"], ["stubgen (DISKLORE) {version}\n"]),
]


@pytest.mark.parametrize("name,args,texts", ANSWERS)
def test_help_and_version_on_standard_output(name, args, texts, tmp_path):
    r = run(name, *args, cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    assert r.stderr == b""
    out = r.stdout.decode("ascii")
    for text in texts:
        assert text.format(version=project_version()) in out
    assert "\x1b" not in out
    assert max(len(line) for line in out.splitlines()) < 80
    if args[0] in ("--version", "-V"):
        assert out.count("\n") == 1
    # nothing of a session: no banner, no files
    assert "version 3.38, September 7" not in out
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("name,arg", [(n, a) for n in ("disklore", "stubgen")
                                      for a in ("--help", "--version", "-h", "-V")])
def test_terminal_untouched(name, arg, tmp_path):
    # In a terminal the programs would take the alternate screen and raw mode: the
    # answer must come with neither, and the terminal's mode must stay as it was.
    script = 'stty -g; "$0" "$1"; echo "status=$?"; stty -g'
    child = pexpect.spawn("/bin/sh", ["-c", script, program(name), arg], env=clean_env(),
                          cwd=str(tmp_path), dimensions=(25, 80), timeout=20)
    child.expect(pexpect.EOF)
    child.close()
    out = child.before.decode("ascii")
    assert "\x1b" not in out  # no alternate screen, colours or cursor moves
    assert "status=0" in out
    # the line ends went through the terminal's own output processing: it was not raw
    assert "\n" not in out.replace("\r\n", "")
    lines = out.split("\r\n")
    assert any(line.startswith("Usage: " + name) for line in lines) if arg in ("--help", "-h") else \
        f"{name} (DISKLORE) {project_version()}" in lines
    modes = [line for line in lines if re.fullmatch(r"[0-9a-f:]{20,}", line)]
    assert len(modes) == 2 and modes[0] == modes[1]


@pytest.mark.parametrize("name,args,bad", [
    ("disklore", ["--frobnicate"], "--frobnicate"),
    ("disklore", ["/N", "X.CNF", "--help=all"], "--help=all"),
    ("disklore", ["--hel"], "--hel"),
    ("stubgen", ["--verbose"], "--verbose"),
])
def test_unknown_option(name, args, bad, tmp_path):
    r = run(name, *args, cwd=tmp_path)
    assert r.returncode == 2
    assert r.stdout == b""
    err = r.stderr.decode()
    assert f"{name}: unknown option {bad}\n" in err
    assert f"Try '{name} --help'" in err
    assert list(tmp_path.iterdir()) == []


def test_help_to_a_full_disk_fails(tmp_path):
    with open("/dev/full", "wb") as full:
        r = subprocess.run([disklore_bin(), "--help"], stdout=full, stderr=subprocess.PIPE,
                           env=clean_env(), timeout=30)
    assert r.returncode == 1
    assert b"disklore: write error" in r.stderr


def screen_text(data):
    """The program's output without its escape sequences."""
    return re.sub(rb"\x1b(\[[0-9;=?]*[A-Za-z]|[^\[])", b"", data).decode("latin-1")


# The DOS command line as before: names, "*", switches in any place, "--" to end the
# options. Keys: a key for each message that waits, then the input ends.
DOS_ARGS = [
    # the second name is loaded at start without asking; B: is mapped to nothing, so
    # the drive-ready check speaks up...
    (["DISKLORE.CNF", "B:X.DIR"], ["Invalid drive mode letter B:"], ["Name of input file"]),
    # ...unless /N (or /n, in any place) turns it off
    (["DISKLORE.CNF", "B:X.DIR", "/N"], ["File B:X.DIR not found"], ["Invalid drive"]),
    (["/n", "DISKLORE.CNF", "B:X.DIR"], ["File B:X.DIR not found"], ["Invalid drive"]),
    # "*" keeps the default configuration name
    (["*", "NONE.DIR"], ["Configuration initialized from file DISKLORE.CNF",
                         "File NONE.DIR not found"], []),
    (["OTHER.CNF"], ["Configuration file OTHER.CNF not found"], []),
    # a DOS switch is no Linux option, and a lone "-" is a name
    (["/X"], ["Bad command line parameter /X ignored"], ["unknown option"]),
    (["-"], ["Configuration file -.CNF not found"], []),
    # after "--" a name may begin with --
    (["--", "--x.cnf"], ["Configuration file --x.cnf not found"], ["unknown option"]),
    (["--", "-h"], ["Configuration file -h.CNF not found"], ["Usage"]),
    # only -h and -V are short options: any other dash begins a name
    (["-H"], ["Configuration file -H.CNF not found"], ["Usage"]),
    (["-v"], ["Configuration file -v.CNF not found"], ["(DISKLORE)"]),
]


@pytest.mark.parametrize("args,shown,absent", DOS_ARGS)
def test_dos_arguments_still_taken(args, shown, absent, tmp_path):
    (tmp_path / "DISKLORE.CNF").write_bytes(config_bytes())
    r = run("disklore", *args, stdin=b"    ", cwd=tmp_path, QELICNF="DISKLORE.CNF")
    text = screen_text(r.stdout) + r.stderr.decode()
    assert "disklore: input ended" in text
    assert r.returncode == 0
    for s in shown:
        assert s in text
    for s in absent:
        assert s not in text


def build_dir():
    build = os.environ.get("DISKLORE_BUILD") or os.path.dirname(disklore_bin())
    if not os.path.exists(os.path.join(build, "cmake_install.cmake")):
        pytest.skip("no CMake build directory to install from")
    return build


def test_install_into_a_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    r = subprocess.run(["cmake", "--install", build_dir(), "--prefix", str(prefix)],
                       capture_output=True, timeout=120)
    assert r.returncode == 0, r.stderr.decode()

    for exe in ("disklore", "stubgen"):
        path = prefix / "bin" / exe
        assert os.access(path, os.X_OK)
        v = subprocess.run([str(path), "--version"], capture_output=True, env=clean_env(),
                           timeout=30)
        assert v.stdout.decode() == f"{exe} (DISKLORE) {project_version()}\n"

    man1 = prefix / "share" / "man" / "man1"
    sections = ["NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS",
                "SEE ALSO"]
    for page, extra in (("disklore", ["COMMANDS", "DRIVES"]), ("stubgen", [])):
        source = (man1 / f"{page}.1").read_text(encoding="ascii")
        # the page names the version it describes
        assert source.startswith(f'.TH {page.upper()} 1 "" "DISKLORE {project_version()}"')
        for section in sections + extra:
            assert f".SH {section}\n" in source
        if shutil.which("groff"):
            g = subprocess.run(["groff", "-man", "-Tascii", "-ww", "-z", str(man1 / f"{page}.1")],
                               capture_output=True, timeout=60)
            assert g.returncode == 0 and g.stderr == b"", g.stderr.decode()
        if shutil.which("man"):
            m = subprocess.run(["man", "-l", str(man1 / f"{page}.1")], capture_output=True,
                               env=clean_env(MANPAGER="cat", PAGER="cat", MANWIDTH="80"),
                               timeout=60)
            assert m.returncode == 0
            assert "EXIT STATUS" in m.stdout.decode(errors="replace")

    docs = prefix / "share" / "doc" / "disklore"
    manual = (docs / "DISKLORE.DOC").read_bytes()
    assert (docs / "TIPS.DOC").stat().st_size > 0
    # plain ASCII, readable in 80 columns, and it tells how to stop the instructions question
    assert all(b == 10 or 32 <= b < 127 for b in manual)
    assert max(len(line) for line in manual.split(b"\n")) <= 79
    assert b"QELICNF" in manual and b"Do you want instructions (Y/N)?" in manual
