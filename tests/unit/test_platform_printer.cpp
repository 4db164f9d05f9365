// The printer PRN as DISKLORE_PRN sets it: why each kind fails to open, a command that
// stops reading or ends badly, a printer that takes nothing while the keyboard still
// answers, and the rows a report shows for each failure.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "report_fixture.h"

namespace {

using reporttest::ReportFixture;
namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

int breaks_seen = 0;
void count_break() {
    ++breaks_seen;
}

class PlatformPrinter : public ReportFixture {
  protected:
    void SetUp() override {
        ReportFixture::SetUp();
        breaks_seen = 0;
        dos_setbreakvec(count_break);
    }
    void TearDown() override {
        // A printer command left by a failing test goes with it.
        if (HasFailure())
            if (pid_t pid = noted_pid(false)) kill(-pid, SIGKILL);
        unsetenv("DISKLORE_PRN");
        ReportFixture::TearDown();
    }
    // What the screen shows, without the terminal's attribute and erase sequences.
    static std::string shown() {
        std::string out = output(), text;
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] != '\x1b') {
                text += out[i];
                continue;
            }
            while (i < out.size() && !std::isalpha(static_cast<unsigned char>(out[i])))
                ++i;
        }
        return text;
    }
    static std::string reason() {
        const char* what = "";
        const char* why = printer_fault(&what);
        return why ? std::string(what) + ": " + why : "";
    }
    // A printer command that notes its process id first, so that a test can see it end.
    std::string noting_pid(const std::string& rest) {
        return "|echo $$ > '" + (dir / "pid").string() + "'; exec " + rest;
    }
    pid_t noted_pid(bool wait = true) {
        auto deadline = clock_type::now() + std::chrono::seconds(wait ? 10 : 0);
        for (;;) {
            std::ifstream in(dir / "pid");
            pid_t pid = 0;
            if (in >> pid && pid > 0) return pid;
            if (clock_type::now() >= deadline) return 0;
            usleep(10000);
        }
    }
};

// More than any pipe holds, so that a printer that reads nothing holds up the writer.
const std::string big_report(300000, 'x');

TEST_F(PlatformPrinter, EachKindThatCannotOpenSaysWhy) {
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string prn;
        std::string reason;
    } cases[] = {
        {"|disklore-no-such-printer -P x", "DISKLORE_PRN=|disklore-no-such-printer -P x: command "
                                           "not found: disklore-no-such-printer"},
        {"|/etc/passwd", "DISKLORE_PRN=|/etc/passwd: cannot run /etc/passwd: permission denied"},
        {"|   ", "DISKLORE_PRN=|   : no command given"},
        {(dir / "no" / "such" / "prn.txt").string(),
         "DISKLORE_PRN=" + (dir / "no" / "such" / "prn.txt").string() +
             ": no such file or directory"},
        {dir.string(), "DISKLORE_PRN=" + dir.string() + ": is a directory"},
        // Without a reader, opening a FIFO for writing would wait for ever.
        {fifo, "DISKLORE_PRN=" + fifo + ": nothing reads the FIFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prn);
        setenv("DISKLORE_PRN", c.prn.c_str(), 1);
        auto start = clock_type::now();
        EXPECT_EQ(dos_fopen("PRN", "wt"), nullptr);
        EXPECT_LT(clock_type::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(reason(), c.reason);
    }
    // The default printer, named as such when it is missing.
    unsetenv("DISKLORE_PRN");
    const char* path = std::getenv("PATH");
    std::string saved = path ? path : "";
    setenv("PATH", dir.c_str(), 1);
    EXPECT_EQ(dos_fopen("LPT1", "w"), nullptr);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(reason(), "|lp (DISKLORE_PRN not set): command not found: lp");
}

TEST_F(PlatformPrinter, CommandsThatFailAtTheEnd) {
    const std::string out = (dir / "OUT").string();
    struct Case {
        std::string prn;
        std::string report;
        std::string reason; // "" for a printout that went well
    } cases[] = {
        {"|cat > '" + out + "'", "line\n", ""},
        {"|cat > /dev/null; echo 'lp: Error - no default destination' >&2; exit 3", "line\n",
         "exit status 3: lp: Error - no default destination"},
        {"|cat > /dev/null; kill -9 $$", "line\n", "ended by signal 9"},
        // Status 0, but most of the report never reached it.
        {"|head -c 10 > '" + out + "'", std::string(2000, 'y'),
         "quit before the end of the report"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prn);
        setenv("DISKLORE_PRN", c.prn.c_str(), 1);
        FILE* f = dos_fopen("PRN", "wt");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(reason(), "");
        std::fputs(c.report.c_str(), f);
        EXPECT_EQ(std::fclose(f), c.reason.empty() ? 0 : EOF);
        EXPECT_EQ(reason(), c.reason.empty() ? "" : "DISKLORE_PRN=" + c.prn + ": " + c.reason);
    }
    EXPECT_EQ(fs::file_size(out), 10u);
}

// A command that stops reading fails the writes that follow, through the DOS text
// stream the reports hold, not only at the end.
TEST_F(PlatformPrinter, ACommandThatQuitsFailsTheWrites) {
    const std::string prn = "|head -c 10 > '" + (dir / "OUT").string() + "'";
    setenv("DISKLORE_PRN", prn.c_str(), 1);
    FILE* f = dos_fopen("PRN", "wt");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 10 && !std::ferror(f); ++i) {
        std::fputs(big_report.c_str(), f);
        std::fflush(f);
    }
    EXPECT_TRUE(std::ferror(f));
    EXPECT_EQ(std::fclose(f), EOF);
    EXPECT_EQ(reason(), "DISKLORE_PRN=" + prn + ": quit before the end of the report");
}

