// Shared by the report tests: the database-file fixture with a plain page (80 columns,
// 60 lines, no margin, no pauses, each entry on one line and not truncated), dates as
// mm/dd/yy and the clock at 9:05 on September 7, 1988; and the splitting of a report
// file into its lines.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dbfile_fixture.h"
#include "reports/reports.h"

namespace reporttest {

// What stands between the CR LFs of a text, the piece after the last one too: a text
// that ends in CR LF ends in "".
inline std::vector<std::string> crlf_pieces(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        pieces.push_back(text.substr(start, at - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

// The lines of a text, the last one with or without its CR LF.
inline std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines = crlf_pieces(text);
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

inline void set_print_flags(int dup, int size, int date, int time, int seconds, int volume,
                            int subdir, int arc, int comment, int category) {
    config_record& c = config_info;
    c.print_dup_flag = uint16_t(dup);
    c.print_size = uint16_t(size);
    c.print_date = uint16_t(date);
    c.print_time = uint16_t(time);
    c.print_seconds = uint16_t(seconds);
    c.print_volume = uint16_t(volume);
    c.print_subdir = uint16_t(subdir);
    c.print_arc_name = uint16_t(arc);
    c.print_comment = uint16_t(comment);
    c.print_category = uint16_t(category);
}

class ReportFixture : public dbtest::DbFileFixture {
  protected:
    void SetUp() override {
        DbFileFixture::SetUp();
        config_info.printer_width = 80;
        config_info.page_lines = 60;
        config_info.left_margin = 0;
        config_info.page_pause = 0;
        config_info.one_line = 1;
        config_info.truncate_lines = 0;
        config_info.date_style = 0;
        apply_date_style();
        curhour = 9;
        curmin = 5;
        curday = 7;
        curmonth = 9;
        curyear = 1988;
    }
    void TearDown() override {
        // Reports point outstream at the file or printer they write to.
        outstream = dos_stdout();
        DbFileFixture::TearDown();
    }
};

} // namespace reporttest
