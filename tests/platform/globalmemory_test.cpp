#include "platform/globalmemory.h"
#include "platform/lasterror.h"
#include "platform/windowserror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(GlobalMemory, ZeroInitialisedBlockLocksToItsMemoryAndCountsLocks)
{
    const SIZE_T before = zqnGlobalBlockCount();
    const HGLOBAL block = GlobalAlloc(GHND, 100);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(zqnGlobalBlockCount(), before + 1);
    EXPECT_EQ(GlobalSize(block), 100u);

    auto *first = static_cast<unsigned char *>(GlobalLock(block));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(first, first + 100), std::vector<unsigned char>(100, 0));
    std::memset(first, 0xAB, 100);
    auto *second = static_cast<unsigned char *>(GlobalLock(block));
    EXPECT_EQ(second, first);

    EXPECT_EQ(GlobalUnlock(block), TRUE) << "one lock remains";
    EXPECT_EQ(GlobalUnlock(block), FALSE);
    EXPECT_EQ(platform::getLastError(), platform::ERROR_SUCCESS);
    EXPECT_EQ(GlobalUnlock(block), FALSE);
    EXPECT_EQ(platform::getLastError(), platform::ERROR_NOT_LOCKED);

    EXPECT_EQ(GlobalFree(block), 0u);
    EXPECT_EQ(zqnGlobalBlockCount(), before);
}

TEST(GlobalMemory, FreedOrUnknownTokensAreRefused)
{
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
    ASSERT_EQ(GlobalFree(block), 0u);
    for (const HGLOBAL stale : {block, HGLOBAL{0}, HGLOBAL{0xFFFFFFFF}}) {
        platform::setLastError(0);
        EXPECT_EQ(GlobalLock(stale), nullptr);
        EXPECT_EQ(platform::getLastError(), platform::ERROR_INVALID_HANDLE);
        EXPECT_EQ(GlobalSize(stale), 0u);
        EXPECT_EQ(GlobalUnlock(stale), FALSE);
        EXPECT_EQ(GlobalFree(stale), stale) << "a failed free returns the token";
    }
}

TEST(GlobalMemory, LockedBlockCanBeFreedAndEmptyBlockLocks)
{
    const SIZE_T before = zqnGlobalBlockCount();
    const HGLOBAL locked = GlobalAlloc(GPTR, 16);
    ASSERT_NE(GlobalLock(locked), nullptr);
    EXPECT_EQ(GlobalFree(locked), 0u);

    const HGLOBAL empty = GlobalAlloc(GMEM_FIXED, 0);
    ASSERT_NE(empty, 0u);
    EXPECT_EQ(GlobalSize(empty), 0u);
    EXPECT_NE(GlobalLock(empty), nullptr);
    EXPECT_EQ(GlobalFree(empty), 0u);
    EXPECT_EQ(zqnGlobalBlockCount(), before);
}

TEST(GlobalMemory, BlockLargerThanA32BitProcessCanHaveFails)
{
    EXPECT_EQ(GlobalAlloc(GHND, SIZE_T{0x80000000}), 0u);
    EXPECT_EQ(platform::getLastError(), platform::ERROR_NOT_ENOUGH_MEMORY);
}

TEST(GlobalMemory, ThreadsAllocatingAtOnceGetDistinctTokensAndLeaveNothing)
{
    const SIZE_T before = zqnGlobalBlockCount();
    constexpr int threadCount = 8;
    constexpr int blocksPerThread = 200;
    std::vector<std::vector<HGLOBAL>> tokens(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&tokens, t] {
            for (int i = 0; i < blocksPerThread; ++i) {
                const HGLOBAL block = GlobalAlloc(GHND, 4);
                *static_cast<int *>(GlobalLock(block)) = t;
                GlobalUnlock(block);
                tokens[t].push_back(block);
            }
        });
    for (auto &thread : threads)
        thread.join();
    std::set<HGLOBAL> distinct;
    for (int t = 0; t < threadCount; ++t)
        for (const HGLOBAL block : tokens[t]) {
            distinct.insert(block);
            EXPECT_EQ(*static_cast<int *>(GlobalLock(block)), t);
            GlobalFree(block);
        }
    EXPECT_EQ(distinct.size(), std::size_t{threadCount * blocksPerThread});
    EXPECT_EQ(zqnGlobalBlockCount(), before);
}

} // namespace