// A printer that takes nothing holds the program only until a Ctrl-C: the break vector
// runs, the write returns, and abandoning the printout ends the command at once.
TEST_F(PlatformPrinter, ABreakEndsTheWaitForASlowPrinter) {
    setenv("DISKLORE_PRN", noting_pid("sleep 120").c_str(), 1);
    FILE* f = dos_fopen("PRN", "wt");
    ASSERT_NE(f, nullptr);
    pid_t pid = noted_pid();
    ASSERT_GT(pid, 0);
    platform_feed_input("\x03");
    auto start = clock_type::now();
    std::fputs(big_report.c_str(), f);
    std::fflush(f);
    EXPECT_EQ(breaks_seen, 1);
    EXPECT_FALSE(std::ferror(f));
    // Going on after the break: more is held without waiting, as the program asks.
    std::fputs("after the question\n", f);
    std::fflush(f);
    printer_abandon();
    EXPECT_EQ(std::fclose(f), 0);
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(5));
    EXPECT_NE(kill(pid, 0), 0); // ended and reaped
    EXPECT_EQ(reason(), "");
}

// The close waits for the command to take the rest and end; a Ctrl-C meanwhile ends it,
// and the printout is said to have failed.
TEST_F(PlatformPrinter, ABreakWhileTheCloseWaits) {
    for (const char* cmd : {"sleep 120", "sh -c 'exec 0<&-; sleep 120'"}) {
        SCOPED_TRACE(cmd);
        std::string prn = noting_pid(cmd);
        setenv("DISKLORE_PRN", prn.c_str(), 1);
        fs::remove(dir / "pid");
        FILE* f = dos_fopen("PRN", "wt");
        ASSERT_NE(f, nullptr);
        pid_t pid = noted_pid();
        ASSERT_GT(pid, 0);
        std::fputs("a short report\n", f);
        platform_feed_input("\x03");
        auto start = clock_type::now();
        EXPECT_EQ(std::fclose(f), EOF);
        EXPECT_LT(clock_type::now() - start, std::chrono::seconds(5));
        EXPECT_NE(kill(pid, 0), 0);
        EXPECT_EQ(reason(), "DISKLORE_PRN=" + prn + ": stopped by Ctrl-C");
    }
}

