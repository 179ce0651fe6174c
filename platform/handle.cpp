#include "platform/handle.h"

#include <atomic>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

struct Handle::Shared
{
    Shared(int fd, Kind k)
        : descriptor(fd)
        , kind(k)
    {}
    ~Shared()
    {
        const int fd = descriptor.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

    std::atomic<int> descriptor;
    const Kind kind;
    std::vector<char> remainder;
};

Handle Handle::adopt(int descriptor, Kind kind)
{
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
    const int fd = descriptor();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

std::vector<char> *Handle::messageRemainder()
{
    return m_shared ? &m_shared->remainder : nullptr;
}

} // namespace platform
