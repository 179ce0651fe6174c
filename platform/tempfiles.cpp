/*
 * Makes temporary files under names not yet taken, and opens files at given paths only after
 * checking what they are. Both naming schemes, the numbered .TMP names and the names with a
 * counter, hand a function from index to path to one loop, which lets an exclusive create decide
 * whether a name is free. The two open functions open without blocking, check the descriptor, and
 * then make it blocking. When no file can be made or opened, the reason is in the last error.
 */
#include "platform/tempfiles.h"

#include "platform/knownfolders.h"
#include "platform/lasterror.h"
#include "platform/windowserror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace {

constexpr std::size_t MaxPath = 260;

std::string nameFor(const char *path, const char *prefix, UINT number)
{
    std::string name(path);
    if (name.empty() || name.back() != '/')
        name += '/';
    // At most three characters of the prefix are used: "/tmp", "abcd" and 0x1F give
    // "/tmp/abc1F.TMP".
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

// A file made only where no file, link or other name was.
int createExclusively(const std::string &path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Makes the first of `count` candidate files that does not exist yet: its
// index, or none with the reason as the last error.
std::optional<UINT> makeFirstNewFile(UINT count, const std::function<std::string(UINT)> &candidate)
{
    for (UINT index = 0; index < count; ++index) {
        const std::string path = candidate(index);
        // Checked before the file is made, so that none is left behind under a name too long for
        // the 260-byte buffer of GetTempFileNameA.
        if (path.size() >= MaxPath) {
            platform::setLastError(platform::ERROR_INSUFFICIENT_BUFFER);
            return std::nullopt;
        }
        const int descriptor = createExclusively(path);
        if (descriptor >= 0) {
            close(descriptor);
            return index;
        }
        // Only a taken name is worth another try; a missing folder or lacking rights would fail
        // for the next candidate as well.
        if (errno != EEXIST) {
            platform::setLastErrorFromErrno();
            return std::nullopt;
        }
    }
    platform::setLastError(platform::ERROR_ALREADY_EXISTS);
    return std::nullopt;
}

std::string temporaryFolder()
{
    char folder[MaxPath] = {};
    const DWORD length = GetTempPathA(sizeof folder, folder);
    return length != 0 && length < sizeof folder ? std::string(folder, length) : std::string();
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
    const UINT first = firstNumber();
    // Counts up from `first` and wraps from 65535 to 1, skipping 0, which would mean failure. With
    // `first` 65535, index 0 gives 65534 % 65535 + 1 = 65535 and index 1 gives 65535 % 65535 + 1 =
    // 1.
    const auto numberAt = [first](UINT index) { return (first - 1 + index) % 0xFFFF + 1; };
    const std::optional<UINT> made =
        makeFirstNewFile(0xFFFF, [&](UINT index) { return nameFor(path, prefix, numberAt(index)); });
    if (!made)
        return 0;
    const UINT number = numberAt(*made);
    return copyName(nameFor(path, prefix, number), name) ? number : 0;
}

} // extern "C"

namespace platform {

bool isPlainFileName(const std::string &name)
{
    // The length 2 keeps the NUL in the set; built from the literal alone, the string would end
    // before it.
    return !name.empty() && name.size() <= 255 && name != "." && name != ".."
           && name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

std::optional<std::string> createTemporaryFile(const std::string &name)
{
    if (!isPlainFileName(name)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    const std::string folder = temporaryFolder();
    if (folder.empty()) {
        setLastError(ERROR_INSUFFICIENT_BUFFER);
        return std::nullopt;
    }
    const std::size_t dot = name.rfind('.');
    // A leading dot starts no extension: "report.txt" is followed by "report-1.txt", and
    // ".profile" by ".profile-1".
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = name.substr(stem.size());
    // Windows counts on as its names are taken; 0xFFFF further names are enough.
    const auto pathAt = [&](UINT number) {
        return folder + (number == 0 ? name : stem + "-" + std::to_string(number) + extension);
    };
    const std::optional<UINT> made = makeFirstNewFile(0xFFFF, pathAt);
    return made ? std::optional<std::string>(pathAt(*made)) : std::nullopt;
}

int openOwnFileForWriting(const std::string &path)
{
    // Not truncated on opening: whose file it is, is seen first.
    int descriptor = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // If another process makes the file between the two calls, the exclusive create fails instead
    // of taking that file over.
    if (descriptor < 0 && errno == ENOENT)
        descriptor = createExclusively(path);
    if (descriptor < 0) {
        // A link, or a pipe that nobody reads, where the file should be is no
        // file of the user's own.
        if (errno == ELOOP || errno == ENXIO)
            setLastError(ERROR_ACCESS_DENIED);
        else
            setLastErrorFromErrno();
        return -1;
    }
    struct stat status
    {};
    // fstat asks about the open descriptor, so the answer holds for this very file even if the
    // path is changed meanwhile. A link count above 1 means that the file has another name too.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()
        || status.st_nlink != 1) {
        close(descriptor);
        setLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    // The contents go only after the checks have passed. F_SETFL with 0 clears O_NONBLOCK and
    // leaves the access mode and close-on-exec alone.
    if (ftruncate(descriptor, 0) != 0 || fcntl(descriptor, F_SETFL, 0) != 0) {
        setLastErrorFromErrno();
        close(descriptor);
        return -1;
    }
    return descriptor;
}

int openPlainFileForReading(const std::string &path)
{
    // Opening a pipe without a writer would wait for one for ever.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        setLastErrorFromErrno();
        return -1;
    }
    struct stat status
    {};
    // A folder can be opened for reading and is turned away only here. A link is followed, and the
    // check applies to what it leads to.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        setLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    if (fcntl(descriptor, F_SETFL, 0) != 0) {
        setLastErrorFromErrno();
        close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace platform
