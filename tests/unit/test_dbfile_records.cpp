// The file records of many entries in one call (db_writer_files, as W writes them):
// the bytes one call per record gives, through blocks of any size and in both forms,
// and in the classic form a stop at the first record that form cannot hold, with
// nothing of it or after it written.
#include "dbfile_fixture.h"

#include <algorithm>
#include <cstdint>

#include "database/dbformat.h"

using namespace dbtest;

namespace {

class DbFileRecords : public DbFileFixture {
  protected:
    // The header and the records of the first n entries (all: nf) through a block of
    // this size, one call each or all in one; the result of the last call and the bytes.
    std::pair<int, std::string> records(const char* version, size_t block, bool one_call,
                                        uint32_t n = UINT32_MAX) {
        n = std::min(n, nf);
        FILE* f = std::tmpfile();
        std::vector<uint8_t> space(block);
        db_writer w;
        db_writer_init(w, f, space.data(), space.size());
        int failed = db_writer_header(w, version, nv, ns, nf);
        if (one_call) {
            failed |= db_writer_files(w, file_table, n);
        } else {
            for (uint32_t i = 0; i < n && failed == 0; ++i)
                failed = db_writer_file(w, file_table[i]);
        }
        failed |= db_writer_flush(w);
        std::string bytes = stream_bytes(f);
        std::fclose(f);
        return {failed, bytes};
    }
};

} // namespace

TEST_F(DbFileRecords, OneCallWritesWhatACallPerRecordWrites) {
    build_sample();
    for (const char* version : {DB_VERSION, DB_WIDE_VERSION}) {
        for (size_t block : {1, 7, 30, 64, 4096}) {
            SCOPED_TRACE(std::string(version) + ", block " + std::to_string(block));
            auto each = records(version, block, false);
            auto all = records(version, block, true);
            EXPECT_EQ(each.first, 0);
            EXPECT_EQ(all.first, 0);
            EXPECT_EQ(all.second, each.second);
        }
    }
}

// What reaches the stream before the stop is the start of the header and the records
// before the bad one (what the writer still held is not written): none of its bytes.
TEST_F(DbFileRecords, ClassicFormStopsAtTheFirstRecordItCannotHold) {
    build_sample();
    const uint32_t bad = 3;
    const std::string before = records(DB_VERSION, 4096, true, bad).second;
    file_table[bad].subdir = CLASSIC_COUNT_LIMIT + 1;
    for (size_t block : {1, 30, 4096}) {
        SCOPED_TRACE(block);
        auto cut = records(DB_VERSION, block, true);
        EXPECT_EQ(cut.first, 1);
        EXPECT_EQ(before.compare(0, cut.second.size(), cut.second), 0);
        EXPECT_LE(cut.second.size(), before.size());
    }
    // Through one-byte blocks all but the byte the writer held has gone out.
    EXPECT_EQ(records(DB_VERSION, 1, true).second.size(), before.size() - 1);
}
