// The command processor for S and the default printer command: which program runs,
// and that names are never handed to a shell to interpret.
#include "platform/drives/drives.h"
#include "platform/exec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class PlatformExec : public ::testing::Test {
  protected:
    fs::path dir;
    std::string saved_path;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("disklore_exec_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (const char* p = std::getenv("PATH")) saved_path = p;
    }
    void TearDown() override {
        unsetenv("COMSPEC");
        unsetenv("SHELL");
        unsetenv("DISKLORE_PRN");
        setenv("PATH", saved_path.c_str(), 1);
        fs::remove_all(dir);
    }
    // An executable script that records its name in ran.txt.
    std::string script(const std::string& name, const std::string& body) {
        fs::path p = dir / name;
        std::ofstream(p) << "#!/bin/sh\n" << body;
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
    std::string ran() {
        std::ifstream in(dir / "ran.txt");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(PlatformExec, ComspecThenShell) {
    std::string a = script("a.sh", "echo comspec >> '" + (dir / "ran.txt").string() + "'\n");
    std::string b = script("b.sh", "echo shell >> '" + (dir / "ran.txt").string() + "'\n");
    struct {
        const char* comspec;
        const char* shell;
        const char* want;
    } cases[] = {{a.c_str(), b.c_str(), "comspec\n"},
                 {"", b.c_str(), "shell\n"},
                 {nullptr, b.c_str(), "shell\n"}};
    for (const auto& c : cases) {
        fs::remove(dir / "ran.txt");
        if (c.comspec)
            setenv("COMSPEC", c.comspec, 1);
        else
            unsetenv("COMSPEC");
        setenv("SHELL", c.shell, 1);
        EXPECT_EQ(dos_exec_comspec(), 0);
        EXPECT_EQ(ran(), c.want) << (c.comspec ? c.comspec : "(unset)");
    }
}

// With neither variable the shell is /bin/sh; here it reads its commands from the
// standard input it inherits.
TEST_F(PlatformExec, BinShWhenNeitherIsSet) {
    fs::path marker = dir / "ran.txt";
    std::ofstream(dir / "commands") << "echo binsh > '" << marker.string() << "'\n";
    std::string commands = (dir / "commands").string();
    EXPECT_EXIT(
        {
            unsetenv("COMSPEC");
            unsetenv("SHELL");
            if (!std::freopen(commands.c_str(), "r", stdin)) std::_Exit(2);
            std::_Exit(dos_exec_comspec());
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ran(), "binsh\n");
}

// COMSPEC names a program; shell syntax in it is part of the name, never run.
TEST_F(PlatformExec, ComspecIsNotInterpreted) {
    fs::path made = dir / "made";
    setenv("COMSPEC", ("/nonexistent;touch '" + made.string() + "'").c_str(), 1);
    EXPECT_NE(dos_exec_comspec(), 0);
    EXPECT_FALSE(fs::exists(made));
}

// Without DISKLORE_PRN the printer is the command lp, found on the PATH.
TEST_F(PlatformExec, PrinterDefaultsToLp) {
    script("lp", "cat > '" + (dir / "ran.txt").string() + "'\n");
    setenv("PATH", (dir.string() + ":/usr/bin:/bin").c_str(), 1);
    FILE* f = dos_fopen("PRN", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("to the printer\n", f);
    EXPECT_EQ(std::fclose(f), 0);
    EXPECT_EQ(ran(), "to the printer\n");
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(dos_fopen("LPT1", "w"), nullptr);
}

} // namespace
