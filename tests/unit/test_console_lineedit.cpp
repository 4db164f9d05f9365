// The line editor and filespec lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "config/config.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "platform/core.h"
#include "platform/dos.h"

namespace {

// TearDown puts this budget back, because two of the tests lower it to make allocations fail.
constexpr size_t DEFAULT_BUDGET = 16u << 20;

// Alt with a letter or digit, as a terminal sends it.
std::string alt(char c) {
    return std::string("\x1b") + c;
}
const std::string key_f1 = "\x1bOP", key_up = "\x1b[A";

// The category texts are global pointers, so the fixture swaps in its own buffers and returns the
// old pointers afterwards. Memory in use is recorded once everything is set up, which lets a test
// find a leak by comparing against base_core.
class ConsoleLineEdit : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_init_headless();
        config_program_defaults();
        console_chars_to_stream = false;
        setcolours(0);
        dos_flushkbd();
        platform_take_output();
        std::copy(std::begin(categories), std::end(categories), saved.begin());
        std::fill(std::begin(categories), std::end(categories), nullptr);
        std::strcpy(cat_b, "Backup disk");
        std::strcpy(cat_q, "q-text");
        cat_c[0] = '\0';
        categories['B' - 'A'] = cat_b;
        categories['Q' - 'A'] = cat_q;
        categories['C' - 'A'] = cat_c; // empty text; D has no text at all
        base_core = core_in_use();
    }
    void TearDown() override {
        core_set_budget(DEFAULT_BUDGET);
        // The slots point into arrays that belong to this object and would dangle once it is
        // destroyed.
        std::copy(saved.begin(), saved.end(), std::begin(categories));
        dos_flushkbd();
    }
    // Runs getname on the keys; the answer as a string ("<null>" for none).
    std::string edit(const std::string& keys, int size, int upcase) {
        platform_feed_input(keys);
        char* answer = getname(size, upcase);
        // The text is copied before the block is freed, since getname hands its answer over to the
        // caller. An empty answer arrives as a null pointer.
        std::string s = answer ? answer : "<null>";
        core_free(answer);
        return s;
    }
    std::array<char*, CATEGORY_COUNT> saved{};
    char cat_b[CATEGORY_SIZE] = {}, cat_q[CATEGORY_SIZE] = {}, cat_c[CATEGORY_SIZE] = {};
    size_t base_core = 0;
};

TEST_F(ConsoleLineEdit, Answers) {
    struct Case {
        const char* what;
        std::string keys;
        // The size counts the terminator, so 12 allows eleven characters.
        int size, upcase;
        const char* answer;
        uint16_t aborted;
        int beeps;
    };
    // A typed character that does not fit beeps, but a category text is cut without a sound: with
    // size 8, x and "Backup disk" give the seven characters XBACKUP. Keys with no text behind them
    // beep and leave the answer as it was.
    const Case cases[] = {
        {"typed", "abc\r", 12, 1, "ABC", 0, 0},
        {"kept case", "aBc\r", 12, 0, "aBc", 0, 0},
        {"twelfth key beeps", "ABCDEFGHIJKL\r", 12, 1, "ABCDEFGHIJK", 0, 1},
        {"backspace", "ab\bc\r", 12, 0, "ac", 0, 0},
        {"backspace at start", "\b\bx\r", 12, 0, "x", 0, 0},
        {"backspace empties", "a\b\r", 12, 0, "<null>", 0, 0},
        {"empty", "\r", 12, 0, "<null>", 0, 0},
        {"escape", "ab\x1b", 12, 0, "<null>", 1, 0},
        {"controls beep",
         "a\x01\x1c\x0a"
         "b\r",
         12, 0, "ab", 0, 3},
        {"high bytes as typed", "\x81\xe1z\r", 12, 1, "\x81\xe1Z", 0, 0},
        {"Alt-B upper-cased", alt('b') + "\r", 12, 1, "BACKUP DISK", 0, 0},
        {"Alt-B as stored", alt('b') + "\r", 12, 0, "Backup disk", 0, 0},
        {"Alt-B cut to fit", "x" + alt('b') + "\r", 8, 1, "XBACKUP", 0, 0},
        {"Alt-B into a full answer", "abcdefg" + alt('b') + "\r", 8, 0, "abcdefg", 0, 0},
        {"Alt-Q then typing", alt('q') + "!\r", 12, 0, "q-text!", 0, 0},
        {"Alt-C empty text", alt('c') + "a\r", 12, 0, "a", 0, 1},
        {"Alt-D no text", alt('d') + "a\r", 12, 0, "a", 0, 1},
        {"Alt-1", alt('1') + "a\r", 12, 0, "a", 0, 1},
        {"F1", key_f1 + "a\r", 12, 0, "a", 0, 1},
        {"cursor keys", key_up + key_up + "a\r", 12, 0, "a", 0, 2},
    };
    for (const Case& c : cases) {
        // 7 is neither of the two results, so the check fails if getname leaves the flag
        // untouched.
        inputaborted = 7;
        EXPECT_EQ(edit(c.keys, c.size, c.upcase), c.answer) << c.what;
        EXPECT_EQ(inputaborted, c.aborted) << c.what;
        std::string out = platform_take_output();
        EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), c.beeps) << c.what;
    }
    EXPECT_EQ(core_in_use(), base_core);
}