// A FIFO with a reader is a printer; one whose reader goes away fails the writes.
TEST_F(PlatformPrinter, AFifoWithAReader) {
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setenv("DISKLORE_PRN", fifo.c_str(), 1);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    FILE* f = dos_fopen("PRN", "wt");
    ASSERT_NE(f, nullptr);
    std::fputs("line\n", f);
    std::fflush(f);
    char got[16] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 6);
    EXPECT_STREQ(got, "line\r\n");
    close(reader);
    std::fputs("lost\n", f);
    std::fflush(f);
    EXPECT_TRUE(std::ferror(f));
    EXPECT_EQ(std::fclose(f), EOF);
    EXPECT_EQ(reason(), "DISKLORE_PRN=" + fifo + ": nothing reads the output any more");
}

// What the user sees: the message, and under it the printer and the reason, the row cut
// to end short of the 80th column with the wait.
TEST_F(PlatformPrinter, TheReportShowsTheReasonUnderTheMessage) {
    setenv("DISKLORE_PRN", "|no-printer -d x", 1);
    platform_feed_input("P ");
    EXPECT_EQ(choose_output(0), 1);
    std::string screen = shown();
    EXPECT_NE(screen.find("Unable to open PRN for output\n"
                          "DISKLORE_PRN=|no-printer -d x: command not found: no-printer"
                          " - hit any key"),
              std::string::npos)
        << screen;

    std::string long_prn = "|disklore-no-such-printer-" + std::string(100, 'z');
    setenv("DISKLORE_PRN", long_prn.c_str(), 1);
    platform_feed_input("P ");
    EXPECT_EQ(choose_output(0), 1);
    screen = shown();
    // The reason first: the variable's name stays, its value gives way.
    size_t row = screen.find("DISKLORE_PRN=...: command not found: disklore-no-such-printer-zz");
    ASSERT_NE(row, std::string::npos) << screen;
    std::string text = screen.substr(row, screen.find('\n', row) - row);
    EXPECT_LE(text.size(), 79u) << text;
    EXPECT_NE(text.find(" - hit any key"), std::string::npos) << text;
}

TEST_F(PlatformPrinter, AFailedPrintoutIsAnOutputErrorWithItsReason) {
    setenv("DISKLORE_PRN", "|cat > /dev/null; exit 4", 1);
    platform_feed_input("P");
    ASSERT_EQ(choose_output(0), 0);
    puttext("line\n", 0);
    platform_feed_input(" ");
    end_of_report();
    EXPECT_EQ(outstream, dos_stdout());
    EXPECT_NE(shown().find("Output error (full disk?)\n"
                           "DISKLORE_PRN=|cat > /dev/null; exit 4: exit status 4 - hit any key"),
              std::string::npos);
}

// Y at the break question ends the printout at once, the printer still full, with no
// error: the user chose it.
TEST_F(PlatformPrinter, YesAtTheBreakQuestionAbandonsThePrinter) {
    setenv("DISKLORE_PRN", noting_pid("sleep 120").c_str(), 1);
    platform_feed_input("P");
    ASSERT_EQ(choose_output(0), 0);
    pid_t pid = noted_pid();
    ASSERT_GT(pid, 0);
    auto start = clock_type::now();
    platform_feed_input("\x03");
    dos_setbreakvec([] { breakhit = 1; });
    puttext(big_report.c_str(), 0);
    ASSERT_EQ(breakhit, 1);
    platform_feed_input("Y");
    EXPECT_EQ(break_question(), 1);
    end_of_report();
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(5));
    EXPECT_NE(kill(pid, 0), 0);
    std::string screen = shown();
    EXPECT_NE(screen.find("Abort printing (Y/N)? "), std::string::npos);
    EXPECT_EQ(screen.find("Output error"), std::string::npos) << screen;
}

} // namespace
