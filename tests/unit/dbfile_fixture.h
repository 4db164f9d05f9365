// Shared by the database-file and STUBGEN tests: a headless console, small tables, a
// fresh working directory (C: is the host with that directory current), and builders
// that lay out disks as the indexing commands do.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h> // getpid

#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "database/dbfile.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"
#include "shell/shell.h"

#include "../stream_bytes.h"

namespace dbtest {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream closes when it goes out of scope, so the bytes can
// be read back as soon as this returns.
inline void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string le16(unsigned v) {
    // Low byte first: 0x1234 gives the bytes 34 12. Bits above the low 16 are dropped. The braces
    // build the string from a list of characters, so a zero byte counts as one like any other.
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

inline std::string le32(uint32_t v) {
    // The low half goes first: 0x00012345 gives 45 23 01 00.
    return le16(v & 0xFFFF) + le16(v >> 16);
}

// A NUL-terminated field of a record's fixed part, padded with NULs to its width.
inline std::string field(const std::string& text, size_t width) {
    std::string s = text;
    // Also cuts: a text of width characters or more ends up without a terminator, so width must
    // exceed the text's length.
    s.resize(width, '\0');
    return s;
}

// The tables and settings are globals, so SetUp() puts them in a known state and TearDown() gives
// back what it replaced. The builders append at nv, ns and nf without checking for room; a test
// that needs more than 100 files, 20 directories or 10 disks calls set_limits() first.
class DbFileFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_init_headless();
        saved_msgbuf = msgbuf;
        msgbuf = msgbuf_space;
        // Saves the pointers, not the strings: a test may point categories elsewhere but must not
        // free the old strings.
        std::memcpy(saved_categories, categories, sizeof categories);
        outstream = dos_stdout();
        console_chars_to_stream = false;
        config_program_defaults();
        config_info.make_bak = 1;
        // Has to follow config_program_defaults(), so that these small limits are the ones left
        // standing in config_info.
        set_limits(100, 20, 10);
        readycheck = 0;
        unsetenv("QELIDIR");
        freeifset_name();
        load_named = 0;
        db_modified = 0;
        db_named = 0;

        old_cwd = fs::current_path();
        // One directory per process and test: runs of the same tests side by side (two
        // builds, ctest -j) must never share one.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string leaf = "dbfile_" + std::to_string(getpid()) + "_" + info->test_suite_name() +
                           "_" + info->name();
        // Parameterised tests have slashes in their names, which would otherwise make nested
        // directories.
        for (char& c : leaf)
            if (c == '/') c = '_';
        dir = fs::temp_directory_path() / leaf;
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        // Only after the change of directory, as C: stands for the host with the new directory
        // current.
        drives_reinit();
        // Throws away what the setup printed, so that a test sees only its own output.
        output();
    }
    void TearDown() override {
        unsetenv("QELIDIR");
        // Leave the directory before it is removed, and let the drives start afresh only once the
        // old one is current again.
        fs::current_path(old_cwd);
        fs::remove_all(dir);
        drives_reinit();
        release_tables();
        freeifset_name();
        console_chars_to_stream = false;
        std::memcpy(categories, saved_categories, sizeof categories);
        msgbuf = saved_msgbuf;
        output();
    }

    // Drops the present tables with all they hold, so call it before any builder. The limits in
    // config_info and the sizes of the tables are kept equal.
    void set_limits(uint32_t files, uint32_t subdirs, uint32_t disks) {
        release_tables();
        config_info.max_files = files;
        config_info.max_subdirs = subdirs;
        config_info.max_disks = disks;
        ASSERT_EQ(allocate_database(files, subdirs, disks), 0);
    }
    static void freeifset_name() {
        core_free(db_file_name);
        // Cleared because SetUp() and TearDown() both come through here, and a stale pointer would
        // be freed twice.
        db_file_name = nullptr;
    }
    static std::string output() {
        // Text may still wait in the stdio stream or in the console layer; both are flushed before
        // the output is taken, or it would turn up in a later call.
        std::fflush(dos_stdout());
        con_flush();
        // Line ends arrive as CR LF; the texts under test are written with LF alone.
        std::string out = platform_take_output();
        std::string plain;
        for (char c : out)
            if (c != '\r') plain += c;
        return plain;
    }

