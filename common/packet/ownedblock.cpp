/*
 * Owns one global memory block and keeps it locked, so that its bytes can be used directly; moving
 * hands the block on, and take gives it to the caller, unlocked and theirs to free.
 */
#include "packet/ownedblock.h"

#include "packet/basepacket.h"

#include <string>
#include <utility>

namespace quillmere::packet::globalblocks {

OwnedBlock::OwnedBlock(std::size_t size)
    : m_block(GlobalAlloc(GMEM_FIXED, size))
    , m_bytes(static_cast<std::uint8_t *>(GlobalLock(m_block)))
    , m_size(size)
{
    // One test covers a failed allocation and a failed lock. A destructor does not run after its
    // constructor throws, so the block is released here.
    if (m_bytes == nullptr) {
        release();
        ZQN_THROW(BasePacket::PacketException, L"no memory for a block of " + std::to_wstring(size) + L" bytes!");
    }
}

OwnedBlock::~OwnedBlock()
{
    release();
}

OwnedBlock::OwnedBlock(OwnedBlock &&other) noexcept
    : m_block(std::exchange(other.m_block, 0))
    , m_bytes(std::exchange(other.m_bytes, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{}

OwnedBlock &OwnedBlock::operator=(OwnedBlock &&other) noexcept
{
    // Without this test, self-assignment would free the block it is about to keep.
    if (this != &other) {
        release();
        m_block = std::exchange(other.m_block, 0);
        m_bytes = std::exchange(other.m_bytes, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

HGLOBAL OwnedBlock::take()
{
    if (m_block != 0)
        GlobalUnlock(m_block);
    m_bytes = nullptr;
    m_size = 0;
    return std::exchange(m_block, 0);
}

void OwnedBlock::release()
{
    if (m_block != 0)
        GlobalFree(m_block);
    m_block = 0;
    m_bytes = nullptr;
    m_size = 0;
}

} // namespace quillmere::packet::globalblocks
