/*
 * Checks how raw terminal bytes turn into PC key codes. A table of inputs with their expected keys
 * is run twice through one helper, once with each input whole and once a byte at a time, so every
 * row also tests that split reads give the same result. The helper starts each run with a fresh
 * decoder, because undecided bytes are carried in it from call to call, and ends with an empty
 * idle call that forces a decision on them. The remaining tests drive the decoder by hand to look
 * at the state between reads, which the table cannot show, and check the letter scan codes
 * directly.
 */
#include "platform/terminal/keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The scan code goes in the high byte and the low byte stays 0, so X(0x48) is 0x4800 and cannot be
// confused with the character 'H', which is 0x48. The shift is done in int, so no bits of the
// uint8_t are lost.
constexpr pc_key X(uint8_t scan) {
    return static_cast<pc_key>(scan << 8);
}

// Makes input readable in failure messages: ESC [ A prints as <1B>[A. A space counts as
// unprintable here and shows as <20>, so it can't be overlooked.
std::string show(const std::string& bytes) {
    std::string s;
    // Taking each byte as unsigned keeps 0x80 and above positive; a signed char would be
    // sign-extended and print as more than two hex digits.
    for (unsigned char c : bytes) {
        char b[8];
        if (c >= 0x21 && c < 0x7F)
            s += static_cast<char>(c);
        else {
            std::snprintf(b, sizeof b, "<%02X>", c);
            s += b;
        }
    }
    return s;
}

// Rows fill this by position, so the order of the fields matters. A row that sets line_input has
// to spell out utf8 before it.
struct key_case {
    const char* what;
    std::string input;
    std::vector<pc_key> keys; // with the input settled (nothing more comes)
    bool utf8 = false;
    bool line_input = false;
};

// Both modes must return the same keys. Passing false says more bytes may follow, so a trailing
// ESC is held back until the final call with true settles it as 0x1B.
std::vector<pc_key> decode_all(const key_case& c, bool byte_by_byte) {
    key_decoder d;
    d.utf8 = c.utf8;
    d.line_input = c.line_input;
    std::deque<pc_key> out;
    if (byte_by_byte) {
        // The view points at a loop variable that is gone after the iteration, so the decoder has
        // to keep its own copy of any byte it still needs.
        for (char b : c.input)
            keys_decode(d, std::string_view(&b, 1), false, out);
    } else {
        keys_decode(d, c.input, false, out);
    }
    keys_decode(d, "", true, out);
    // After the idle call nothing may stay pending, even for a row that yields no keys, such as
    // the unfinished CSI.
    EXPECT_FALSE(keys_waiting(d));
    return {out.begin(), out.end()};
}

