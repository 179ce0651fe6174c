#pragma once

#include "platform/globalmemory.h"

#include <cstddef>
#include <cstdint>

namespace quillmere::packet {

class PayloadReader;
class PayloadWriter;

// Global-memory blocks as the triplet payloads carry them: their bytes behind a
// count that the sender takes from the block itself, never from a field that
// could claim more.
namespace globalblocks {

// The block's bytes while locked; the lock ends with the view.
class LockedBlock
{
public:
    explicit LockedBlock(HGLOBAL block)
        : m_block(block)
        , m_bytes(static_cast<std::uint8_t *>(GlobalLock(block)))
    {}
    ~LockedBlock()
    {
        if (m_bytes != nullptr)
            GlobalUnlock(m_block);
    }
    LockedBlock(const LockedBlock &) = delete;
    LockedBlock &operator=(const LockedBlock &) = delete;

    std::uint8_t *bytes() const { return m_bytes; }

private:
    HGLOBAL m_block;
    std::uint8_t *m_bytes;
};

// `count`, cut to what the block holds (0 for a null or unknown block).
std::uint32_t usableBytes(HGLOBAL block, std::uint32_t count);
// The first `count` bytes of the block; `count` is at most its size.
void write(PayloadWriter &out, HGLOBAL block, std::size_t count);
// A new block of `count` bytes read from the payload, or null for 0 bytes. The
// count is checked against the payload before anything is allocated.
HGLOBAL read(PayloadReader &in, UINT flags, std::size_t count);
// Reads `count` bytes and copies as many of them as the block's `room` takes;
// the rest is passed over. Returns the bytes copied.
std::uint32_t readInto(PayloadReader &in, std::uint32_t count, HGLOBAL block, std::uint32_t room);
// Frees the block and clears the handle; a null handle stays as it is.
void release(HGLOBAL &handle);

} // namespace globalblocks

} // namespace quillmere::packet