TEST_F(ConsoleLineEdit, EchoOnTheScreen) {
    struct Case {
        std::string keys;
        int upcase;
        const char* output;
    };
    // The row is erased while the answer is still empty. A backspace at the start therefore erases
    // once and the x after it erases again, which is why two erase sequences are expected there.
    const Case cases[] = {
        // The first key clears what stood after the prompt.
        {"ab\r", 0,
         "\x1b[Ka"
         "b\r\n"},
        {"ab\bc\r", 1, "\x1b[KAB\b \bC\r\n"},
        {"\bx\r", 0, "\x1b[K\x1b[Kx\r\n"},
        {alt('b') + "\r", 1, "BACKUP DISK\x1b[K\r\n"},
        {"ab\x1b", 0, "\x1b[Kab*** Command aborted ***\r\n"},
    };
    for (const Case& c : cases) {
        platform_feed_input(c.keys);
        core_free(getname(12, c.upcase));
        EXPECT_EQ(platform_take_output(), c.output) << c.keys;
    }
}

TEST_F(ConsoleLineEdit, OutOfCoreCountsAsAborted) {
    // Setting the budget to what is already in use leaves nothing for the answer buffer. The k
    // that is fed dismisses the error message.
    core_set_budget(core_in_use());
    platform_feed_input("k");
    inputaborted = 0;
    EXPECT_EQ(getname(12, 1), nullptr);
    EXPECT_EQ(inputaborted, 1);
    std::string out = platform_take_output();
    EXPECT_NE(out.find("Out of memory in getname"), std::string::npos) << out;
    EXPECT_NE(out.find(" - hit any key"), std::string::npos) << out;
}

TEST_F(ConsoleLineEdit, GetListKeepsTheOrderOfEntry) {
    // Each carriage return ends one entry, and the last one, an empty answer, ends the list. Names
    // are stored in upper case, split at the dot.
    platform_feed_input("*.com\rREAD.ME\r\r");
    filespec* list = GET_LIST();
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->name, "*");
    EXPECT_STREQ(list->ext, "COM");
    ASSERT_NE(list->next, nullptr);
    EXPECT_STREQ(list->next->name, "READ");
    EXPECT_STREQ(list->next->ext, "ME");
    EXPECT_EQ(list->next->next, nullptr);
    EXPECT_EQ(inputaborted, 0);
    std::string out = platform_take_output();
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // prefix.
    EXPECT_EQ(out.rfind("Filespec: ", 0), 0u) << out;
    freelist(list);
    EXPECT_EQ(core_in_use(), base_core);
}

TEST_F(ConsoleLineEdit, GetListEndsAtOnce) {
    platform_feed_input("\r");
    EXPECT_EQ(GET_LIST(), nullptr);
    EXPECT_EQ(inputaborted, 0);
    // An empty list is a null pointer, and freelist has to accept it.
    freelist(nullptr);
}

TEST_F(ConsoleLineEdit, GetListAbortDropsTheWholeList) {
    // Escape comes at the third prompt, when two nodes already exist. Both must be released and
    // null returned, not a shortened list.
    platform_feed_input("A.B\rC.D\r\x1b");
    EXPECT_EQ(GET_LIST(), nullptr);
    EXPECT_EQ(inputaborted, 1);
    EXPECT_EQ(core_in_use(), base_core);
}

TEST_F(ConsoleLineEdit, GetListOutOfCoreForANode) {
    // Room for the answer but not for its node.
    core_set_budget(core_in_use() + 13 + sizeof(filespec) - 1);
    // The budget is one byte short: the answer takes its 13 bytes and the node then finds
    // sizeof(filespec) - 1. The k is for the error message, which waits for a key.
    platform_feed_input("A.B\rk");
    EXPECT_EQ(GET_LIST(), nullptr);
    std::string out = platform_take_output();
    EXPECT_NE(out.find("\x1b[25;1H"), std::string::npos) << out;
    EXPECT_NE(out.find("Out of memory in GET_LIST"), std::string::npos) << out;
    core_set_budget(DEFAULT_BUDGET);
    // The answer that never got a node must have been freed too.
    EXPECT_EQ(core_in_use(), base_core);
}

} // namespace
