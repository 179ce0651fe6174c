#include "platform/lasterror.h"

#include "platform/windowserror.h"

#include <cerrno>

namespace platform {

namespace {
thread_local std::uint32_t lastError = ERROR_SUCCESS;
}

std::uint32_t getLastError()
{
    return lastError;
}

void setLastError(std::uint32_t code)
{
    lastError = code;
}

std::uint32_t setLastErrorFromErrno()
{
    lastError = windowsErrorFromErrno(errno);
    return lastError;
}

} // namespace platform
