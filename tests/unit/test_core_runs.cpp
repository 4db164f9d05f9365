// Blocks carved from a run: charged, refused and released as core_alloc'ed ones, each
// freed on its own in any order, before or after the run ends.
#include "platform/core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class CoreRuns : public ::testing::Test {
  protected:
    void SetUp() override { start = core_in_use(); }
    void TearDown() override {
        core_set_budget(CORE_DEFAULT_BUDGET);
        EXPECT_EQ(core_in_use(), start);
    }
    size_t start = 0;
};

// Enough blocks for several host blocks, each filled with a pattern of its own.
std::vector<char*> carve(core_run& run, size_t count) {
    std::vector<char*> blocks;
    for (size_t i = 0; i < count; ++i) {
        size_t n = 1 + i % 97;
        auto* p = static_cast<char*>(core_run_alloc(run, n));
        EXPECT_NE(p, nullptr);
        if (p == nullptr) break;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        std::memset(p, static_cast<int>(i & 0x7F), n);
        blocks.push_back(p);
    }
    return blocks;
}

} // namespace

TEST_F(CoreRuns, ChargedAsCoreAllocAndRefusedAtTheSamePoint) {
    core_set_budget(start + 1000);
    core_run run;
    void* a = core_run_alloc(run, 600);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(core_in_use(), start + 600);
    EXPECT_EQ(core_run_alloc(run, 401), nullptr);
    EXPECT_EQ(core_in_use(), start + 600); // a refused request costs nothing
    void* b = core_run_alloc(run, 400);    // exactly what is left
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(core_run_alloc(run, 1), nullptr);
    core_free(a);
    EXPECT_EQ(core_largest_block(), 600u);
    core_run_end(run);
    core_free(b);
}

TEST_F(CoreRuns, EveryBlockFreedOnItsOwnInAnyOrder) {
    struct Case {
        const char* what;
        bool end_first; // the run ends before any block is freed
        bool backwards;
    };
    const Case cases[] = {{"freed after the run ended", true, false},
                          {"freed while the run goes on, newest first", false, true},
                          {"every other block before the end, the rest after", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core_run run;
        std::vector<char*> blocks = carve(run, 20000);
        size_t charged = 0;
        for (size_t i = 0; i < blocks.size(); ++i)
            charged += 1 + i % 97;
        EXPECT_EQ(core_in_use(), start + charged);
        // No block overlaps another: each still holds its own pattern.
        for (size_t i = 0; i < blocks.size(); ++i)
            for (size_t k = 0; k < 1 + i % 97; ++k)
                ASSERT_EQ(blocks[i][k], static_cast<char>(i & 0x7F)) << i;
        if (c.end_first) core_run_end(run);
        if (c.backwards) {
            for (size_t i = blocks.size(); i-- > 0;)
                core_free(blocks[i]);
        } else {
            for (size_t i = 0; i < blocks.size(); i += 2)
                core_free(blocks[i]);
            core_run_end(run);
            for (size_t i = 1; i < blocks.size(); i += 2)
                core_free(blocks[i]);
        }
        core_run_end(run); // a second end does nothing
        EXPECT_EQ(core_in_use(), start);
    }
}

TEST_F(CoreRuns, LargeBlocksAndMixedNeighbours) {
    core_run run;
    auto* small = static_cast<char*>(core_run_alloc(run, 10));
    auto* large = static_cast<char*>(core_run_alloc(run, 100000));
    char* plain = core_strdup("plain");
    ASSERT_TRUE(small && large && plain);
    std::memset(large, 'L', 100000);
    std::memcpy(small, "run block", 10);
    EXPECT_EQ(core_in_use(), start + 10 + 100000 + 6);
    core_run_end(run);
    core_free(large);
    EXPECT_STREQ(small, "run block");
    core_free(plain);
    core_free(small);
}
