#include "platform/namedmutex.h"

#include "platform/lasterror.h"
#include "platform/runtimedirectory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

// Locks the mutex's file into `descriptor`; returns the error that the thread's
// last error now holds.
std::uint32_t lockFile(const std::string &name, int &descriptor)
{
    if (name.empty() || name.find('/') != std::string::npos) {
        setLastError(ERROR_INVALID_PARAMETER);
        return ERROR_INVALID_PARAMETER;
    }
    const std::string folder = namedMutexFolder();
    if (!makePrivateDirectory(folder))
        return setLastErrorFromErrno();
    const int opened = ::open((folder + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (opened < 0)
        return setLastErrorFromErrno();
    // The kernel drops the lock with the process, however it ends.
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            setLastError(ERROR_ALREADY_EXISTS);
        else
            setLastErrorFromErrno();
        ::close(opened);
        return getLastError();
    }
    descriptor = opened;
    setLastError(ERROR_SUCCESS);
    return ERROR_SUCCESS;
}

} // namespace

std::string namedMutexFolder()
{
    return runtimeDirectory() + "/mutex/session_" + std::to_string(currentSessionId());
}

NamedMutex::NamedMutex(const std::string &name)
    : m_error(lockFile(name, m_descriptor))
    , m_systemText(systemTextOf(m_error).value_or(std::string()))
{}

NamedMutex::~NamedMutex()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

} // namespace platform
