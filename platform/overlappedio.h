#pragma once

#include "platform/handle.h"
#include "platform/wait.h"

#include <cstdint>

// Overlapped ReadFile / WriteFile on sockets. Nothing runs in the background: a
// request that cannot complete at once is remembered in its OVERLAPPED record,
// the caller waits on `waitable` (together with any events it likes), and
// `getOverlappedResult` moves the bytes once the socket is ready. A request left
// pending therefore has not touched its buffer yet.
namespace platform {

// The largest message of a virtual channel; longer writes are split into messages
// of this size.
constexpr std::uint32_t ChannelMessageLength = 1800;

struct OVERLAPPED
{
    enum class Direction { None, Read, Write };

    Direction pending = Direction::None;
    char *buffer = nullptr;
    std::uint32_t length = 0;
    std::uint32_t done = 0;
};

// Each returns true when the request completed at once (transferred says how
// much); false with the last error ERROR_IO_PENDING when it waits for the
// socket, or with another error when it failed. A read of 0 bytes at once means
// the peer closed. A write is complete only when every byte is out.
bool ReadFile(Handle &handle, void *buffer, std::uint32_t length, std::uint32_t *transferred, OVERLAPPED *overlapped);
bool WriteFile(Handle &handle, const void *buffer, std::uint32_t length, std::uint32_t *transferred,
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
