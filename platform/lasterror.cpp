#include "platform/lasterror.h"

#include "platform/windowserror.h"

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
thread_local std::uint32_t lastError = ERROR_SUCCESS;
// The errno that lastError was made from; 0 when it was set directly.
thread_local int lastErrno = 0;
} // namespace

std::uint32_t getLastError()
{
    return lastError;
}

void setLastError(std::uint32_t code)
{
    lastError = code;
    lastErrno = 0;
}

std::uint32_t setLastErrorFromErrno()
{
    lastErrno = errno;
    lastError = windowsErrorFromErrno(lastErrno);
    return lastError;
}

std::optional<std::string> systemTextOf(std::uint32_t code)
{
    if (lastErrno == 0 || code != lastError)
        return std::nullopt;
    char buffer[256];
    return std::string(strerror_r(lastErrno, buffer, sizeof buffer));
}

} // namespace platform
