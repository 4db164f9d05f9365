"""Runs a program in a pty at 80x25 and keeps what a terminal would show (pyte)."""
import os
import signal
import time

import pexpect
import pyte

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def libfaketime():
    """The preloadable clock library: the faketime wrapper leaves a semaphore behind each
    time it is killed, and a reused pid then makes it fail with "sem_open: File exists"."""
    for d in ("/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"):
        candidate = os.path.join(d, "faketime", "libfaketime.so.1")
        if os.path.exists(candidate):
            return candidate
    raise RuntimeError("libfaketime not installed (apt-get install faketime)")


def binary(var, name):
    path = os.environ.get(var)
    if path:
        return path
    # The build under test (set by ctest) before the usual build directories.
    builds = [os.environ["DISKLORE_BUILD"]] if os.environ.get("DISKLORE_BUILD") else []
    for build in builds + ["build", "build-test"]:
        candidate = os.path.join(ROOT, build, name)
        if os.path.exists(candidate):
            return candidate
    raise RuntimeError(f"{name} not built; set {var}")


# Keys as an xterm sends them.
KEYS = {
    "Enter": "\r", "Esc": "\x1b", "BSpace": "\x7f", "Tab": "\t",
    "F1": "\x1bOP", "F2": "\x1bOQ", "F3": "\x1bOR", "F4": "\x1bOS",
    "F5": "\x1b[15~", "F6": "\x1b[17~", "F7": "\x1b[18~", "F8": "\x1b[19~",
    "F9": "\x1b[20~", "F10": "\x1b[21~", "Up": "\x1b[A", "Down": "\x1b[B",
    "Right": "\x1b[C", "Left": "\x1b[D", "Home": "\x1b[H", "End": "\x1b[F",
}


def stop(pid, timeout=10):
    """Stops the process with SIGSTOP, as the shell sees a job stopped by Ctrl-Z, and
    waits until it is. A program in a session of its own cannot stop on SIGTSTP."""
    os.kill(pid, signal.SIGSTOP)
    end = time.time() + timeout
    while True:
        with open(f"/proc/{pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "T":
                return
        assert time.time() < end, "the program did not stop"
        time.sleep(0.01)


def ctrl(letter):
    return chr(ord(letter.upper()) - 64)


def alt(letter):
    return "\x1b" + letter


class Screen(pyte.Screen):
    """pyte's screen, which takes CSI ? Pm r (xterm's restore of saved private modes)
    for a change of the scrolling region and fails on it; a terminal without those
    modes ignores it."""

    def set_margins(self, *args, private=False):
        if not private:
            super().set_margins(*args)


class Term:
    def __init__(self, argv, env=None, cwd=None, faketime=None, rows=25, cols=80):
        self.screen = Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.log = b""
        full_env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("QEL", "DISKLORE_CORE", "DISKLORE_DRIVE"))}
        full_env.update({"TERM": "xterm", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        if env:
            full_env.update(env)
        if faketime:
            full_env["LD_PRELOAD"] = libfaketime()
            full_env["FAKETIME"] = "@" + faketime
            full_env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
            full_env["NO_FAKE_STAT"] = "1"
            # libfaketime is preloaded ahead of the sanitizer runtime of a test build
            full_env["ASAN_OPTIONS"] = "verify_asan_link_order=0"
        self.child = pexpect.spawn(argv[0], list(argv[1:]), env=full_env, cwd=cwd,
                                   dimensions=(rows, cols), timeout=10)

    # -- reading -------------------------------------------------------------------
    def pump(self, wait=0.02):
        """Feeds whatever the program has written into the screen."""
        got = False
        while True:
            try:
                data = self.child.read_nonblocking(65536, timeout=wait)
            except pexpect.TIMEOUT:
                return got
            except pexpect.EOF:
                return got
            self.log += data
            self.stream.feed(data)
            got = True

    def wait_for(self, text, timeout=10, row=None):
        """Polls until text is on the screen (or on the given row)."""
        end = time.time() + timeout
        while True:
            self.pump()
            hay = self.row(row) if row is not None else self.text()
            if text in hay:
                return
            if time.time() > end:
                raise AssertionError(f"{text!r} not on screen:\n{self.text()}")
            if not self.child.isalive():
                self.pump()
                hay = self.row(row) if row is not None else self.text()
                if text in hay:
                    return
                raise AssertionError(f"program ended before {text!r}:\n{self.text()}")

    def wait_log(self, text, timeout=10):
        """Polls until text has been written at some time (it may be gone again)."""
        data = text.encode() if isinstance(text, str) else text
        end = time.time() + timeout
        while data not in self.log:
            self.pump()
            if time.time() > end:
                raise AssertionError(f"{text!r} never written")

    def settle(self, quiet=0.15):
        """Reads until the program has been quiet for a moment."""
        while self.pump(wait=quiet):
            pass

    def row(self, n):
        return self.screen.display[n]

    def text(self):
        return "\n".join(self.screen.display)

    def cell(self, row, col):
        return self.screen.buffer[row][col]

    @property
    def cursor(self):
        return (self.screen.cursor.x, self.screen.cursor.y)

    # -- writing -------------------------------------------------------------------
    def send(self, text):
        self.child.send(text)

    def key(self, name):
        self.child.send(KEYS[name])

    # -- ending --------------------------------------------------------------------
    def wait_exit(self, timeout=10):
        end = time.time() + timeout
        while self.child.isalive():
            self.pump()
            if time.time() > end:
                raise AssertionError("program did not end:\n" + self.text())
        self.pump()
        self.child.close()
        return self.child.exitstatus if self.child.signalstatus is None else -self.child.signalstatus

    def kill(self, sig=signal.SIGTERM):
        self.child.kill(sig)

    def close(self):
        if self.child.isalive():
            self.child.terminate(force=True)
