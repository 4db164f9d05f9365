// The reports on a catalogue of 100,000 entries, beyond what the tables once held,
// against the same reports worked out by an independent script
// (tests/tools/report_oracle.py) from the program's own export of every entry: the
// selections and sort orders of P, U and ^U with and without dates, B and the four
// orders of V, all written as export files. The catalogue is built in core: 500 disks
// with directories of shared paths, archives with members, copies of files across disks,
// comments and categories with separators, quotes and case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "image_fixture.h"
#include "report_fixture.h"

namespace {

namespace fs = std::filesystem;
using reporttest::ReportFixture;

constexpr uint32_t FILES = 100000, SUBDIRS = 8000, DISKS = 500;
constexpr const char* BACKUP_DISK = "DISK0042";

const char* const exts[] = {"TXT", "EXE", "COM", "DOC", "DAT", ""};
const char* const paths[] = {"\\UTIL",     "\\GAMES", "\\GAMES\\ADV", "\\DOS", "\\SRC\\C",
                             "\\SRC\\ASM", "\\TEXT",  "\\BIN",        "\\OLD", "\\NEW"};
const char* const texts[] = {"Alpha", "alpha", "Beta, the second", "say \"hi\"", "Zed", "keep",
                             "Keep",  "[x]",   "\xE9t\xE9 copy",   "ends with,"};

class ReportsScale : public ReportFixture {
  protected:
    std::mt19937 random{2024};

