#pragma once

#include <cstdint>
#include <vector>

// Waiting for any of several objects, as WaitForMultipleObjects does: events and
// sockets that are ready to be read or written are all file descriptors here, so
// one poll watches them together.
namespace platform {

class Event;

constexpr std::uint32_t INFINITE = 0xFFFFFFFF;
constexpr std::uint32_t WAIT_OBJECT_0 = 0;
constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFF;

// One thing to wait for: an event, or a descriptor becoming readable or writable.
struct Waitable
{
    static Waitable forEvent(const Event &event);
    static Waitable readable(int descriptor);
    static Waitable writable(int descriptor);
    // Only the peer's hang-up: data that arrives does not end the wait.
    static Waitable hungUp(int descriptor);

    int descriptor = -1;
    short events = 0;
    // Set for auto-reset events, which a successful wait consumes.
    const Event *autoResetEvent = nullptr;
};

// WAIT_OBJECT_0 + the index of the first ready object, WAIT_TIMEOUT when the time
// ran out, WAIT_FAILED when the objects cannot be waited for (the last error says
// why). A time-out of INFINITE waits without limit.
std::uint32_t waitForAny(const std::vector<Waitable> &objects, std::uint32_t timeoutMs);

// Lets the calling thread sleep; only for polling loops the system itself defines.
void sleepMs(std::uint32_t milliseconds);

} // namespace platform
