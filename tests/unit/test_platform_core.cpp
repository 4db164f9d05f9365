/*
 * Tests an allocator that charges each block against a byte budget, and the parser that reads such
 * a budget from text. The allocation tests lower or raise the budget, allocate, and compare the
 * room left or the bytes in use with a baseline taken at their start. The parser test writes only
 * to a local variable, so it needs no baseline.
 */
#include "platform/core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The budget is shared by the whole process, so TearDown restores the default; otherwise a small
// budget would starve later tests.
class PlatformCore : public ::testing::Test {
  protected:
    void SetUp() override { start = core_in_use(); }
    void TearDown() override { core_set_budget(CORE_DEFAULT_BUDGET); }
    size_t start = 0;
};

} // namespace

TEST_F(PlatformCore, ExhaustionGivesNullAndFreeGivesBack) {
    // The budget covers bytes already in use as well, so adding start leaves exactly 1000 free.
    core_set_budget(start + 1000);
    EXPECT_EQ(core_largest_block(), 1000u);
    void* a = core_alloc(600);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(core_largest_block(), 400u);
    EXPECT_EQ(core_alloc(401), nullptr);
    EXPECT_EQ(core_largest_block(), 400u); // a refused request costs nothing
    void* b = core_alloc(400);             // exactly what is left
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(core_largest_block(), 0u);
    EXPECT_EQ(core_alloc(1), nullptr);
    EXPECT_EQ(core_strdup("x"), nullptr);
    core_free(a);
    EXPECT_EQ(core_largest_block(), 600u);
    core_free(b);
    EXPECT_EQ(core_in_use(), start);
    core_free(nullptr);
    EXPECT_EQ(core_in_use(), start);
}

TEST_F(PlatformCore, BudgetBelowUseLeavesNoFreeCore) {
    void* a = core_alloc(100);
    ASSERT_NE(a, nullptr);
    core_set_budget(start + 50);
    // With 100 bytes held and room for 50, the free amount must stop at 0, not wrap as an unsigned
    // difference would.
    EXPECT_EQ(core_largest_block(), 0u);
    EXPECT_EQ(core_alloc(1), nullptr);
    core_free(a);
    EXPECT_EQ(core_largest_block(), 50u);
}

TEST_F(PlatformCore, FreeCoreIsHeldTo32Bits) {
    core_set_budget(SIZE_MAX);
    EXPECT_EQ(core_largest_block(), UINT32_MAX);
    EXPECT_EQ(core_alloc(SIZE_MAX - 4), nullptr); // larger than malloc can give
}

TEST_F(PlatformCore, BlocksAreAlignedAndUsable) {
    std::vector<void*> blocks;
    for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(17), size_t(4096)}) {
        void* p = core_alloc(n);
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u) << n;
        std::memset(p, 0xAB, n);
        blocks.push_back(p);
    }
    // Usage counts the bytes asked for, without alignment padding: 4117 here. The zero-byte block
    // adds nothing yet still has a non-null pointer.
    EXPECT_EQ(core_in_use(), start + 0 + 1 + 3 + 17 + 4096);
    for (void* p : blocks)
        core_free(p);
    EXPECT_EQ(core_in_use(), start);
}

TEST_F(PlatformCore, CallocZeroesAndStrdupCopies) {
    auto* z = static_cast<unsigned char*>(core_calloc(64));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(z[i], 0) << i;
    char* s = core_strdup("DISK 1");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "DISK 1");
    // The copy takes 7 bytes: six characters and the terminating NUL.
    EXPECT_EQ(core_in_use(), start + 64 + 7);
    EXPECT_EQ(core_strdup(nullptr), nullptr);
    core_free(z);
    core_free(s);
}

TEST(PlatformCoreBudget, ParsesDecimalBytesOnly) {
    struct {
        const char* text;
        bool ok;
        size_t value;
    } cases[] = {
        {"16777216", true, 16777216},
        {"0", true, 0},
        {"4096", true, 4096},
        {"", false, 0},
        {"12k", false, 0},
        {"-5", false, 0},
        {" 100", false, 0},
        {"1e6", false, 0},
        {"99999999999999999999999", false, 0},
        {nullptr, false, 0},
    };
    for (auto& c : cases) {
        // A preset value shows that a rejected text leaves the output untouched.
        size_t v = 12345;
        EXPECT_EQ(core_parse_budget(c.text, &v), c.ok) << (c.text ? c.text : "(null)");
        EXPECT_EQ(v, c.ok ? c.value : 12345u) << (c.text ? c.text : "(null)");
    }
}
