// Key input: extended keys and the PF-key translation, one-key answers and the waits.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "config/config.h"
#include "console/console.h"
#include "platform/dos.h"

namespace {

// What a terminal sends for F1..F10 (xterm), and the other keys used here.
const char* const fkey[11] = {"",         "\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",  "\x1b[15~",
                              "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~"};
const char* const key_up = "\x1b[A";
// The literal is split because a hex escape takes in every hex digit that follows: written as one
// piece, the letter a would become part of the escape.
const char* const key_alt_a = "\x1b"
                              "a";

// Keys are fed as terminal bytes before the call under test reads them. Both ends of a test empty
// the keyboard queue and clear breakhit, so leftover keys cannot answer the next test's prompt.
class ConsoleKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_init_headless();
        config_program_defaults();
        config_info.ibm_pf_layout = 1;
        console_chars_to_stream = false;
        setcolours(0);
        dos_flushkbd();
        platform_take_output();
        breakhit = 0;
    }
    void TearDown() override {
        config_program_defaults();
        dos_flushkbd();
        breakhit = 0;
    }
};

// Odd function keys become F1 to F5 and even ones F6 to F10, as on a keyboard with two columns of
// keys. F3, for example, reads as 0x3D00 and is translated to 0x3C00, the code of F2. Other
// extended keys pass through unchanged.
TEST_F(ConsoleKeys, PfTranslationFollowsTheTwoColumnLayout) {
    struct Case {
        std::string keys;
        // An extended key carries its scan code in the high byte and zero in the low byte.
        uint16_t read, translated;
    };
    const Case cases[] = {
        {fkey[1], 0x3B00, 0x3B00},  {fkey[2], 0x3C00, 0x4000}, {fkey[3], 0x3D00, 0x3C00},
        {fkey[4], 0x3E00, 0x4100},  {fkey[5], 0x3F00, 0x3D00}, {fkey[6], 0x4000, 0x4200},
        {fkey[7], 0x4100, 0x3E00},  {fkey[8], 0x4200, 0x4300}, {fkey[9], 0x4300, 0x3F00},
        {fkey[10], 0x4400, 0x4400}, {key_up, 0x4800, 0x4800},  {key_alt_a, 0x1E00, 0x1E00}};
    for (const Case& c : cases) {
        config_info.ibm_pf_layout = 1;
        platform_feed_input(c.keys);
        EXPECT_EQ(getkey(), c.translated) << std::hex << c.read;
        config_info.ibm_pf_layout = 0;
        platform_feed_input(c.keys);
        EXPECT_EQ(getkey(), c.read) << std::hex << c.read;
    }
}

TEST_F(ConsoleKeys, OrdinaryKeysAreTheirCharacterCode) {
    // Escape followed by a carriage return counts as two keys, unlike Escape with a letter, which
    // is Alt. The last byte must come back as 0xE1, not sign-extended to a negative number.
    platform_feed_input("a\x03\x1b\r\xe1");
    EXPECT_EQ(getkey(), 'a');
    EXPECT_EQ(getkey(), 3);
    EXPECT_EQ(getkey(), 0x1B);
    EXPECT_EQ(getkey(), 0x0D);
    EXPECT_EQ(getkey(), 0xE1);
    EXPECT_EQ(platform_take_output(), "");
}

TEST_F(ConsoleKeys, GetkeyechoEchoesAndUpperCases) {
    struct Case {
        int default_char;
        std::string keys;
        int result;
        std::string output;
    };
    // A default is printed with a backspace after it, so a typed answer overwrites it: 'N' with y
    // gives N, backspace, Y. With 0xFF no default is shown, and Enter returns its own code.
    const Case cases[] = {
        {'Y', "\r", 'Y', "Y\b\r\n"}, {0xFF, "\r", 0x0D, "\r\n"},  {0xFF, "a", 'A', "A\r\n"},
        {'N', "y", 'Y', "N\bY\r\n"}, {0xFF, "\x01", 1, "^A\r\n"}, {0xFF, "\x1b", 0x1B, "^[\r\n"},
        {' ', "\r", ' ', " \b\r\n"}, {0xFF, "7", '7', "7\r\n"},
    };
    for (const Case& c : cases) {
        platform_feed_input(c.keys);
        EXPECT_EQ(getkeyecho(c.default_char), c.result) << c.keys;
        EXPECT_EQ(platform_take_output(), c.output) << c.keys;
    }
}

TEST_F(ConsoleKeys, GetkeyechoLeavesAnExtendedKeysScanCode) {
    platform_feed_input(fkey[1]);
    EXPECT_EQ(getkeyecho(0xFF), 0);
    EXPECT_EQ(platform_take_output(), "^@\r\n");
    // The zero returned above is only the first half of the key. The scan code stays queued for
    // the caller to fetch.
    EXPECT_EQ(dos_conin(), 0x3B);
}

TEST_F(ConsoleKeys, YesnoAnswersAndDefaults) {
    const std::string again = "\r\nY or N answer required: ";
    struct Case {
        int default_answer;
        std::string keys;
        int result;
        std::string output;
    };
    // Enter picks the default for 0 and 1. With 2 a blank is shown instead and Enter is refused,
    // so the question is repeated until Y or N arrives.
    const Case cases[] = {
        {1, "\r", 1, "Y\b\r\n"},
        {1, "n", 0, "Y\bN\r\n"},
        {0, "\r", 0, "N\b\r\n"},
        {0, "y", 1, "N\bY\r\n"},
        {1, "x\r", 1, "Y\bX\r\n" + again + "Y\b\r\n"},
        {2, "\rN", 0, " \b\r\n" + again + " \bN\r\n"},
    };
    for (const Case& c : cases) {
        platform_feed_input(c.keys);
        EXPECT_EQ(yesno(c.default_answer), c.result) << c.default_answer << " " << c.keys;
        EXPECT_EQ(platform_take_output(), c.output) << c.default_answer << " " << c.keys;
    }
}

TEST_F(ConsoleKeys, MorePauseSetsBreakOnCtrlC) {
    platform_feed_input("a");
    more_pause();
    EXPECT_EQ(breakhit, 0);
    EXPECT_EQ(platform_take_output(), "--More--\x1b[H\x1b[2J");
    platform_feed_input("\x03");
    more_pause();
    EXPECT_EQ(breakhit, 1);
}

TEST_F(ConsoleKeys, WaitMainMenuDiscardsOneKey) {
    platform_feed_input("qz");
    wait_main_menu();
    EXPECT_EQ(platform_take_output(), "Hit any key for main menu...");
    // Only q was used up, so the z behind it is the next key read.
    EXPECT_EQ(dos_conin(), 'z');
}

TEST_F(ConsoleKeys, InvalidKeyComplainsAndWaits) {
    platform_feed_input("az");
    invalid_key();
    EXPECT_EQ(platform_take_output(),
              "\a\r\n\x1b[1;37;40mWhat?\x1b[0;37;40m\x1b[K\x1b[1;37;40m - hit any "
              "key\x1b[0;37;40m\r\n");
}

} // namespace
