// DOS text mode for writing: every LF reaches the file as CR LF and nothing else
// changes, whatever the size of the writes and wherever the line ends fall.
#include "platform/drives/media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string crlf(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string read_all(const fs::path& p) {
    std::string s;
    FILE* f = std::fopen(p.c_str(), "rb");
    if (f == nullptr) return s;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        s += static_cast<char>(c);
    std::fclose(f);
    return s;
}

} // namespace

TEST(TextStream, EveryLineFeedBecomesCrLf) {
    fs::path file = fs::temp_directory_path() / ("disklore_text_" + std::to_string(getpid()));
    std::string lines;
    for (int i = 0; i < 3000; ++i)
        lines += std::string(static_cast<size_t>(i % 70), char('a' + i % 26)) + "\n";
    std::string no_line_end(40000, 'x'); // longer than any buffer on the way
    std::string only_ends(20000, '\n');
    struct Case {
        const char* what;
        std::string text;
        size_t piece; // bytes per fwrite (0: all at once)
    };
    const Case cases[] = {{"many lines at once", lines, 0},
                          {"many lines a byte at a time", lines, 1},
                          {"many lines in uneven pieces", lines, 777},
                          {"one long run without line ends", no_line_end + "\nend", 0},
                          {"nothing but line ends", only_ends, 0},
                          {"nul and CR bytes kept", std::string("a\0b\r\n\r", 6), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FILE* f = dosfs::text_stream(std::fopen(file.c_str(), "wb"));
        ASSERT_NE(f, nullptr);
        size_t step = c.piece ? c.piece : c.text.size();
        for (size_t i = 0; i < c.text.size(); i += step)
            std::fwrite(c.text.data() + i, 1, std::min(step, c.text.size() - i), f);
        EXPECT_EQ(std::fclose(f), 0);
        EXPECT_EQ(read_all(file), crlf(c.text));
    }
    fs::remove(file);
}
