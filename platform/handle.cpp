/*
 * Keeps the descriptor in one block that the copies of a handle share, so a close through one copy
 * makes the others invalid too. The atomic exchange with -1 settles who closes: whoever gets the
 * old number does, and a later close or the destructor finds -1.
 */
#include "platform/handle.h"

#include "platform/channelmessages.h"

#include <atomic>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

struct Handle::Shared
{
    Shared(int fd, Kind k)
        : descriptor(fd)
        , kind(k)
        , messages(k == Kind::Message ? std::make_unique<ChannelMessages>() : nullptr)
    {}
    ~Shared()
    {
        const int fd = descriptor.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

    std::atomic<int> descriptor;
    const Kind kind;
    // Shared by the clones of the handle, as the socket's own queue is.
    const std::unique_ptr<ChannelMessages> messages;
    ReadAhead ahead;
};

Handle Handle::adopt(int descriptor, Kind kind)
{
    // A negative descriptor yields the same empty handle as default construction, and such handles
    // compare equal.
    Handle handle;
    if (descriptor >= 0)
        handle.m_shared = std::make_shared<Shared>(descriptor, kind);
    return handle;
}

bool Handle::isValid() const
{
    return descriptor() >= 0;
}

int Handle::descriptor() const
{
    return m_shared ? m_shared->descriptor.load() : -1;
}

Handle::Kind Handle::kind() const
{
    return m_shared ? m_shared->kind : Kind::Stream;
}

bool Handle::close()
{
    if (!m_shared)
        return false;
    const int fd = m_shared->descriptor.exchange(-1);
    return fd >= 0 && ::close(fd) == 0;
}

void Handle::shutdownBoth()
{
    // The descriptor stays stored and open, so close still has to follow.
    const int fd = descriptor();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

ChannelMessages *Handle::receivedMessages()
{
    return m_shared ? m_shared->messages.get() : nullptr;
}

Handle::ReadAhead *Handle::readAhead()
{
    return m_shared && m_shared->kind == Kind::Stream ? &m_shared->ahead : nullptr;
}

} // namespace platform
