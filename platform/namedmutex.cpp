#include "platform/namedmutex.h"

#include "platform/runtimedirectory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

NamedMutex::NamedMutex(const std::string &name)
{
    const std::string folder = runtimeDirectory() + "/mutex/session_" + std::to_string(currentSessionId());
    if (name.empty() || name.find('/') != std::string::npos || !makePrivateDirectory(folder))
        return;
    m_descriptor = ::open((folder + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_descriptor < 0)
        return;
    // The kernel drops the lock with the process, however it ends.
    if (::flock(m_descriptor, LOCK_EX | LOCK_NB) != 0) {
        m_alreadyExisted = errno == EWOULDBLOCK;
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

NamedMutex::~NamedMutex()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

} // namespace platform
