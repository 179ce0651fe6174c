/*
 * Copies bytes between packet payloads and global memory blocks, holding the lock on a block only
 * for the length of the copy.
 */
#include "packet/globalblocks.h"

#include "packet/basepacket.h"
#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"

#include <algorithm>
#include <string>

namespace quillmere::packet::globalblocks {

std::uint32_t usableBytes(HGLOBAL block, std::uint32_t count)
{
    if (block == 0)
        return 0;
    return static_cast<std::uint32_t>(std::min<SIZE_T>(count, GlobalSize(block)));
}

void write(PayloadWriter &out, HGLOBAL block, std::size_t count)
{
    if (count == 0)
        return;
    const LockedBlock locked(block);
    out.writeBytes(locked.bytes(), count);
}

HGLOBAL read(PayloadReader &in, UINT flags, std::size_t count)
{
    // Comes before the allocation, so a count that the check refuses claims no memory.
    in.require(count);
    if (count == 0)
        return 0;
    const HGLOBAL block = GlobalAlloc(flags, count);
    if (block == 0)
        ZQN_THROW(BasePacket::PacketException, L"no memory for a block of " + std::to_wstring(count) + L" bytes!");
    const LockedBlock locked(block);
    in.readBytes(locked.bytes(), count);
    return block;
}

std::uint32_t readInto(PayloadReader &in, std::uint32_t count, HGLOBAL block, std::uint32_t room)
{
    in.require(count);
    const std::uint32_t copied = std::min(count, usableBytes(block, room));
    if (copied != 0) {
        const LockedBlock locked(block);
        in.readBytes(locked.bytes(), copied);
    }
    // The reader ends up behind all count bytes whatever was copied: with count 100 and 60 usable
    // bytes, 60 are copied and 40 skipped.
    in.skip(count - copied);
    return copied;
}

// Zeroes the caller's handle, so a second call does nothing.
void release(HGLOBAL &handle)
{
    if (handle == 0)
        return;
    GlobalFree(handle);
    handle = 0;
}

} // namespace quillmere::packet::globalblocks
