#include "platform/event.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace platform {

Event::Event(Reset reset, bool initiallySet)
    : m_descriptor(eventfd(initiallySet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_reset(reset)
{
    // Without a descriptor there is no event to hand out: out of descriptors, as a rule.
    if (m_descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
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

} // namespace platform
