/*
 * Checks the Windows global memory calls as this platform layer provides them. A block is known by
 * an integer token, and its address comes only from GlobalLock(), for fixed blocks too. Tests
 * compare zqnGlobalBlockCount() before and after their work to show that nothing is left behind.
 * Large blocks get tests of their own, because their zero filling and page size depend on the
 * kernel's mappings.
 */
#include "platform/globalmemory.h"
#include "platform/lasterror.h"
#include "platform/windowserror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A page of the size that scanners hand over, and the smallest block that the
// kernel maps for itself.
constexpr SIZE_T PageBytes = 16741896;
// 2 MiB, or 2097152 bytes; also the alignment that the huge page test expects.
constexpr SIZE_T LargeBlockBytes = SIZE_T{2} << 20;

bool allZero(const unsigned char *bytes, SIZE_T count)
{
    return std::all_of(bytes, bytes + count, [](unsigned char byte) { return byte == 0; });
}

// The flags that the kernel shows for the mapping that holds `address`.
std::string mappingFlagsOf(const void *address)
{
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        // A line of the form start-end opens a new mapping and decides afresh whether the address
        // is inside, with the end excluded. The dash is checked because other lines can begin with
        // a hex digit too, such as AnonHugePages. The VmFlags line that follows then belongs to
        // the mapping last opened.
        if (range >> std::hex >> start >> dash >> end && dash == '-')
            inside = start <= wanted && wanted < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

TEST(GlobalMemory, ZeroInitialisedBlockLocksToItsMemoryAndCountsLocks)
{
    // Counts are compared with this starting value rather than with zero, so blocks held elsewhere
    // in the process do not matter.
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

    // Two locks were taken. The first unlock returns TRUE as one is left, the second returns FALSE
    // with ERROR_SUCCESS as the count reaches zero, and a third returns FALSE with
    // ERROR_NOT_LOCKED. Callers can tell the last two apart only by the last error.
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
        // Cleared so that the error found next must come from GlobalLock() and not from the round
        // before.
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

    // A size of zero still gives a real token and a non-null address, so callers can keep treating
    // 0 and null as failure.
    const HGLOBAL empty = GlobalAlloc(GMEM_FIXED, 0);
    ASSERT_NE(empty, 0u);
    EXPECT_EQ(GlobalSize(empty), 0u);
    EXPECT_NE(GlobalLock(empty), nullptr);
    EXPECT_EQ(GlobalFree(empty), 0u);
    EXPECT_EQ(zqnGlobalBlockCount(), before);
}

TEST(GlobalMemory, BlockLargerThanA32BitProcessCanHaveFails)
{
    // 0x80000000 is 2 GiB. The request has to be refused by its size, even where a 64-bit process
    // could have the memory.
    EXPECT_EQ(GlobalAlloc(GHND, SIZE_T{0x80000000}), 0u);
    EXPECT_EQ(platform::getLastError(), platform::ERROR_NOT_ENOUGH_MEMORY);
}

// A large block comes zero-filled from the kernel; a block of the same size
// after one that was written and freed must not get that memory back unfilled.
TEST(GlobalMemory, LargeZeroInitialisedBlockReadsAsZerosAlsoAfterAFreeOfTheSameSize)
{
    // The sizes are the threshold itself, one byte more, and a scanner page; each is tried after a
    // zero-filled and after an unfilled block, six rounds in all.
    for (const SIZE_T size : {LargeBlockBytes, LargeBlockBytes + 1, PageBytes}) {
        for (const UINT earlierFlags : {UINT{GHND}, UINT{GMEM_FIXED}}) {
            const HGLOBAL earlier = GlobalAlloc(earlierFlags, size);
            ASSERT_NE(earlier, 0u) << size;
            auto *written = static_cast<unsigned char *>(GlobalLock(earlier));
            ASSERT_NE(written, nullptr);
            // Leaves a pattern in the memory, so that a reused block without a fresh fill would
            // show 0xAB.
            std::memset(written, 0xAB, size);
            GlobalUnlock(earlier);
            ASSERT_EQ(GlobalFree(earlier), 0u);

            const HGLOBAL block = GlobalAlloc(GHND, size);
            ASSERT_NE(block, 0u) << size;
            EXPECT_EQ(GlobalSize(block), size);
            const auto *bytes = static_cast<const unsigned char *>(GlobalLock(block));
            ASSERT_NE(bytes, nullptr);
            EXPECT_TRUE(allZero(bytes, size)) << size << " bytes after a block with flags " << earlierFlags;
            GlobalUnlock(block);
            EXPECT_EQ(GlobalFree(block), 0u);
        }
    }
}

// Huge pages spare a page thousands of faults at its first touch; the advice
// is what the kernel is given, whether or not it has huge pages at hand.
TEST(GlobalMemory, LargeBlockIsAdvisedHugePages)
{
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    const HGLOBAL block = GlobalAlloc(GMEM_FIXED, PageBytes);
    ASSERT_NE(block, 0u);
    const void *bytes = GlobalLock(block);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % LargeBlockBytes, 0u) << "starts on a huge page";
    // Read while the block is still allocated, as its mapping may be gone after the free.
    const std::string flags = mappingFlagsOf(bytes);
    // The leading space ties the match to the start of a flag in the space-separated list.
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
    GlobalUnlock(block);
    GlobalFree(block);
}

TEST(GlobalMemory, ThreadsAllocatingAtOnceGetDistinctTokensAndLeaveNothing)
{
    const SIZE_T before = zqnGlobalBlockCount();
    constexpr int threadCount = 8;
    constexpr int blocksPerThread = 200;
    // Sized before the threads start and never resized, and each thread appends only to its own
    // inner vector, so no lock is needed.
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
            // A block shared by two threads would hold the number of whichever wrote last.
            EXPECT_EQ(*static_cast<int *>(GlobalLock(block)), t);
            GlobalFree(block);
        }
    // 8 threads with 200 blocks each must give 1600 different tokens; a set drops duplicates.
    EXPECT_EQ(distinct.size(), std::size_t{threadCount * blocksPerThread});
    EXPECT_EQ(zqnGlobalBlockCount(), before);
}

} // namespace
