// The hints given to the system on the way: a block backed before it is filled
// (core_prefault) and a file's written bytes started on their way to the medium
// (dos_commit_start, which the database writer gives every DB_WRITE_BEHIND bytes).
// Neither may change a byte or fail anything, whatever the block or the stream; where
// the system cannot take the hint nothing happens.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/dbformat.h"
#include "dbfile_fixture.h"
#include "platform/core.h"
#include "platform/drives/drives.h"

using namespace dbtest;

TEST(CoreHints, PrefaultChangesNoByteOfAnyRange) {
    const size_t n = 5 * 4096 + 123;
    auto* p = static_cast<unsigned char*>(core_alloc(n));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>(i * 7 + 3);
    struct Case {
        const char* what;
        size_t at, len;
    };
    const Case cases[] = {{"the whole block", 0, n},
                          {"less than a page", 10, 100},
                          {"across page boundaries, unaligned", 4000, 9000},
                          {"nothing", 50, 0},
                          {"the last byte", n - 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core_prefault(p + c.at, c.len);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(p[i], static_cast<unsigned char>(i * 7 + 3)) << i;
    }
    core_free(p);

    // A zero-filled block stays zero: backing it writes nothing into it.
    const size_t big = 3u << 20;
    auto* z = static_cast<unsigned char*>(core_calloc(big));
    ASSERT_NE(z, nullptr);
    core_prefault(z, big);
    for (size_t i = 0; i < big; i += 512)
        ASSERT_EQ(z[i], 0) << i;
    core_free(z);
}

// Carved blocks carry a shorter header than blocks of their own; both kinds, at the
// sizes where a request goes from one to the other, are charged and freed exactly.
TEST(CoreHints, BlocksEitherSideOfTheCarvingLimitAreChargedAndFreedAlike) {
    const size_t start = core_in_use();
    const size_t sizes[] = {0, 1, 7, 8, 9, 255, 16383, 16384, 16385, 100000};
    for (bool end_first : {false, true}) {
        SCOPED_TRACE(end_first ? "run ended first" : "freed during the run");
        core_run run;
        std::vector<unsigned char*> blocks;
        size_t charged = 0;
        for (size_t n : sizes) {
            auto* p = static_cast<unsigned char*>(core_run_alloc(run, n));
            ASSERT_NE(p, nullptr) << n;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << n;
            std::memset(p, static_cast<int>(n & 0xFF), n);
            blocks.push_back(p);
            charged += n;
        }
        EXPECT_EQ(core_in_use(), start + charged);
        for (size_t i = 0; i < blocks.size(); ++i)
            for (size_t k = 0; k < sizes[i]; ++k)
                ASSERT_EQ(blocks[i][k], static_cast<unsigned char>(sizes[i] & 0xFF)) << sizes[i];
        if (end_first) core_run_end(run);
        for (size_t i = 0; i < blocks.size(); ++i) {
            core_free(blocks[i]);
            charged -= sizes[i];
            EXPECT_EQ(core_in_use(), start + charged) << sizes[i];
        }
        core_run_end(run);
    }
    EXPECT_EQ(core_in_use(), start);
}

namespace {

class CommitStart : public DbFileFixture {};

} // namespace

// Whatever the stream (a file of the host, a replacement's temporary file, a pipe, a
// device, a stream with no descriptor at all), the hint leaves what was written and
// what follows as they are, and the commit after it still succeeds.
TEST_F(CommitStart, EveryKindOfStreamKeepsItsBytesAndCommits) {
    const std::string first = "written before the hint\n", second = "and after it\n";
    auto write_around_hint = [&](FILE* f) {
        ASSERT_EQ(std::fwrite(first.data(), 1, first.size(), f), first.size());
        ASSERT_EQ(std::fflush(f), 0);
        dos_commit_start(f);
        ASSERT_EQ(std::fwrite(second.data(), 1, second.size(), f), second.size());
        dos_commit_start(f); // twice in a row: nothing new to start
        EXPECT_EQ(dos_commit(f), 0);
    };
    {
        SCOPED_TRACE("a file of the host");
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        write_around_hint(f);
        EXPECT_EQ(stream_bytes(f), first + second);
        std::fclose(f);
    }
    {
        SCOPED_TRACE("the temporary file of a replacement");
        db_new_file nf;
        ASSERT_EQ(db_new_file_open(nf, "HINT.DIR"), 0);
        write_around_hint(nf.f);
        ASSERT_EQ(db_new_file_close(nf), 0);
        ASSERT_EQ(db_new_file_place(nf, true), 0);
        EXPECT_EQ(read_bytes(dir / "HINT.DIR"), first + second);
    }
    {
        SCOPED_TRACE("a pipe");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        FILE* w = fdopen(fds[1], "wb");
        FILE* r = fdopen(fds[0], "rb");
        ASSERT_TRUE(w && r);
        write_around_hint(w);
        std::fclose(w);
        std::string got;
        char buf[256];
        for (size_t k; (k = std::fread(buf, 1, sizeof buf, r)) > 0;)
            got.append(buf, k);
        EXPECT_EQ(got, first + second);
        std::fclose(r);
    }
    {
        SCOPED_TRACE("the null device");
        FILE* f = std::fopen("/dev/null", "wb");
        ASSERT_NE(f, nullptr);
        write_around_hint(f);
        EXPECT_EQ(std::fclose(f), 0);
    }
    {
        SCOPED_TRACE("a stream with no descriptor");
        char* data = nullptr;
        size_t size = 0;
        FILE* f = open_memstream(&data, &size);
        ASSERT_NE(f, nullptr);
        write_around_hint(f);
        std::fclose(f);
        EXPECT_EQ(std::string(data, size), first + second);
        std::free(data);
    }
}

// Records well past several write-behind steps, formatted through a small buffer into
// the temporary file a save writes and into a stream that cannot take the hint: the
// same bytes in both, and exactly the records.
TEST_F(CommitStart, RecordsPastTheWriteBehindStepsAreTheSameBytesInAnyStream) {
    const std::string path(200, 'P');
    std::string want;
    const size_t records = 3 * DB_WRITE_BEHIND / (2 + path.size() + 1) + 77;
    for (size_t i = 0; i < records; ++i)
        want += le16(static_cast<unsigned>(i & 0x7FFF)) + path + "\n";
    auto write_records = [&](FILE* f) {
        uint8_t buf[4096];
        db_writer w;
        db_writer_init(w, f, buf, sizeof buf);
        int failed = 0;
        for (size_t i = 0; i < records && failed == 0; ++i)
            failed = db_writer_subdir(w, static_cast<uint32_t>(i & 0x7FFF), path.c_str());
        failed |= db_writer_flush(w);
        EXPECT_GE(w.handed, uint64_t{3} * DB_WRITE_BEHIND);
        return failed;
    };

    db_new_file nf;
    ASSERT_EQ(db_new_file_open(nf, "BEHIND.DIR"), 0);
    std::setvbuf(nf.f, nullptr, _IONBF, 0); // as the save writes it
    EXPECT_EQ(write_records(nf.f), 0);
    ASSERT_EQ(db_new_file_close(nf), 0);
    ASSERT_EQ(db_new_file_place(nf, true), 0);
    const std::string on_disk = read_bytes(dir / "BEHIND.DIR");
    EXPECT_EQ(on_disk.size(), want.size());
    EXPECT_TRUE(on_disk == want);

    char* data = nullptr;
    size_t size = 0;
    FILE* mem = open_memstream(&data, &size);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(write_records(mem), 0);
    std::fclose(mem);
    EXPECT_TRUE(std::string(data, size) == want);
    std::free(data);
}
