#include "platform/acceptrefusal.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::acceptrefusal {

namespace {

// One spare serves every listener of the process: a shortage is the process's,
// not a listener's.
class SpareDescriptor
{
public:
    static SpareDescriptor &instance()
    {
        static SpareDescriptor spare;
        return spare;
    }

    void keep()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fd < 0)
            m_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }

    // Another thread may take the freed descriptor first; then the client stays
    // queued until the next try, as it would without a spare.
    void refuseOne(int listener)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fd < 0)
            return;
        ::close(m_fd);
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            ::close(client);
        m_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }

private:
    SpareDescriptor() = default;

    std::mutex m_mutex;
    int m_fd = -1;
};

bool isDescriptorShortage(int error)
{
    return error == EMFILE || error == ENFILE;
}

} // namespace

void keepSpareDescriptor()
{
    SpareDescriptor::instance().keep();
}

int acceptOrRefuse(int listener)
{
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0 || !isDescriptorShortage(errno))
        return fd;
    const int shortage = errno;
    SpareDescriptor::instance().refuseOne(listener);
    errno = shortage;
    return -1;
}

} // namespace platform::acceptrefusal
