// The COM task allocator's contract, and (host only) the fault and leak
// hooks that kit tests use to drive out-of-memory paths.
#include <cstring>

#include <gtest/gtest.h>

#include "base/platform.h"
#ifndef _WIN32
#include "compat/testing.h"
#endif

namespace {

TEST(TaskMemory, ZeroByteRequestYieldsAUsableBlock) {
    void* a = CoTaskMemAlloc(0);
    void* b = CoTaskMemAlloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both zero-byte blocks are alive at once, so equal addresses would mean one shared
    // placeholder is handed out for every empty request.
    EXPECT_NE(a, b);
    CoTaskMemFree(a);
    CoTaskMemFree(b);
}

TEST(TaskMemory, FreeOfNullIsHarmless) { CoTaskMemFree(nullptr); }

TEST(TaskMemory, ReallocKeepsTheContentsWhenGrowing) {
    auto* p = static_cast<BYTE*>(CoTaskMemAlloc(16));
    ASSERT_NE(p, nullptr);
    // The values run from 0 to 105 in steps of 7, so no two bytes are equal and a shifted or
    // partial copy shows up.
    for (int i = 0; i < 16; ++i) p[i] = static_cast<BYTE>(i * 7);
    auto* q = static_cast<BYTE*>(CoTaskMemRealloc(p, 4096));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], static_cast<BYTE>(i * 7)) << i;
    // Only q is freed, because a successful realloc has taken over p whether or not the address
    // changed.
    CoTaskMemFree(q);
}

TEST(TaskMemory, ReallocOfNullAllocates) {
    void* p = CoTaskMemRealloc(nullptr, 32);
    ASSERT_NE(p, nullptr);
    // Writing all 32 bytes lets a memory checker notice a block shorter than the request.
    std::memset(p, 0xAB, 32);
    CoTaskMemFree(p);
}

TEST(TaskMemory, ReallocToZeroFreesAndReturnsNull) {
    void* p = CoTaskMemAlloc(32);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);  // p is gone; the leak checkers see it freed
}

#ifndef _WIN32
// ---- Host hooks ---------------------------------------------------------------

class TaskMemoryFaults : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends the body early, so an armed fault cannot leak into the next
    // test's allocations.
    void TearDown() override { compat_testing::ResetFaults(); }
};

TEST_F(TaskMemoryFaults, FailsExactlyTheChosenAllocationOnce) {
    for (const size_t after : {0u, 1u, 3u}) {  // successes before the failure
        compat_testing::FailTaskMemAllocAfter(after);
        void* blocks[5] = {};
        // With after = 1, call 0 succeeds, call 1 returns null and calls 2 to 4 succeed. Five
        // calls leave at least one success behind the failure even for after = 3.
        for (size_t i = 0; i < 5; ++i) {
            blocks[i] = CoTaskMemAlloc(8);
            EXPECT_EQ(blocks[i] == nullptr, i == after) << "after " << after << ", call " << i;
        }
        for (void* b : blocks) CoTaskMemFree(b);
    }
}

TEST_F(TaskMemoryFaults, ResetCancelsAPendingFault) {
    compat_testing::FailTaskMemAllocAfter(0);
    compat_testing::ResetFaults();
    void* p = CoTaskMemAlloc(8);
    EXPECT_NE(p, nullptr);
    CoTaskMemFree(p);
}

TEST_F(TaskMemoryFaults, ReallocCountsAsAnAllocationAndAFailureKeepsTheOldBlock) {
    auto* p = static_cast<BYTE*>(CoTaskMemAlloc(4));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abc", 4);
    // Armed only once p exists, so 0 makes the realloc itself the failing allocation.
    compat_testing::FailTaskMemAllocAfter(0);
    EXPECT_EQ(CoTaskMemRealloc(p, 1024), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(p), "abc");  // still ours, intact
    CoTaskMemFree(p);
}

TEST_F(TaskMemoryFaults, OutstandingCountTracksLiveBlocks) {
    // Counts are compared with this starting value, so blocks already alive in the process do not
    // matter.
    const size_t before = compat_testing::TaskMemBlocksOutstanding();
    void* a = CoTaskMemAlloc(8);
    void* b = CoTaskMemRealloc(nullptr, 8);
    EXPECT_EQ(compat_testing::TaskMemBlocksOutstanding(), before + 2);
    b = CoTaskMemRealloc(b, 64);  // a move, not a new block
    EXPECT_EQ(compat_testing::TaskMemBlocksOutstanding(), before + 2);
    // Shrinking to zero takes b off the count, which leaves only a to free.
    EXPECT_EQ(CoTaskMemRealloc(b, 0), nullptr);
    CoTaskMemFree(a);
    EXPECT_EQ(compat_testing::TaskMemBlocksOutstanding(), before);
    compat_testing::FailTaskMemAllocAfter(0);
    EXPECT_EQ(CoTaskMemAlloc(8), nullptr);  // a failed allocation adds nothing
    EXPECT_EQ(compat_testing::TaskMemBlocksOutstanding(), before);
}
#endif

}  // namespace