// Some literals are split because a hex escape takes every hex digit after it: "\x1ba" would be
// one oversized escape, not ESC and 'a'. The NUL row builds its string by length, since a literal
// would end at the NUL. Many rows for ignored input end in an ordinary key, which shows that the
// decoder stops at the right byte and doesn't swallow what follows.
const std::vector<key_case> key_cases = {
    {"plain letters", "aZ1", {'a', 'Z', '1'}},
    {"Ctrl-C is byte 3", "\x03", {3}},
    {"Backspace as DEL", "\x7f", {8}},
    {"Backspace as BS", "\x08", {8}},
    {"Enter", "\r", {0x0D}},
    {"Ctrl-Enter on a terminal", "\n", {0x0A}},
    {"Ctrl-@ is 0 then 3", std::string(1, '\0'), {X(0x03)}},
    {"lone ESC", "\x1b", {0x1B}},
    {"ESC ESC is two ESCs", "\x1b\x1b", {0x1B, 0x1B}},
    {"ESC before Enter", "\x1b\r", {0x1B, 0x0D}},
    // function keys: xterm, VT220/rxvt and Linux console forms
    {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {X(0x3B), X(0x3C), X(0x3D), X(0x3E)}},
    {"VT220 F1-F5",
     "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
     {X(0x3B), X(0x3C), X(0x3D), X(0x3E), X(0x3F)}},
    {"F5-F10",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {X(0x3F), X(0x40), X(0x41), X(0x42), X(0x43), X(0x44)}},
    {"Linux console F1-F5",
     "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {X(0x3B), X(0x3C), X(0x3D), X(0x3E), X(0x3F)}},
    {"Shift-F1", "\x1b[1;2P", {X(0x54)}},
    {"Alt-F1", "\x1b[1;3P", {X(0x68)}},
    {"Shift-F10 and Ctrl-F5", "\x1b[21;2~\x1b[15;5~", {X(0x5D), X(0x62)}},
    {"Linux console and VT220 Shift-F1 to Shift-F10 (F11-F20)",
     "\x1b[23~\x1b[24~\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~",
     {X(0x54), X(0x55), X(0x56), X(0x57), X(0x58), X(0x59), X(0x5A), X(0x5B), X(0x5C), X(0x5D)}},
    {"rxvt Ctrl-Shift-F1 and numbers between F20s", "\x1b[23^\x1b[27~\x1b[30~x", {X(0x5E), 'x'}},
    {"Alt-F1 with Alt sending ESC",
     "\x1b\x1bOP\x1b\x1b[11~\x1b\x1b[[A",
     {X(0x68), X(0x68), X(0x68)}},
    {"Alt-F10 with Alt sending ESC", "\x1b\x1b[21~", {X(0x71)}},
    {"ESC before a cursor key stays ESC", "\x1b\x1b[A", {0x1B, X(0x48)}},
    {"ESC ESC O typed quickly", "\x1b\x1bO", {0x1B, X(0x18)}},
    {"xterm Ctrl-Enter forms", "\x1b[27;5;13~\x1b[13;5u\x1b[27;5;9~x", {0x0A, 0x0A, 'x'}},
    // cursor block
    {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {X(0x48), X(0x50), X(0x4D), X(0x4B)}},
    {"application-mode arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {X(0x48), X(0x50), X(0x4D), X(0x4B)}},
    {"Home forms", "\x1b[H\x1bOH\x1b[1~\x1b[7~", {X(0x47), X(0x47), X(0x47), X(0x47)}},
    {"End forms", "\x1b[F\x1bOF\x1b[4~\x1b[8~", {X(0x4F), X(0x4F), X(0x4F), X(0x4F)}},
    {"Insert Delete PgUp PgDn",
     "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
     {X(0x52), X(0x53), X(0x49), X(0x51)}},
    {"Ctrl-Left Ctrl-Right Ctrl-End", "\x1b[1;5D\x1b[1;5C\x1b[1;5F", {X(0x73), X(0x74), X(0x75)}},
    {"rxvt Ctrl-arrows and Ctrl-End", "\x1bOd\x1bOc\x1b[8^", {X(0x73), X(0x74), X(0x75)}},
    {"Shift-arrow reads as the arrow", "\x1b[1;2A", {X(0x48)}},
    {"Shift-Tab", "\x1b[Z", {X(0x0F)}},
    // Alt
    {"Alt-a",
     "\x1b"
     "a",
     {X(0x1E)}},
    {"Alt-A upper case alike",
     "\x1b"
     "A",
     {X(0x1E)}},
    {"Alt letters of each row",
     "\x1bq\x1bp\x1bl\x1bz\x1bm",
     {X(0x10), X(0x19), X(0x26), X(0x2C), X(0x32)}},
    {"ESC then O typed quickly is Alt-O", "\x1bO", {X(0x18)}},
    {"Alt-1 and Alt-0",
     "\x1b"
     "1\x1b"
     "0",
     {X(0x78), X(0x81)}},
    // unknown sequences vanish whole and the next key survives
    {"unknown CSI final", "\x1b[5Jx", {'x'}},
    {"unknown tilde number", "\x1b[99~x", {'x'}},
    {"focus report", "\x1b[Ix", {'x'}},
    {"SGR mouse report", "\x1b[<0;10;5Mx", {'x'}},
    {"CSI with intermediate", "\x1b[1 qx", {'x'}},
    {"unknown SS3", "\x1bOzx", {'x'}},
    {"over-long CSI", "\x1b[" + std::string(40, '1') + "~x", {'x'}},
    {"CSI broken by a control byte", "\x1b[1\r", {0x0D}},
    {"incomplete CSI at the end", "\x1b[1;", {}},
    // 8-bit input
    {"raw high byte without UTF-8", "\x82", {0x82}},
    {"UTF-8 e acute", "\xc3\xa9", {0x82}, true},
    {"UTF-8 box drawing", "\xe2\x95\x94\xe2\x96\x88", {0xC9, 0xDB}, true},
    {"UTF-8 sharp s and beta alike", "\xc3\x9f\xce\xb2", {0xE1, 0xE1}, true},
    {"UTF-8 without CP437 glyph dropped",
     "\xe2\x82\xac"
     "a",
     {0xEE, 'a'},
     true},
    {"UTF-8 CJK dropped",
     "\xe4\xb8\xad"
     "a",
     {'a'},
     true},
    {"UTF-8 emoji dropped",
     "\xf0\x9f\x98\x80"
     "a",
     {'a'},
     true},
    {"glyph of a control byte dropped",
     "\xe2\x99\xa5"
     "a",
     {'a'},
     true},
    {"stray continuation byte dropped",
     "\x80"
     "a",
     {'a'},
     true},
    {"truncated UTF-8 then ASCII",
     "\xc3"
     "a",
     {'a'},
     true},
    {"overlong UTF-8 dropped",
     "\xe0\x80\xa1"
     "a",
     {'a'},
     true},
    // input that is not a terminal
    {"pipe LF is Enter", "a\nb", {'a', 0x0D, 'b'}, false, true},
    {"pipe CR LF is one Enter", "a\r\nb", {'a', 0x0D, 'b'}, false, true},
    {"pipe CR LF LF is two", "\r\n\n", {0x0D, 0x0D}, false, true},
    {"pipe still decodes sequences", "\x1b[A\x1b", {X(0x48), 0x1B}, false, true},
};

} // namespace

TEST(PlatformKeys, DecodesTableWhole) {
    for (const auto& c : key_cases) {
        EXPECT_EQ(decode_all(c, false), c.keys) << c.what << ": " << show(c.input);
    }
}

// Terminals split sequences across reads; the keys must not depend on where.
TEST(PlatformKeys, DecodesTableByteByByte) {
    // Here a sequence such as ESC ESC O P passes through prefixes that are keys themselves when
    // input stops there. The decoder must hold them back to deliver the single Alt-F1, 0x6800.
    for (const auto& c : key_cases) {
        EXPECT_EQ(decode_all(c, true), c.keys) << c.what << ": " << show(c.input);
    }
}

TEST(PlatformKeys, LoneEscWaitsForTheDelay) {
    key_decoder d;
    std::deque<pc_key> out;
    keys_decode(d, "\x1b", false, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(keys_waiting(d));
    keys_decode(d, "", true, out);
    // ASSERT ends the test on a wrong count, so out[0] is never read from an empty deque.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], 0x1B);
    EXPECT_FALSE(keys_waiting(d));
}

// The final byte alone must complete the key, without an idle call. The parameter 5 marks Ctrl, so
// the three reads join to ESC [ 1 ; 5 D and give Ctrl-Left, 0x7300.
TEST(PlatformKeys, SequenceCompletedBeforeTheDelayIsAKey) {
    key_decoder d;
    std::deque<pc_key> out;
    keys_decode(d, "\x1b[", false, out);
    keys_decode(d, "1;5", false, out);
    EXPECT_TRUE(out.empty());
    keys_decode(d, "D", false, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], X(0x73));
    EXPECT_FALSE(keys_waiting(d));
}

TEST(PlatformKeys, PartialUtf8WaitsThenIsDroppedWhenIdle) {
    key_decoder d;
    d.utf8 = true;
    std::deque<pc_key> out;
    // These are the first two bytes of a three-byte character; with 0x94 added, the table expects
    // 0xC9.
    keys_decode(d, "\xe2\x95", false, out);
    EXPECT_TRUE(keys_waiting(d));
    keys_decode(d, "", true, out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(keys_waiting(d));
}

// CR and LF arriving in separate reads still make one Enter on line input.
TEST(PlatformKeys, PipeCrLfAcrossReads) {
    key_decoder d;
    d.line_input = true;
    std::deque<pc_key> out;
    // The CR yields Enter at once, the first LF is absorbed as its partner, and the second LF
    // counts as a new Enter: three reads, two keys. The decoder therefore has to remember the CR
    // between calls.
    keys_decode(d, "\r", false, out);
    keys_decode(d, "\n", false, out);
    keys_decode(d, "\n", false, out);
    EXPECT_EQ(std::vector<pc_key>(out.begin(), out.end()), (std::vector<pc_key>{0x0D, 0x0D}));
}

// Scan codes run consecutively along each keyboard row, so a letter's code is the row's first code
// plus its position: 'E' is at index 2 of the top row, giving 0x10 + 2 = 0x12.
TEST(PlatformKeys, LetterScanCodes) {
    const std::string rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const uint8_t first[] = {0x10, 0x1E, 0x2C};
    for (int r = 0; r < 3; ++r) {
        for (size_t i = 0; i < rows[r].size(); ++i) {
            uint8_t c = static_cast<uint8_t>(rows[r][i]);
            EXPECT_EQ(keys_letter_scan(c), first[r] + i) << rows[r][i];
            // Adding 32 turns an ASCII capital into its lower-case letter, which must share the
            // same scan code.
            EXPECT_EQ(keys_letter_scan(static_cast<uint8_t>(c + 32)), first[r] + i) << rows[r][i];
        }
    }
    // Zero means the character is not a letter. '@' is the code just below 'A', so it tests the
    // lower edge of the range.
    EXPECT_EQ(keys_letter_scan('1'), 0);
    EXPECT_EQ(keys_letter_scan('@'), 0);
}
