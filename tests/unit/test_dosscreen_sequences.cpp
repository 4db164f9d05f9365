// The DOS console acts on an escape sequence that comes whole in one write at once; it
// must do exactly what it does when the same bytes come one at a time (held until the
// sequence is complete): the same bytes to the terminal and the same shadow screen.
#include "platform/dos.h"
#include "platform/terminal/dosscreen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct console_result {
    std::string sent;
    dos_screen screen;
};

console_result write_console(const std::string& text, bool byte_by_byte) {
    platform_init_headless();
    platform_take_output();
    if (byte_by_byte) {
        for (char c : text)
            con_write(&c, 1);
    } else {
        con_write(text.data(), text.size());
    }
    con_flush();
    return {platform_take_output(), dosscr()};
}

TEST(DosScreenSequences, AWholeSequenceActsAsTheSameBytesOneAtATime) {
    const std::string params31(31, '1'), params30(30, '1');
    const std::string cases[] = {
        "\x1b[5;10Hx\x1b[1;33;44my\x1b[0m\x1b[Kz",
        "ab\x1b[2J\x1b[H\x1b[3Bc\x1b[2Cd\x1b[Ae",
        "\x1b[1\n2Hq",             // a line feed inside: the start goes out as it is
        "\x1b[1\x1b[3Hr",          // another sequence begins inside
        "\x1b[" + params30 + "m",  // as many parameter bytes as are held
        "\x1b[" + params31 + "mt", // one more: the start goes out as it is, then text
        "\x1b[?25lu\x1b[=3hv",     // a marker, the display-mode set
        "\x1b[1;2 qw",             // an intermediate byte
        "\0337x\0338",             // two-byte escapes (ESC 7, ESC 8)
        "\x1b[12;",                // cut off at the end: held, then let go
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        console_result whole = write_console(text, false);
        console_result bytes = write_console(text, true);
        EXPECT_EQ(whole.sent, bytes.sent);
        EXPECT_EQ(whole.screen.row, bytes.screen.row);
        EXPECT_EQ(whole.screen.col, bytes.screen.col);
        EXPECT_EQ(whole.screen.attr, bytes.screen.attr);
        EXPECT_EQ(std::memcmp(whole.screen.cells, bytes.screen.cells, sizeof whole.screen.cells),
                  0);
    }
}

} // namespace
