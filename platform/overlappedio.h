#pragma once

#include "platform/channelmessages.h"
#include "platform/handle.h"
#include "platform/wait.h"

#include <cstdint>
#include <vector>

// Overlapped ReadFile / WriteFile on sockets. Nothing runs in the background: a
// request that cannot complete at once is remembered in its OVERLAPPED record,
// the caller waits on `waitable` (together with any events it likes), and
// `getOverlappedResult` moves the bytes once the socket is ready. A request left
// pending therefore has not touched its buffer yet.
namespace platform {

// One piece of a gathered write; the bytes stay the caller's until the write is complete.
struct WriteSegment
{
    const char *data;
    std::uint32_t length;
};

struct OVERLAPPED
{
    enum class Direction { None, Read, Write };

    Direction pending = Direction::None;
    char *buffer = nullptr;
    std::uint32_t length = 0;
    // A pending write's pieces, and the bytes of them out so far.
    std::vector<WriteSegment> segments;
    std::uint32_t done = 0;
};

// Each returns true when the request completed at once (transferred says how
// much); false with the last error ERROR_IO_PENDING when it waits for the
// socket, or with another error when it failed. A read of 0 bytes at once means
// the peer closed.
bool ReadFile(Handle &handle, void *buffer, std::uint32_t length, std::uint32_t *transferred, OVERLAPPED *overlapped);
// Writes the segments one behind the other, as one write of their bytes would,
// in as few system calls as the socket allows. On a channel every segment is a
// message of its own, or several of ChannelMessageLength when it is longer: the
// peer sees the same messages as from one write per segment. A write is
// complete only when every byte is out; the segments' bytes must not exceed
// what `transferred` counts.
bool WriteFileGather(Handle &handle, const std::vector<WriteSegment> &segments, std::uint32_t *transferred,
                     OVERLAPPED *overlapped);

// What a wait for the pending request of `overlapped` watches.
Waitable overlappedWaitable(const Handle &handle, const OVERLAPPED &overlapped);

// Continues the pending request. True when it completed; false with
// ERROR_IO_INCOMPLETE when the socket was not ready after all (wait again), or
// with the error that ended it (ERROR_BROKEN_PIPE when the peer closed).
bool GetOverlappedResult(Handle &handle, OVERLAPPED *overlapped, std::uint32_t *transferred);

// Forgets the pending request; its buffer is free at once.
bool CancelIo(Handle &handle, OVERLAPPED *overlapped);

} // namespace platform