    void SetUp() override {
        ReportFixture::SetUp();
        core_set_budget(size_t(256) << 20);
        set_limits(FILES + 1000, SUBDIRS, DISKS);
        reporttest::set_print_flags(1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
    }
    void TearDown() override {
        skip_id_entries = 0;
        release_tables();
        core_set_budget(CORE_DEFAULT_BUDGET);
        ReportFixture::TearDown();
    }

    uint16_t random_date() {
        return static_cast<uint16_t>((random() % 50) << 9 | (1 + random() % 12) << 5 |
                                     (1 + random() % 28));
    }
    uint16_t random_time() {
        return static_cast<uint16_t>((random() % 24) << 11 | (random() % 60) << 5 |
                                     (random() % 30));
    }
    char* random_text(unsigned one_in) {
        return random() % one_in == 0 ? core_strdup(texts[random() % std::size(texts)]) : nullptr;
    }
    file_entry& next_entry(uint32_t disk, uint32_t subdir) {
        file_entry& f = file_table[nf++];
        f = file_entry{};
        f.disk = disk;
        f.subdir = subdir;
        f.comment = random_text(3);
        f.category = random_text(5);
        return f;
    }
    void random_file(file_entry& f) {
        std::snprintf(f.name, sizeof f.name, "F%u", static_cast<unsigned>(random() % 3000));
        std::strcpy(f.ext, exts[random() % std::size(exts)]);
        f.size = static_cast<uint32_t>(random() % 1000000);
        f.date = random_date();
        f.time = random_time();
    }

    // Disks named in another order than they were added, a few of equal free space and
    // date; each with its ID entry, directories of shared paths, files of a pool of
    // 3,000 names (a third of them copies of an earlier entry, date and all), and
    // archives of names of their own followed by their members.
    void build() {
        std::vector<uint32_t> numbers(DISKS);
        std::iota(numbers.begin(), numbers.end(), 0u);
        std::shuffle(numbers.begin(), numbers.end(), random);
        uint32_t archives = 0;
        for (uint32_t d = 0; d < DISKS; ++d) {
            disk_entry& disk = disk_table[nv++];
            disk = disk_entry{};
            std::snprintf(disk.name, sizeof disk.name, "DISK%04u   ", numbers[d]);
            disk.total_bytes = 1457664;
            disk.free_bytes = static_cast<uint32_t>(random() % 40) * 1024;
            disk.date_indexed = random_date();
            disk.bootable = random() % 2 ? 'Y' : 'N';
            const uint32_t first = nf;
            std::strcpy(next_entry(d, 0).ext, "ID");
            std::vector<uint32_t> dirs = {0};
            const uint32_t dir_count = static_cast<uint32_t>(random() % 10);
            for (uint32_t k = 0; k < dir_count; ++k) {
                subdir_table[ns].path = core_strdup(paths[(d + k) % std::size(paths)]);
                subdir_table[ns].disk = d;
                std::strcpy(next_entry(d, ns).ext, "ID");
                dirs.push_back(ns++);
            }
            disk.subdir_count = dir_count;
            // About 200 entries a disk; the last one takes what is left of the 100,000.
            const uint32_t count =
                d + 1 < DISKS ? 1 + static_cast<uint32_t>(random() % 330) : FILES;
            for (uint32_t k = 0; k < count && nf < FILES - 10; ++k) {
                const uint32_t dir = dirs[random() % dirs.size()];
                file_entry& f = next_entry(d, dir);
                if (random() % 25 == 0) {
                    const uint32_t archive = nf - 1;
                    // Names of their own, before or after their members' names.
                    std::snprintf(f.name, sizeof f.name, "%c%06u", "AGZ"[random() % 3], archives++);
                    std::strcpy(f.ext, random() % 2 ? "ARC" : "ZIP");
                    f.size = static_cast<uint32_t>(random() % 100000);
                    f.date = random_date();
                    f.time = random_time();
                    for (uint32_t m = random() % 9; m > 0 && nf < FILES - 10; --m)
                        random_file(next_entry(d | ARC_MEMBER, archive));
                } else if (nf > 2000 && random() % 3 == 0) {
                    const file_entry& copy = file_table[random() % (nf - 1)];
                    if (lists_as_id_entry(copy) || std::strcmp(copy.ext, "ARC") == 0 ||
                        std::strcmp(copy.ext, "ZIP") == 0) {
                        random_file(f);
                    } else {
                        std::strcpy(f.name, copy.name);
                        std::strcpy(f.ext, copy.ext);
                        f.size = copy.size;
                        f.date = copy.date;
                        f.time = random() % 2 ? copy.time : random_time();
                    }
                } else {
                    random_file(f);
                }
            }
            uint32_t files = 0;
            for (uint32_t i = first; i < nf; ++i)
                files += !is_id_entry(file_table[i]);
            disk.file_count = files;
        }
    }

    // One report to an export file, on the typed answers before the destination.
    void export_report(int kind, const std::string& answers, const char* file) {
        platform_feed_input(answers + "E," + file + "\r");
        skip_id_entries = kind >= 3 ? 1 : 0;
        file_report(kind);
        output();
        ASSERT_TRUE(fs::exists(dir / file)) << file;
    }
    void export_volumes(char order, const char* file) {
        platform_feed_input(std::string(1, order) + "YE," + file + "\r");
        vollist(0);
        output();
        ASSERT_TRUE(fs::exists(dir / file)) << file;
    }
};

TEST_F(ReportsScale, ReportsAgreeWithAnIndependentScript) {
    if (!image_fixture::have("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    build();
    ASSERT_GE(nf, FILES - 10);

    export_report(2, "\r\r", "ALL.CSV"); // every entry, unsorted
    export_report(2, "\r3,-6,1\r", "PDISK.CSV");
    export_report(2, "\r9,10,1,2\r", "PARC.CSV");
    export_report(2, "\r7,-8,4,2\r", "PTEXT.CSV");
    export_report(2, "1\rF1*.*\r\r1\r", "PNAME.CSV");
    export_report(2, "7\r1000\r500000\r-5\r", "PSIZE.CSV");
    export_report(4, "\rY", "UDATE.CSV");
    export_report(4, "\rN", "UANY.CSV");
    export_report(5, "\rY", "UNIQ.CSV");
    export_report(3, std::string(BACKUP_DISK) + "\r\r", "BACKUP.CSV");
    for (char order : {'U', '0', '1', '2'})
        export_volumes(order, (std::string("V") + order + ".CSV").c_str());
    if (HasFatalFailure()) return;

    const fs::path script =
        fs::path(__FILE__).parent_path().parent_path() / "tools" / "report_oracle.py";
    int status = -1;
    uint32_t exported = 0; // every entry but the ID entries
    for (uint32_t i = 0; i < nf; ++i)
        exported += !lists_as_id_entry(file_table[i]);
    const std::string out =
        image_fixture::shell_output("/usr/bin/python3 '" + script.string() + "' '" + dir.string() +
                                        "' " + BACKUP_DISK + " " + std::to_string(exported),
                                    &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("all reports agree"), std::string::npos) << out;
}

// Disk counts beyond 16 bits, and beyond 31 (a wide catalogue can say so), show whole
// and unsigned in the listing and the export of V.
class ReportsWideCounts : public ReportFixture {};

TEST_F(ReportsWideCounts, VolumeCountsShowWhole) {
    set_limits(10, 4, 4);
    uint32_t d = add_disk("HUGE");
    disk_table[d].file_count = 3000000000u;
    disk_table[d].subdir_count = 70000;
    for (const char* answers : {"DV.TXT\rN", "E,V.TXT\r"}) {
        platform_feed_input(std::string("0N") + answers);
        vollist(0);
        output();
        const std::string text = dbtest::read_bytes(dir / "V.TXT");
        EXPECT_NE(text.find("3000000000"), std::string::npos) << text;
        EXPECT_NE(text.find("70000"), std::string::npos) << text;
        fs::remove(dir / "V.TXT");
    }
}

} // namespace
