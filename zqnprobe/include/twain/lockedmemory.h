#pragma once

#include "platform/windowstypes.h"

#include <cstddef>
#include <cstdint>

// A global memory block locked for as long as this object lives.
class LockedMemory
{
public:
    explicit LockedMemory(HGLOBAL block);
    ~LockedMemory();
    LockedMemory(const LockedMemory &) = delete;
    LockedMemory &operator=(const LockedMemory &) = delete;

    // Null when the block could not be locked.
    std::uint8_t *data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    HGLOBAL m_block;
    std::uint8_t *m_data;
    std::size_t m_size;
};
