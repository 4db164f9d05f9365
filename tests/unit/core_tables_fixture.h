// A small catalogue built straight into the in-core tables, for the tests of the
// selection and the sort: the headless console, tables of 40 files, 10 directories and
// 10 disks, and helpers that add disks and directories and set the selection.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "reports/reports.h"

// What the screen received, without carriage returns and escape sequences.
inline std::string screen_text(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') continue;
        if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
            i += 2;
            while (i < raw.size() && !(raw[i] >= '@' && raw[i] <= '~'))
                ++i;
            continue;
        }
        out += raw[i];
    }
    return out;
}

using index_list = std::vector<uint32_t>;

class CoreTablesFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_init_headless();
        config_program_defaults();
        config_info.snow_check = 0;
        config_info.raw_mode = 0;
        if (msgbuf == nullptr) msgbuf = static_cast<char*>(core_calloc(MSGBUF_SIZE));
        outstream = dos_stdout();
        setcolours(0);
        ASSERT_EQ(allocate_database(40, 10, 10), 0);
    }
    void TearDown() override {
        free_database();
        config_program_defaults();
        setcolours(0);
        platform_take_output();
    }
    void add_disk(const char* padded) {
        std::memset(&disk_table[nv], 0, sizeof(disk_entry));
        std::memcpy(disk_table[nv].name, padded, 12);
        ++nv;
    }
    void add_subdir(const char* path, uint32_t disk) {
        subdir_table[ns].path = core_strdup(path);
        subdir_table[ns].disk = disk;
        ++ns;
    }
    static void set_selection(const index_list& list) {
        std::copy(list.begin(), list.end(), work_index);
        selected_count = static_cast<uint32_t>(list.size());
    }
    static index_list selection() { return index_list(work_index, work_index + selected_count); }
    // routine() on the typed keys; the screen text goes to *shown. A routine that asks for
    // more keys than were typed fails the test instead of ending it, and gives -1.
    template <class Routine>
    static int on_keys(const std::string& typed, Routine routine, std::string* shown) {
        platform_feed_input(typed);
        int result = -1;
        try {
            result = routine();
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << typed << ": asked for more input (" << e.what() << ")";
        }
        *shown = screen_text(platform_take_output());
        return result;
    }
};