    // Builders in indexing order: a disk's ID entry, its files, subdirectories.
    uint32_t add_disk(const char* name, bool with_id = true) {
        disk_entry& d = disk_table[nv];
        d = disk_entry{};
        // Pads with blanks to 11 characters: WORK is stored with seven blanks after it.
        std::snprintf(d.name, sizeof d.name, "%-11s", name);
        d.total_bytes = 362496;
        // Differs from disk to disk (0, 1024, 2048), so that mixed-up records show in a
        // comparison.
        d.free_bytes = 1024u * nv;
        d.file_count = 3;
        d.subdir_count = 1;
        // A packed DOS date: year 8 counted from 1980, month 3, day 26.
        d.date_indexed = (8 << 9) | (3 << 5) | 26;
        d.bootable = 'N';
        // Uses nv as this disk's index, so it must run before nv is raised.
        if (with_id) add_file("", "ID", nv, 0);
        return nv++;
    }
    uint32_t add_subdir(const char* path, uint32_t disk, bool with_id = true) {
        subdir_table[ns].path = core_strdup(path);
        subdir_table[ns].disk = disk;
        // The ID entry carries the new directory's own index, which is ns until the return raises
        // it.
        if (with_id) add_file("", "ID", disk, ns);
        return ns++;
    }
    // name and ext must fit their fields with the terminator. Comment and category are copied to
    // the core heap, and a null one stays null.
    uint32_t add_file(const char* name, const char* ext, uint32_t disk, uint32_t subdir,
                      const char* comment = nullptr, const char* category = nullptr) {
        file_entry& f = file_table[nf];
        f = file_entry{};
        std::strcpy(f.name, name);
        std::strcpy(f.ext, ext);
        // ID entries have an empty name and keep a zero date, time and size.
        if (name[0] != 0) {
            // Values follow the index, so neighbours differ, and stay valid: entry 5 gets day 6,
            // seconds field 5 (10 seconds) and size 5017. The day never passes 28, nor the seconds
            // field 29.
            f.date = static_cast<uint16_t>((7 << 9) | (5 << 5) | (1 + nf % 28));
            f.time = static_cast<uint16_t>((12 << 11) | (30 << 5) | nf % 30);
            f.size = 1000u * nf + 17;
        }
        f.disk = disk;
        f.subdir = subdir;
        f.comment = comment ? core_strdup(comment) : nullptr;
        f.category = category ? core_strdup(category) : nullptr;
        return nf++;
    }
    uint32_t add_member(const char* name, uint32_t disk, uint32_t archive) {
        // For a member, subdir holds the archive's index in file_table, not a directory; the
        // ARC_MEMBER bit in disk tells the two apart. The archive must therefore be added first.
        return add_file(name, "DOC", disk | ARC_MEMBER, archive);
    }

    // Two disks with subdirectories, an archive with members, comments and categories.
    void build_sample() {
        uint16_t a = add_disk("WORK");
        // The last entry is the ID entry add_disk() has just made, so this is the disk's own
        // comment.
        file_table[nf - 1].comment = core_strdup("the work disk");
        add_file("COMMAND", "COM", a, 0, "shell", "DOS");
        uint16_t util = add_subdir("\\UTIL", a);
        // In empty tables this is entry 3, after the disk's ID, COMMAND and the ID of \UTIL; its
        // members follow directly as 4 and 5.
        uint16_t arc = add_file("TOOLS", "ARC", a, util, nullptr, "Archives");
        add_member("READ", a, arc);
        add_member("ME", a, arc);
        add_file("NOEXT", "", a, util);
        uint16_t b = add_disk("GAMES 2");
        uint16_t deep = add_subdir("\\ADV\\DEEP", b);
        add_file("ZORK", "DAT", b, deep, "great", "Games");
        // Directory 0 is the root of both disks; only the entry's disk field says which one is
        // meant.
        add_file("README", "TXT", b, 0);
    }

    // Everything a save and a load must carry, as one comparable text.
    static std::string snapshot() {
        std::string s;
        char line[600];
        for (uint32_t i = 0; i < nv; ++i) {
            const disk_entry& d = disk_table[i];
            std::snprintf(line, sizeof line, "D[%.11s] %u %u %u %u %u %c\n", d.name, d.total_bytes,
                          d.free_bytes, d.file_count, d.subdir_count, d.date_indexed, d.bootable);
            s += line;
        }
        for (uint32_t i = 0; i < ns; ++i) {
            std::snprintf(line, sizeof line, "S %s %u\n", subdir_table[i].path,
                          subdir_table[i].disk);
            s += line;
        }
        for (uint32_t i = 0; i < nf; ++i) {
            const file_entry& f = file_table[i];
            s += "F ";
            // The whole array goes in, bytes after the terminator too, so leftovers there also
            // make two snapshots differ.
            s.append(f.name, sizeof f.name);
            s.append(f.ext, sizeof f.ext);
            // A missing comment reads (null) and an empty one [], so a load that turns one into
            // the other is noticed.
            std::snprintf(line, sizeof line, " %u %u %u %u %u [%s] [%s]\n", f.date, f.time, f.size,
                          f.disk, f.subdir, f.comment ? f.comment : "(null)",
                          f.category ? f.category : "(null)");
            s += line;
        }
        return s;
    }

    // W with a typed name and the answers that follow; returns what the screen showed.
    std::string save_as(const std::string& typed, const std::string& answers = "") {
        output();
        // All keys are queued before the command runs, as nobody can type while it waits; answers
        // must cover each prompt after the name.
        platform_feed_input(typed + "\r" + answers);
        save_database();
        return output();
    }
    std::string load_from(const std::string& typed, const std::string& answers = "") {
        output();
        platform_feed_input(typed + "\r" + answers);
        getqel();
        return output();
    }

    void expect_empty_database() {
        EXPECT_EQ(nv, 0);
        EXPECT_EQ(nf, 0);
        // An empty database still has its root directory. The two ASSERT lines stop here before a
        // missing entry or path is read.
        ASSERT_EQ(ns, 1);
        ASSERT_NE(subdir_table[0].path, nullptr);
        EXPECT_STREQ(subdir_table[0].path, "Root");
        EXPECT_EQ(subdir_table[0].disk, 0);
    }

    fs::path dir;
    fs::path old_cwd;
    char msgbuf_space[MSGBUF_SIZE] = {};
    char* saved_msgbuf = nullptr;
    char* saved_categories[CATEGORY_COUNT] = {};
};

} // namespace dbtest
