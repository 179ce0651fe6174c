/*
 * Watches all objects with one poll and reports the first that is ready. Poll entries stand in the
 * order of the objects, so an entry's index is the result, and the lowest index wins when several
 * are ready. An auto-reset event counts only once this waiter has consumed it.
 */
#include "platform/wait.h"

#include "platform/event.h"
#include "platform/lasterror.h"
#include "platform/windowserror.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <thread>

namespace platform {

Waitable Waitable::forEvent(const Event &event)
{
    return {event.descriptor(), POLLIN, event.isAutoReset() ? &event : nullptr};
}

Waitable Waitable::readable(int descriptor)
{
    return {descriptor, POLLIN, nullptr};
}

Waitable Waitable::writable(int descriptor)
{
    return {descriptor, POLLOUT, nullptr};
}

Waitable Waitable::hungUp(int descriptor)
{
    return {descriptor, POLLRDHUP, nullptr};
}

namespace {

using Clock = std::chrono::steady_clock;

// A negative value makes poll wait without limit, so INFINITE becomes -1 and a deadline already
// past becomes 0.
int remainingMs(std::uint32_t timeoutMs, Clock::time_point deadline)
{
    if (timeoutMs == INFINITE)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// An error or hang-up on a socket also ends the wait: the transfer that follows
// reports it.
bool isReady(const pollfd &entry)
{
    return (entry.revents & (entry.events | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

} // namespace

std::uint32_t waitForAny(const std::vector<Waitable> &objects, std::uint32_t timeoutMs)
{
    std::vector<pollfd> entries;
    entries.reserve(objects.size());
    for (const auto &object : objects)
        entries.push_back({object.descriptor, object.events, 0});
    // Fixed once, so that further rounds do not lengthen the wait: with 100 ms and a signal after
    // 30, the next poll gets at most 70. INFINITE never uses it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs == INFINITE ? 0 : timeoutMs);

    for (;;) {
        const int ready = poll(entries.data(), entries.size(), remainingMs(timeoutMs, deadline));
        if (ready < 0 && errno != EINTR) {
            setLastErrorFromErrno();
            return WAIT_FAILED;
        }
        // After EINTR ready is -1 and the entries hold no result, so the scan is skipped and poll
        // runs again.
        for (std::size_t index = 0; ready > 0 && index < entries.size(); ++index) {
            if (!isReady(entries[index]))
                continue;
            if (entries[index].revents & POLLNVAL) {
                setLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
            // Another waiter may have taken an auto-reset event first; then wait on.
            if (objects[index].autoResetEvent && !objects[index].autoResetEvent->tryConsume())
                continue;
            return WAIT_OBJECT_0 + static_cast<std::uint32_t>(index);
        }
        // When other waiters took every ready event, ready is above 0 and the loop polls again.
        if (ready == 0 && timeoutMs != INFINITE && remainingMs(timeoutMs, deadline) == 0)
            return WAIT_TIMEOUT;
    }
}

void sleepMs(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace platform
