#include "platform/event.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

Event::Event(Reset reset, bool initiallySet)
    : m_descriptor(eventfd(initiallySet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_reset(reset)
{
    if (m_descriptor < 0)
        throw std::bad_alloc();
}

Event::~Event()
{
    close(m_descriptor);
}

void Event::set()
{
    // A read empties the whole counter, so however often the event was set, one
    // reset or one auto-reset wait clears it.
    const std::uint64_t one = 1;
    while (write(m_descriptor, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Event::reset()
{
    tryConsume();
}

bool Event::tryConsume() const
{
    std::uint64_t value = 0;
    ssize_t result;
    while ((result = read(m_descriptor, &value, sizeof value)) < 0 && errno == EINTR) {
    }
    return result == sizeof value;
}

bool Event::isSet() const
{
    pollfd entry{m_descriptor, POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
}

} // namespace platform
