/*
 * Locks a global memory block on construction and, if that worked, unlocks it on destruction.
 */
#include "twain/lockedmemory.h"

#include "platform/globalmemory.h"

LockedMemory::LockedMemory(HGLOBAL block)
    : m_block(block)
    , m_data(static_cast<std::uint8_t *>(GlobalLock(block)))
    , m_size(m_data ? GlobalSize(block) : 0)
{}

LockedMemory::~LockedMemory()
{
    if (m_data)
        GlobalUnlock(m_block);
}
