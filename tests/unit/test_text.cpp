// The text helpers: wildcard matching, name and path splitting, line I/O and edits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "console/lineedit.h"
#include "console/text.h"
#include "platform/core.h"
#include "platform/dos.h"

namespace {

struct match_case {
    const char* pattern;
    const char* subject;
    int expected;
};

const match_case match_cases[] = {
    // '?' stands for one character, or for none at the end of the subject
    {"AB?", "AB", 1},
    {"AB?", "ABC", 1},
    {"AB?", "ABCD", 0},
    {"?", "", 1},
    {"??", "A", 1},
    {"A?C", "ABC", 1},
    {"A?C", "AC", 0},
    // a '*' after the first character ends the match successfully
    {"A*B", "A", 1},
    {"A*B", "AXYZ", 1},
    {"A*B", "BA", 0},
    {"*", "", 1},
    {"*", "ANYTHING", 1},
    // an empty pattern matches only an empty subject
    {"", "", 1},
    {"", "X", 0},
    {"ABC", "AB", 0},
    {"AB", "ABC", 0},
    // the subject is compared in capitals, the pattern never converted
    {"ABC", "abc", 1},
    {"abc", "ABC", 0},
    {"abc", "abc", 0},
    // a leading '*' with more after it searches for the rest anywhere
    {"*COM", "COMMAND", 1},
    {"*MAND", "command", 1},
    {"*XYZ", "ABC", 0},
    {"*CD", "ABC", 0},
    // in the searched text '?' and '*' are ordinary characters
    {"*A?", "XA?", 1},
    {"*A?", "XAB", 0},
    {"*A*", "BA*C", 1},
    {"*A*", "BAC", 0},
    // null texts never match
    {nullptr, "A", 0},
    {"A", nullptr, 0},
    {nullptr, nullptr, 0},
};

TEST(TextMatchPattern, Table) {
    for (const match_case& c : match_cases) {
        EXPECT_EQ(match_pattern(c.pattern, c.subject), c.expected)
            << "pattern \"" << (c.pattern ? c.pattern : "(null)") << "\" subject \""
            << (c.subject ? c.subject : "(null)") << "\"";
    }
}

TEST(TextContainsText, FindsNeedleAnywhereInCapitals) {
    EXPECT_EQ(contains_text("CD", "abcd"), 1);
    EXPECT_EQ(contains_text("AB", "AB"), 1);
    EXPECT_EQ(contains_text("ABC", "XAB"), 0); // subject ends mid-comparison
    EXPECT_EQ(contains_text("BB", "BABB"), 1); // a failed start does not hide a later one
    EXPECT_EQ(contains_text("A", ""), 0);
    EXPECT_EQ(contains_text("cd", "ABCD"), 0);
}

struct splitname_case {
    const char* text;
    const char* name;
    const char* ext;
};

TEST(TextSplitName, Table) {
    const splitname_case cases[] = {
        {"READ.ME", "READ", "ME"},
        {"MAKEFILE", "MAKEFILE", ""},
        {".PROFILE", "", "PRO"},
        {"ABCDEFGHIJ.TXT", "ABCDEFGH", ""}, // an overlong name loses its extension
        {"ABCDEFGH.TXT", "ABCDEFGH", "TXT"},
        {"A.LONGEXT", "A", "LON"},
        {"NAME.", "NAME", ""},
        {"", "", ""},
    };
    for (const splitname_case& c : cases) {
        char name[9];
        char ext[4];
        std::memset(name, 'x', sizeof name);
        std::memset(ext, 'x', sizeof ext);
        splitname(c.text, name, ext);
        EXPECT_STREQ(name, c.name) << c.text;
        EXPECT_STREQ(ext, c.ext) << c.text;
    }
}

struct splitpath_case {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
};

TEST(TextSplitPath, Table) {
    const splitpath_case cases[] = {
        {"A:X", "A:", "", "X", ""},
        {"\\A\\B\\C.D", "", "\\A\\B\\", "C", ".D"},
        {"C:/DATA/X.DIR", "C:", "/DATA/", "X", ".DIR"}, // a slash stays a slash
        {"C:\\SUB/DIR\\F", "C:", "\\SUB/DIR\\", "F", ""},
        {"B:", "B:", "", "", ""},
        {"X", "", "", "X", ""},
        {"\\ABCDEFGHIJ\\F", "", "\\ABCDEFGH\\", "F", ""}, // 8 characters per component
        {"ABCDEFGHIJ.TXT", "", "", "ABCDEFGH", ".TXT"},
        {"A.BCDEF", "", "", "A", ".BCD"}, // the dot and up to 3 more
        {"A.B.C", "", "", "A", ".B.C"},
        {"", "", "", "", ""},
    };
    for (const splitpath_case& c : cases) {
        pathparts parts;
        std::memset(&parts, 'x', sizeof parts);
        splitpath(c.path, &parts);
        EXPECT_STREQ(parts.drive, c.drive) << c.path;
        EXPECT_STREQ(parts.dir, c.dir) << c.path;
        EXPECT_STREQ(parts.name, c.name) << c.path;
        EXPECT_STREQ(parts.ext, c.ext) << c.path;
    }
}

TEST(TextSplitPath, OverlongDirectoryStopsAt63Characters) {
    std::string path;
    for (int i = 0; i < 10; ++i)
        path += "\\ABCDEFGH";
    path += "\\N.E";
    pathparts parts;
    splitpath(path.c_str(), &parts);

    // Characters go no further than directory position 61 and separators no further
    // than 62: the seventh component loses its last letter, its separator still lands.
    std::string expected = path.substr(0, 62) + "\\";
    EXPECT_EQ(std::string(parts.dir), expected);
    EXPECT_EQ(std::strlen(parts.dir), 63u);
    EXPECT_EQ(reinterpret_cast<const char*>(&parts)[66], 0);
    EXPECT_STREQ(parts.name, "N");
    EXPECT_STREQ(parts.ext, ".E");
}

TEST(TextMergePath, FieldsComeFromPathElseDefault) {
    struct {
        const char* path;
        const char* def;
        const char* expected;
    } cases[] = {
        {"B:", "C:\\DATA\\FILES.DIR", "B:\\DATA\\FILES.DIR"},
        {"A:", "DISKLORE.DIR", "A:DISKLORE.DIR"},
        {"X.CNF", "C:\\DIR\\DISKLORE.CNF", "C:\\DIR\\X.CNF"},
        {"\\SUB\\", "DISKLORE.DIR", "\\SUB\\DISKLORE.DIR"},
        {"NAME", "C:\\D\\OLD.EXT", "C:\\D\\NAME.EXT"},
        {"", "A.B", "A.B"},
        {"D:\\X\\Y.Z", "C:\\DATA\\FILES.DIR", "D:\\X\\Y.Z"},
    };
    for (const auto& c : cases) {
        char out[78];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(mergepath(c.path, c.def, out), out);
        EXPECT_STREQ(out, c.expected) << c.path << " + " << c.def;
    }
}

// A temporary stream holding the given bytes, rewound for reading.
FILE* stream_with(const std::string& bytes) {
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

TEST(TextReadLine, SplitsLongLinesAndDropsTheNthCharacter) {
    FILE* f = stream_with("ABCDEFG\nXY");
    char buf[5];
    EXPECT_EQ(readline(buf, 5, f), buf);
    EXPECT_STREQ(buf, "ABCD");
    EXPECT_EQ(readline(buf, 5, f), buf);
    EXPECT_STREQ(buf, "FG");
    // A last line without a newline is not a line, though the buffer holds it.
    EXPECT_EQ(readline(buf, 5, f), nullptr);
    EXPECT_STREQ(buf, "XY");
    std::fclose(f);
}

TEST(TextReadLine, KeepsCp437BytesAndReadsEmptyLines) {
    FILE* f = stream_with("\xC1\xC2\n\n\x8A\x82t\xE9\n");
    char buf[16];
    EXPECT_EQ(readline(buf, sizeof buf, f), buf);
    EXPECT_STREQ(buf, "\xC1\xC2");
    EXPECT_EQ(readline(buf, sizeof buf, f), buf);
    EXPECT_STREQ(buf, "");
    // 8Ah is a letter (e grave), not a line end.
    EXPECT_EQ(readline(buf, sizeof buf, f), buf);
    EXPECT_STREQ(buf, "\x8A\x82t\xE9");
    EXPECT_EQ(readline(buf, sizeof buf, f), nullptr);
    std::fclose(f);
}

TEST(TextWriteLine, AppendsNewline) {
    FILE* f = std::tmpfile();
    EXPECT_EQ(writeline("HELLO", f), 0);
    EXPECT_EQ(writeline("", f), 0);
    std::rewind(f);
    char buf[16] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    EXPECT_EQ(std::string(buf, n), "HELLO\n\n");
    std::fclose(f);
}

TEST(TextWriteLine, FullDeviceFails) {
    FILE* f = std::fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    EXPECT_EQ(writeline("DATA", f), -1);
    EXPECT_EQ(writeline("", f), -1); // the newline alone fails too
    std::fclose(f);
}

TEST(TextInsertChr, ShiftsFieldAndDropsLastCharacter) {
    struct {
        int pos;
        const char* expected;
    } cases[] = {{1, "AXBC"}, {0, "XABC"}, {3, "ABCX"}};
    for (const auto& c : cases) {
        char buf[8] = "ABCDEFG";
        insertchr(buf, 'X', c.pos, 4);
        EXPECT_STREQ(buf, c.expected) << "pos " << c.pos; // terminated at the field end
    }
}

TEST(TextTrimRight, RemovesTrailingBlanksOnly) {
    struct {
        const char* text;
        const char* result;
        int length;
    } cases[] = {
        {"Volume ", "Volume", 6}, {"   ", "", 0}, {"", "", 0}, {"A B", "A B", 3}, {" A  ", " A", 2},
    };
    for (const auto& c : cases) {
        char buf[16];
        std::strcpy(buf, c.text);
        EXPECT_EQ(trimright(buf), c.length) << '"' << c.text << '"';
        EXPECT_STREQ(buf, c.result);
    }
}

TEST(TextCleanLine, CutsAtLineEndsAndBlanksFF) {
    struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"AB\r\nCD", "AB"},
        {"A\nB\rC", "A"},
        {"X\rY\nZ", "X"},
        {"A\xFF"
         "B\xFF",
         "A B "},
        {"PLAIN", "PLAIN"},
    };
    for (const auto& c : cases) {
        char buf[16];
        std::strcpy(buf, c.text);
        cleanline(buf);
        EXPECT_STREQ(buf, c.result);
    }
}

