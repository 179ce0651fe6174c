#include "platform/tempfiles.h"

#include "platform/knownfolders.h"
#include "platform/lasterror.h"
#include "platform/windowserror.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t MaxPath = 260;

std::string nameFor(const char *path, const char *prefix, UINT number)
{
    std::string name(path);
    if (name.empty() || name.back() != '/')
        name += '/';
    name.append(prefix, strnlen(prefix, 3));
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%X.TMP", number);
    return name + suffix;
}

bool copyName(const std::string &name, char *buffer)
{
    if (name.size() >= MaxPath) {
        platform::setLastError(platform::ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return true;
}

// Windows starts from the clock and counts on while names are taken; numbers are 16 bits and never 0.
UINT firstNumber()
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<UINT>(ticks % 0xFFFF) + 1;
}

} // namespace

extern "C" {

DWORD GetTempPathA(DWORD size, char *buffer)
{
    std::string folder = platform::environmentFolder("TMPDIR").value_or("/tmp");
    if (folder.back() != '/')
        folder += '/';
    const auto needed = static_cast<DWORD>(folder.size() + 1);
    if (buffer == nullptr || size < needed)
        return needed;
    std::memcpy(buffer, folder.c_str(), needed);
    return needed - 1;
}

UINT GetTempFileNameA(const char *path, const char *prefix, UINT unique, char *name)
{
    if (path == nullptr || prefix == nullptr || name == nullptr) {
        platform::setLastError(platform::ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (unique != 0)
        return copyName(nameFor(path, prefix, unique & 0xFFFF), name) ? unique & 0xFFFF : 0;
    UINT number = firstNumber();
    for (UINT tried = 0; tried < 0xFFFF; ++tried, number = number % 0xFFFF + 1) {
        const std::string candidate = nameFor(path, prefix, number);
        if (candidate.size() >= MaxPath)
            return copyName(candidate, name) ? number : 0; // too long: fails with its reason
        const int descriptor = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor >= 0) {
            close(descriptor);
            return copyName(candidate, name) ? number : 0;
        }
        if (errno != EEXIST) {
            platform::setLastErrorFromErrno();
            return 0;
        }
    }
    platform::setLastError(platform::ERROR_ALREADY_EXISTS);
    return 0;
}

} // extern "C"
