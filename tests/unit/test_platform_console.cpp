#include "platform/dos.h"
#include "platform/drives/drives.h"
#include "platform/terminal/term.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// The terminal tests drive a real pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

class PlatformConsole : public ::testing::Test {
  protected:
    void SetUp() override { platform_init_headless(); }
    void TearDown() override { platform_init_headless(); }
};

std::string conout_all(const std::string& bytes) {
    for (unsigned char c : bytes)
        dos_conout(c);
    return platform_take_output();
}

std::string con_write_str(const std::string& s) {
    con_write(s.data(), s.size());
    return platform_take_output();
}

int breaks = 0;
void count_break() {
    ++breaks;
}

} // namespace

// ---- output ------------------------------------------------------------------------------

TEST_F(PlatformConsole, ConWriteTranslations) {
    struct {
        const char* what;
        std::string in, out_plain, out_utf8;
    } cases[] = {
        {"LF becomes CR LF", "a\nb", "a\r\nb", "a\r\nb"},
        {"controls of the program pass", "\x07\x08\r\x1b[K", "\x07\x08\r\x1b[K",
         "\x07\x08\r\x1b[K"},
        {"colour sequence passes", "\x1b[1;37;40mX", "\x1b[1;37;40mX", "\x1b[1;37;40mX"},
        {"display mode becomes white on black, cleared", "\x1b[=3hX", "\x1b[0;37;40m\x1b[2JX",
         "\x1b[0;37;40m\x1b[2JX"},
        {"display mode with two digits", "\x1b[=12h", "\x1b[0;37;40m\x1b[2J",
         "\x1b[0;37;40m\x1b[2J"},
        {"other ESC [ = sequence passes", "\x1b[=3lX", "\x1b[=3lX", "\x1b[=3lX"},
        {"ESC ESC [ = 2 h", "\x1b\x1b[=2h", "\x1b\x1b[0;37;40m\x1b[2J", "\x1b\x1b[0;37;40m\x1b[2J"},
        {"box drawing", "\xc9\xcd\xbb", "+-+", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"},
        {"C1 range without UTF-8: a cent sign, no CSI",
         "\x9b"
         "1m",
         "c1m",
         "\xc2\xa2"
         "1m"},
    };
    for (auto& c : cases) {
        platform_set_utf8(false);
        EXPECT_EQ(con_write_str(c.in), c.out_plain) << c.what;
        platform_set_utf8(true);
        EXPECT_EQ(con_write_str(c.in), c.out_utf8) << c.what << " (UTF-8)";
    }
}

TEST_F(PlatformConsole, DisplayModeSequenceSplitAcrossCalls) {
    const std::string seq = "\x1b[=3h";
    for (size_t cut = 1; cut < seq.size(); ++cut) {
        std::string a = seq.substr(0, cut), b = seq.substr(cut);
        con_write(a.data(), a.size());
        con_write(b.data(), b.size());
        EXPECT_EQ(platform_take_output(), "\x1b[0;37;40m\x1b[2J") << "cut at " << cut;
    }
}

// A held ESC must not be overtaken by a character written after it.
TEST_F(PlatformConsole, HeldEscapeKeepsProgramOrder) {
    con_write("\x1b", 1);
    dos_conout('y');
    EXPECT_EQ(platform_take_output(), "\x1by");
    con_write("\x1b[", 2);
    con_flush();
    EXPECT_EQ(platform_take_output(), "\x1b[");
}

TEST_F(PlatformConsole, ConoutShowsGlyphs) {
    platform_set_utf8(true);
    EXPECT_EQ(conout_all("Az~"), "Az~");
    EXPECT_EQ(conout_all(std::string(1, '\0')), " ");
    EXPECT_EQ(conout_all("\x1b"), "\xe2\x86\x90"); // left arrow
    EXPECT_EQ(conout_all("\x0a\x0d"), "\xe2\x97\x99\xe2\x99\xaa");
    EXPECT_EQ(conout_all("\x7f"), "\xe2\x8c\x82"); // house
    EXPECT_EQ(conout_all("\x82\xff"), "\xc3\xa9\xc2\xa0");
    platform_set_utf8(false);
    // In ASCII: stand-ins, '?' for the glyphs of the control bytes.
    EXPECT_EQ(conout_all(std::string("\0\x1b\x07\x7f\x9b\x82\xe9", 7)), " ???ceO");
}

// Whatever data holds, dos_conout never lets a control reach the terminal.
TEST_F(PlatformConsole, ConoutNeverEmitsControls) {
    for (bool u : {false, true}) {
        platform_set_utf8(u);
        for (int c = 0; c < 256; ++c) {
            dos_conout(static_cast<uint8_t>(c));
            std::string out = platform_take_output();
            ASSERT_FALSE(out.empty()) << c;
            for (unsigned char b : out) {
                EXPECT_FALSE(b < 0x20 || b == 0x7F) << "byte " << c << " utf8 " << u;
                if (!u) {
                    EXPECT_FALSE(b >= 0x80 && b < 0xA0) << "byte " << c;
                }
            }
        }
    }
}

TEST_F(PlatformConsole, ConctlKeepsDeliberateControls) {
    platform_set_utf8(true);
    for (uint8_t c : {uint8_t(7), uint8_t(8), uint8_t(13)}) {
        dos_conctl(c);
        EXPECT_EQ(platform_take_output(), std::string(1, static_cast<char>(c)));
    }
    dos_conctl(10);
    EXPECT_EQ(platform_take_output(), "\r\n");
    dos_conctl(0x1B);
    EXPECT_EQ(platform_take_output(), "\xe2\x86\x90");
}

TEST_F(PlatformConsole, PutstrStopsAtDollar) {
    dos_putstr("\x1b[H\x1b[2J$not this");
    EXPECT_EQ(platform_take_output(), "\x1b[H\x1b[2J");
}

TEST_F(PlatformConsole, StdoutStreamInProgramOrder) {
    FILE* out = dos_stdout();
    ASSERT_NE(out, nullptr);
    std::fprintf(out, "x%d\n", 5);
    dos_conout('y');
    std::fprintf(out, "\x1b[=%uh", 3u);
    std::fputc('z', out);
    EXPECT_EQ(platform_take_output(), "x5\r\ny\x1b[0;37;40m\x1b[2Jz");
}

// ---- keyboard ----------------------------------------------------------------------------

TEST_F(PlatformConsole, ConinGivesExtendedKeysInTwoReads) {
    platform_feed_input("a\x1b[B\x03\r\x1b");
    std::vector<int> got;
    for (int i = 0; i < 6; ++i)
        got.push_back(dos_conin());
    EXPECT_EQ(got, (std::vector<int>{'a', 0, 0x50, 3, 0x0D, 0x1B}));
    EXPECT_THROW(dos_conin(), std::runtime_error);
}

TEST_F(PlatformConsole, Utf8InputArrivesAsCp437) {
    platform_set_utf8(true);
    platform_feed_input("\xc3\xa9\xe2\x82\xac\xe4\xb8\xad!");
    EXPECT_EQ(dos_conin(), 0x82);
    EXPECT_EQ(dos_conin(), 0xEE);
    EXPECT_EQ(dos_conin(), '!');
}

TEST_F(PlatformConsole, CtrlCPendingRunsBreakVectorFromKbhit) {
    breaks = 0;
    dos_setbreakvec(count_break);
    platform_feed_input("\x03");
    EXPECT_EQ(dos_kbhit(), 0);
    EXPECT_EQ(breaks, 1);
    EXPECT_THROW(dos_conin(), std::runtime_error); // taken out of the input

    platform_feed_input("a\x03"
                        "b");
    dos_checkbreak();
    EXPECT_EQ(breaks, 2);
    EXPECT_EQ(dos_kbhit(), 1);
    EXPECT_EQ(dos_conin(), 'a');
    EXPECT_EQ(dos_conin(), 'b');
}

TEST_F(PlatformConsole, CtrlCReadByConinDoesNotBreak) {
    breaks = 0;
    dos_setbreakvec(count_break);
    platform_feed_input("\x03");
    EXPECT_EQ(dos_conin(), 3);
    EXPECT_EQ(breaks, 0);
}

// Ctrl-@ is 0 followed by scan code 3: that 3 is no Ctrl-C.
TEST_F(PlatformConsole, ScanCodeThreeIsNotCtrlC) {
    breaks = 0;
    dos_setbreakvec(count_break);
    platform_feed_input(std::string(1, '\0'));
    EXPECT_EQ(dos_kbhit(), 1);
    EXPECT_EQ(dos_conin(), 0);
    EXPECT_EQ(dos_kbhit(), 1);
    EXPECT_EQ(dos_conin(), 3);
    EXPECT_EQ(breaks, 0);
}

TEST_F(PlatformConsole, FlushDropsHalfReadExtendedKey) {
    platform_feed_input("\x1b[Ax");
    EXPECT_EQ(dos_conin(), 0);
    dos_flushkbd();
    EXPECT_EQ(dos_conin(), 'x');
}

// ---- vectors and device information ------------------------------------------------------

namespace {
int crit_calls = 0;
int crit_ignore() {
    ++crit_calls;
    return 0;
}
} // namespace

TEST_F(PlatformConsole, CriticalErrorNeedsAHandler) {
    crit_calls = 0;
    EXPECT_EQ(dos_getcritvec(), nullptr);
    EXPECT_EQ(dos_raise_critical(), 0);
    dos_setcritvec(crit_ignore);
    EXPECT_EQ(dos_getcritvec(), &crit_ignore);
    EXPECT_EQ(dos_raise_critical(), 1);
    EXPECT_EQ(crit_calls, 1);
    dos_setcritvec(nullptr);
    EXPECT_EQ(dos_raise_critical(), 0);
    EXPECT_EQ(crit_calls, 1);
}

TEST_F(PlatformConsole, ConsoleDeviceInformation) {
    uint16_t info = 0;
    ASSERT_EQ(dos_ioctl_getinfo(1, &info), 0);
    EXPECT_EQ(info & 0x83, 0x83); // device, console input and output
    EXPECT_EQ(info & 0x20, 0);    // starts cooked
    const uint16_t cooked = info;
    ASSERT_EQ(dos_ioctl_setinfo(1, static_cast<uint16_t>((info | 0x20) & 0xFF)), 0);
    ASSERT_EQ(dos_ioctl_getinfo(1, &info), 0);
    EXPECT_EQ(info, cooked | 0x20);
    ASSERT_EQ(dos_ioctl_setinfo(1, cooked & 0xFF), 0);
    ASSERT_EQ(dos_ioctl_getinfo(1, &info), 0);
    EXPECT_EQ(info, cooked);
    EXPECT_EQ(dos_ioctl_getinfo(0, &info), 0);
    EXPECT_EQ(dos_ioctl_getinfo(2, &info), 1);
    EXPECT_EQ(dos_ioctl_setinfo(5, 0), 1);
}

// ---- the real terminal -------------------------------------------------------------------

namespace {
volatile int interrupts = 0;
void note_interrupt() {
    interrupts = interrupts + 1;
}
int status_three() {
    return 3;
}
} // namespace

TEST(PlatformConsoleDeathTest, SigintRunsBreakVectorAndProgramGoesOn) {
    EXPECT_EXIT(
        {
            std::freopen("/dev/null", "r", stdin);
            platform_init(25);
            dos_setbreakvec(note_interrupt);
            std::raise(SIGINT);
            std::raise(SIGINT);
            std::_Exit(interrupts == 2 ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST(PlatformConsoleDeathTest, EndOfInputEndsWithHandlerStatus) {
    EXPECT_EXIT(
        {
            std::freopen("/dev/null", "r", stdin);
            platform_init(25);
            platform_set_input_end_handler(status_three);
            dos_conin();
        },
        ::testing::ExitedWithCode(3), ": input ended");
}

// A script on standard input: LF and CR LF are Enter, sequences are keys, and at
// its end the program ends with status 1 when no handler says otherwise.
namespace {
std::string script_path() {
    return ::testing::TempDir() + "platform_keys_script.txt";
}
void read_script() {
    std::freopen(script_path().c_str(), "r", stdin);
    platform_init(25);
    const int want[] = {'a', 'b', 0x0D, 'c', 0x0D, 0, 0x48, 0x1B};
    for (int w : want) {
        if (dos_conin() != w) std::_Exit(20);
    }
    dos_conin();
    std::_Exit(21);
}
} // namespace

TEST(PlatformConsoleDeathTest, ScriptedInputIsReadAsKeys) {
    std::ofstream(script_path(), std::ios::binary) << "ab\r\nc\n\x1b[A\x1b";
    EXPECT_EXIT(read_script(), ::testing::ExitedWithCode(1), "input ended");
    std::remove(script_path().c_str());
}

namespace {

struct pty_child {
    int master = -1;
    pid_t pid = -1;
    std::string seen;

    // Waits until text appears at or after offset from of what the child wrote.
    bool wait_for(const std::string& text, size_t from = 0, int ms = 5000) {
        while (seen.size() < from || seen.find(text, from) == std::string::npos) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, ms) <= 0) return false;
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
};

// Starts body in a child on a new pseudo-terminal of cols x rows.
pty_child start_on_pty(int cols, int rows, void (*body)()) {
    pty_child c;
    c.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (c.master < 0 || grantpt(c.master) != 0 || unlockpt(c.master) != 0) return c;
    struct winsize ws = {static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0,
                         0};
    ioctl(c.master, TIOCSWINSZ, &ws);
    std::string slave = ptsname(c.master);
    c.pid = fork();
    if (c.pid == 0) {
        setsid();
        int s = open(slave.c_str(), O_RDWR);
        dup2(s, 0);
        dup2(s, 1);
        if (s > 1) close(s);
        body();
        _exit(99);
    }
    return c;
}

bool slave_echoes(const pty_child& c) {
    int s = open(ptsname(c.master), O_RDWR | O_NOCTTY);
    struct termios t;
    bool echo = tcgetattr(s, &t) == 0 && (t.c_lflag & ECHO) && (t.c_lflag & ICANON);
    close(s);
    return echo;
}

void echo_one_key_then_exit() {
    platform_init(25);
    uint8_t c = dos_conin();
    dos_conout(c);
    dos_exit(5);
}

void wait_for_keys() {
    platform_init(25);
    for (;;)
        dos_conin();
}

// Waits for keys on a terminal whose hang-up does not end it (SIGHUP ignored); the
// master side inherited from the parent is closed, so the parent's close hangs it up.
void wait_for_keys_past_a_hang_up() {
    for (int fd = 3; fd < 256; ++fd)
        close(fd);
    platform_init(25);
    signal(SIGHUP, SIG_IGN);
    for (;;)
        dos_conin();
}

// The terminal is given back for the shell and taken again after it: each step
// announces itself and waits for a key, so the test can look at the terminal between.
void suspend_and_resume() {
    platform_init(25);
    dos_conin();
    platform_suspend_terminal();
    dos_putstr("away$");
    con_flush();
    dos_conin(); // read in cooked mode: the line the test types, and its end
    dos_conin();
    platform_resume_terminal();
    dos_putstr("back$");
    dos_conin();
    dos_exit(0);
}

// What is written before a disk access is on the terminal during it, without a key wait.
void write_then_touch_a_disk() {
    platform_init(25);
    dos_putstr("before the disk$");
    dos_dta dta;
    dos_findfirst("C:\\*.*", 0, &dta);
    pause();
    _exit(0);
}

} // namespace

TEST(PlatformConsoleTerminal, RawModeAlternateScreenAndRestore) {
    pty_child c = start_on_pty(80, 25, echo_one_key_then_exit);
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(c.wait_for("\x1b[?1049h"));
    EXPECT_FALSE(slave_echoes(c));
    ASSERT_EQ(write(c.master, "\x1bOQ", 3), 3); // F2: its first byte is 0, shown blank
    ASSERT_TRUE(c.wait_for("\x1b[?1049l"));
    int status = 0;
    ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5);
    // The alternate screen is painted white on black before anything is written, row
    // by row too, for terminals that erase only the cells they have held.
    std::string paint = "\x1b[?1049h\x1b[0;37;40m\x1b[2J\x1b[H";
    for (int row = 0; row < 24; ++row)
        paint += "\x1b[K\x1b[B";
    paint += "\x1b[K\x1b[H";
    ASSERT_NE(c.seen.find(paint), std::string::npos);
    std::string tail = c.seen.substr(c.seen.find(paint) + paint.size());
    EXPECT_EQ(tail.substr(0, 1), " ");
    EXPECT_EQ(tail.find("terminal is"), std::string::npos); // 80 x 25 is big enough
    EXPECT_TRUE(slave_echoes(c));
    close(c.master);
}

TEST(PlatformConsoleTerminal, FatalSignalRestoresTerminal) {
    pty_child c = start_on_pty(60, 20, wait_for_keys);
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(c.wait_for("\x1b[?1049h"));
    ASSERT_TRUE(c.wait_for("60 x 20")); // the notice about the small terminal
    EXPECT_FALSE(slave_echoes(c));
    kill(c.pid, SIGTERM);
    ASSERT_TRUE(c.wait_for("\x1b[?1049l"));
    int status = 0;
    ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(slave_echoes(c));
    close(c.master);
}

// A stop from outside (SIGTSTP) gives the terminal back; SIGCONT takes it again.
TEST(PlatformConsoleTerminal, StopAndContinueGiveTheTerminalBackAndTakeIt) {
    pty_child c = start_on_pty(80, 25, echo_one_key_then_exit);
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(c.wait_for("\x1b[?1049h"));
    EXPECT_FALSE(slave_echoes(c));
    kill(c.pid, SIGTSTP);
    ASSERT_TRUE(c.wait_for("\x1b[?1049l"));
    EXPECT_TRUE(slave_echoes(c));
    kill(c.pid, SIGCONT);
    ASSERT_TRUE(c.wait_for("\x1b[?1049h", c.seen.find("\x1b[?1049l")));
    EXPECT_FALSE(slave_echoes(c));
    ASSERT_EQ(write(c.master, "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5);
    EXPECT_TRUE(slave_echoes(c));
    close(c.master);
}

// Mode 0 writes straight to the terminal; once the terminal is taken again after a
// stop, the console's screen is painted from its shadow.
void draw_then_wait_in_mode_0() {
    platform_init(25);
    dos_putstr("\x1b[H\x1b[2J$");
    const char text[] = "\x1b[5;10H\x1b[1;37;40mkept\x1b[0;37;40m";
    con_write(text, sizeof text - 1);
    dos_conin();
    dos_exit(5);
}

TEST(PlatformConsoleTerminal, ContinueAfterAStopPaintsTheDosScreenAgain) {
    pty_child c = start_on_pty(80, 25, draw_then_wait_in_mode_0);
    ASSERT_GT(c.pid, 0);
    struct reaper {
        pid_t& pid;
        ~reaper() {
            if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        }
    } reap{c.pid};
    ASSERT_TRUE(c.wait_for("kept"));
    kill(c.pid, SIGTSTP);
    ASSERT_TRUE(c.wait_for("\x1b[?1049l"));
    size_t left = c.seen.size();
    kill(c.pid, SIGCONT);
    ASSERT_TRUE(c.wait_for("\x1b[?1049h", left));
    size_t back = c.seen.find("\x1b[?1049h", left);
    ASSERT_TRUE(c.wait_for("kept", back));
    ASSERT_EQ(write(c.master, "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
    c.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5);
    close(c.master);
}

TEST(PlatformConsoleTerminal, SuspendForTheShellAndResume) {
    pty_child c = start_on_pty(80, 25, suspend_and_resume);
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(c.wait_for("\x1b[?1049h"));
    ASSERT_EQ(write(c.master, "a", 1), 1);
    ASSERT_TRUE(c.wait_for("away"));
    EXPECT_NE(c.seen.find("\x1b[?1049l"), std::string::npos);
    EXPECT_TRUE(slave_echoes(c)); // cooked, as the shell wants it
    ASSERT_EQ(write(c.master, "b\n", 2), 2);
    ASSERT_TRUE(c.wait_for("back"));
    EXPECT_NE(c.seen.find("\x1b[?1049h", c.seen.find("away")), std::string::npos);
    EXPECT_FALSE(slave_echoes(c));
    ASSERT_EQ(write(c.master, "c", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(slave_echoes(c));
    close(c.master);
}

// A terminal hung up while the program waits for a key is the end of the input, not a
// wait that never ends nor one that never waits.
TEST(PlatformConsoleTerminal, AHangUpWhileWaitingForAKeyEndsTheInput) {
    pty_child c = start_on_pty(80, 25, wait_for_keys_past_a_hang_up);
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(c.wait_for("\x1b[?1049h"));
    ASSERT_EQ(write(c.master, "a", 1), 1);
    usleep(100 * 1000); // the key read and the wait for the next begun
    close(c.master);
    int status = 0;
    pid_t got = 0;
    for (int i = 0; i < 500 && got == 0; ++i) {
        got = waitpid(c.pid, &status, WNOHANG);
        if (got == 0) usleep(10 * 1000);
    }
    if (got == 0) {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, nullptr, 0);
    }
    ASSERT_EQ(got, c.pid) << "still running 5 s after the hang-up";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

TEST(PlatformConsoleTerminal, OutputBeforeADiskAccessIsShownDuringIt) {
    pty_child c = start_on_pty(80, 25, write_then_touch_a_disk);
    ASSERT_GT(c.pid, 0);
    EXPECT_TRUE(c.wait_for("before the disk"));
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    close(c.master);
}