TEST(TextFreeIfSet, ReleasesBlockAndIgnoresNull) {
    size_t before = core_in_use();
    freeifset(nullptr);
    char* p = core_strdup("TEXT");
    ASSERT_NE(p, nullptr);
    EXPECT_GT(core_in_use(), before);
    freeifset(p);
    EXPECT_EQ(core_in_use(), before);
}

// getnumber runs on the headless console: keys from the queue, output collected.
class TextGetNumber : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_init_headless();
        platform_take_output();
    }
    void TearDown() override { platform_take_output(); }

    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }
};

TEST_F(TextGetNumber, AnswersAndDefault) {
    struct {
        const char* keys;
        int32_t expected;
    } cases[] = {
        {"\r", 10},     // Enter on the shown default
        {"25\r", 25},   // the first key replaces the default
        {"12AB\r", 12}, // digits up to the first non-digit
        {" -7\r", -7},  // leading blank and sign
        {"99999\r", 99999},
    };
    for (const auto& c : cases) {
        platform_feed_input(c.keys);
        EXPECT_EQ(getnumber(10), c.expected) << c.keys;
        EXPECT_EQ(inputaborted, 0) << c.keys;
        EXPECT_NE(platform_take_output().find(": 10"), std::string::npos) << c.keys;
    }
}

TEST_F(TextGetNumber, EscReturnsDefaultWithAbortSet) {
    platform_feed_input("\x1b");
    EXPECT_EQ(getnumber(10), 10);
    EXPECT_EQ(inputaborted, 1);
}

TEST_F(TextGetNumber, NonNumberAsksAgain) {
    platform_feed_input("AB\r42\r");
    EXPECT_EQ(getnumber(10), 42);
    std::string out = platform_take_output();
    const size_t msg = out.find("Must enter a number (or just hit return for default)");
    ASSERT_NE(msg, std::string::npos);
    EXPECT_EQ(count(out, ": 10"), 2u);
    EXPECT_NE(out.find(": 10", msg), std::string::npos);   // the question follows the message
    EXPECT_EQ(out.find("hit any key"), std::string::npos); // no wait for a key
}

TEST_F(TextGetNumber, AnswerIsReleased) {
    const size_t before = core_in_use();
    platform_feed_input("X\r7\r");
    EXPECT_EQ(getnumber(0), 7);
    EXPECT_EQ(core_in_use(), before);
}

} // namespace
