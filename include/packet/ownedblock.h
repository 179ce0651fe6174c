#pragma once

#include "platform/globalmemory.h"

#include <cstddef>
#include <cstdint>

namespace quillmere::packet::globalblocks {

// A block of global memory that this object allocates, keeps locked for its
// life and frees: a buffer the size of a page then gets what the global
// memory gives a large block, pages that nobody touched before, huge ones
// where the system has them.
class OwnedBlock
{
public:
    OwnedBlock() = default;
    // Not zero-filled. Throws BasePacket::PacketException when there is no memory for it.
    explicit OwnedBlock(std::size_t size);
    ~OwnedBlock();
    OwnedBlock(OwnedBlock &&other) noexcept;
    OwnedBlock &operator=(OwnedBlock &&other) noexcept;
    OwnedBlock(const OwnedBlock &) = delete;
    OwnedBlock &operator=(const OwnedBlock &) = delete;

    std::uint8_t *bytes() const { return m_bytes; }
    std::size_t size() const { return m_size; }
    // Hands the block, unlocked, to a new owner; this object is empty then.
    HGLOBAL take();

private:
    void release();

    HGLOBAL m_block = 0;
    std::uint8_t *m_bytes = nullptr;
    std::size_t m_size = 0;
};

} // namespace quillmere::packet::globalblocks
