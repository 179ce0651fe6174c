#include "platform/globalmemory.h"

#include "platform/lasterror.h"
#include "platform/windowserror.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// 32-bit Windows cannot hand out more than this in one block, and a larger request
// must fail here as there, not abort a sanitised build.
constexpr SIZE_T largestBlock = 0x7FFFFFFF;

struct Block
{
    std::unique_ptr<unsigned char[]> memory;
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
        std::unique_ptr<unsigned char[]> memory;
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
    // A block of no bytes still locks to a pointer of its own.
    block.memory.reset(new (std::nothrow) unsigned char[bytes == 0 ? 1 : bytes]);
    if (!block.memory) {
        platform::setLastError(platform::ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (flags & GMEM_ZEROINIT)
        std::memset(block.memory.get(), 0, bytes);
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
