#include "platform/globalmemory.h"

#include "platform/lasterror.h"
#include "platform/windowserror.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include <sys/mman.h>

namespace {

// 32-bit Windows cannot hand out more than this in one block, and a larger request
// must fail here as there, not abort a sanitised build.
constexpr SIZE_T largestBlock = 0x7FFFFFFF;

// From this size on a block is a page or a strip of a page, and the first touch
// of its memory costs more than the work done with it: one fault for every 4
// KiB, and a fill when the caller asks for zeros.
constexpr SIZE_T largeBlock = SIZE_T{2} << 20;
constexpr SIZE_T hugePage = SIZE_T{2} << 20;

SIZE_T roundedUp(SIZE_T bytes, SIZE_T unit)
{
    return (bytes + unit - 1) / unit * unit;
}

// The memory of one block. A small block comes from the heap, zero-filled when
// asked. A large one is mapped for the block alone and unmapped when it goes:
// the kernel hands out such pages zeroed, so a block never gets memory that an
// earlier one has written, and advised huge pages bring a 16 MiB page in with
// eight faults instead of four thousand.
class BlockMemory
{
public:
    BlockMemory() = default;
    ~BlockMemory() { release(); }
    BlockMemory(BlockMemory &&other) noexcept
        : m_bytes(std::exchange(other.m_bytes, nullptr))
        , m_mappedBytes(std::exchange(other.m_mappedBytes, 0))
    {}
    BlockMemory &operator=(BlockMemory &&other) noexcept
    {
        if (this != &other) {
            release();
            m_bytes = std::exchange(other.m_bytes, nullptr);
            m_mappedBytes = std::exchange(other.m_mappedBytes, 0);
        }
        return *this;
    }

    // Null memory when there is none to be had.
    static BlockMemory allocate(SIZE_T bytes, bool zeroed)
    {
        return bytes >= largeBlock ? mapped(bytes) : fromHeap(bytes, zeroed);
    }

    unsigned char *get() const { return m_bytes; }
    explicit operator bool() const { return m_bytes != nullptr; }

private:
    static BlockMemory fromHeap(SIZE_T bytes, bool zeroed)
    {
        BlockMemory memory;
        // A block of no bytes still locks to a pointer of its own.
        memory.m_bytes = new (std::nothrow) unsigned char[bytes == 0 ? 1 : bytes];
        if (memory.m_bytes != nullptr && zeroed)
            std::memset(memory.m_bytes, 0, bytes);
        return memory;
    }

    // Whole huge pages on a huge-page boundary: the slack around an aligned
    // start is mapped with it and given back at once.
    static BlockMemory mapped(SIZE_T bytes)
    {
        const SIZE_T length = roundedUp(bytes, hugePage);
        void *const area = mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED)
            return {};
        auto *const start = static_cast<unsigned char *>(area);
        auto *const aligned =
            reinterpret_cast<unsigned char *>(roundedUp(reinterpret_cast<std::uintptr_t>(start), hugePage));
        const SIZE_T before = static_cast<SIZE_T>(aligned - start);
        if (before != 0)
            munmap(start, before);
        munmap(aligned + length, hugePage - before);
        // Only advice: without huge pages the block is as good, only slower to touch.
        madvise(aligned, length, MADV_HUGEPAGE);
        BlockMemory memory;
        memory.m_bytes = aligned;
        memory.m_mappedBytes = length;
        return memory;
    }

    void release()
    {
        if (m_mappedBytes != 0)
            munmap(m_bytes, m_mappedBytes);
        else
            delete[] m_bytes;
        m_bytes = nullptr;
        m_mappedBytes = 0;
    }

    unsigned char *m_bytes = nullptr;
    // 0 for memory from the heap.
    SIZE_T m_mappedBytes = 0;
};

struct Block
{
    BlockMemory memory;
    SIZE_T size = 0;
    UINT locks = 0;
};

class BlockTable
{
public:
    HGLOBAL insert(Block block)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tokens are not reused at once, so that a stale handle is more likely
        // refused than pointed at somebody else's block.
        do
            ++m_lastToken;
        while (m_lastToken == 0 || m_blocks.count(m_lastToken) != 0);
        m_blocks.emplace(m_lastToken, std::move(block));
        return m_lastToken;
    }

    // Runs `use` on the block under the table's lock; false for an unknown token.
    template <typename Use>
    bool with(HGLOBAL token, Use use)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_blocks.find(token);
        if (found == m_blocks.end())
            return false;
        use(found->second);
        return true;
    }

    bool erase(HGLOBAL token)
    {
        // Released after the table's lock, which unmapping a page need not hold up.
        BlockMemory memory;
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_blocks.find(token);
        if (found == m_blocks.end())
            return false;
        memory = std::move(found->second.memory);
        m_blocks.erase(found);
        return true;
    }

    SIZE_T count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_blocks.size();
    }

private:
    std::mutex m_mutex;
    HGLOBAL m_lastToken = 0;
    std::unordered_map<HGLOBAL, Block> m_blocks;
};

// Never destroyed: a data source may free its blocks from a static destructor
// that runs after this library's.
BlockTable &blocks()
{
    static auto *table = new BlockTable;
    return *table;
}

void setUnknownHandle()
{
    platform::setLastError(platform::ERROR_INVALID_HANDLE);
}

} // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    if (bytes > largestBlock) {
        platform::setLastError(platform::ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    Block block;
    block.memory = BlockMemory::allocate(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (!block.memory) {
        platform::setLastError(platform::ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    block.size = bytes;
    return blocks().insert(std::move(block));
}

LPVOID GlobalLock(HGLOBAL token)
{
    LPVOID memory = nullptr;
    if (!blocks().with(token, [&](Block &block) {
            ++block.locks;
            memory = block.memory.get();
        }))
        setUnknownHandle();
    return memory;
}

BOOL GlobalUnlock(HGLOBAL token)
{
    BOOL stillLocked = FALSE;
    if (!blocks().with(token, [&](Block &block) {
            if (block.locks == 0) {
                platform::setLastError(platform::ERROR_NOT_LOCKED);
                return;
            }
            stillLocked = --block.locks > 0 ? TRUE : FALSE;
            platform::setLastError(platform::ERROR_SUCCESS);
        }))
        setUnknownHandle();
    return stillLocked;
}

SIZE_T GlobalSize(HGLOBAL token)
{
    SIZE_T size = 0;
    if (!blocks().with(token, [&](Block &block) { size = block.size; }))
        setUnknownHandle();
    return size;
}

HGLOBAL GlobalFree(HGLOBAL token)
{
    if (blocks().erase(token))
        return 0;
    setUnknownHandle();
    return token;
}

SIZE_T zqnGlobalBlockCount(void)
{
    return blocks().count();
}

} // extern "C"
