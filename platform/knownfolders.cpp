/*
 * Works out per-user folders and the path of the running program, giving nothing when one cannot
 * be determined. Environment variables come first, with the password database as the fallback for
 * the home folder. Only the application data folder is created when missing; the desktop falls
 * back to the home folder instead.
 */
#include "platform/knownfolders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

bool isFolder(const std::string &path)
{
    struct stat status
    {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Creates the folder and its missing parents, as the shell does for a known
// folder that does not exist yet.
bool createFolderPath(const std::string &path)
{
    if (path.empty() || isFolder(path))
        return !path.empty();
    // Parents are made first, by recursion; a slash at position 0 is the root and needs no step.
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !createFolderPath(path.substr(0, slash)))
        return false;
    // EEXIST covers a folder that someone else made since the check, and a trailing slash: for
    // "a/b/" the recursion has already made "a/b".
    return mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && isFolder(path));
}

} // namespace

std::optional<std::string> environmentFolder(const char *name)
{
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> homeFolder()
{
    if (auto home = environmentFolder("HOME"))
        return home;
    const passwd *entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0')
        return std::nullopt;
    return std::string(entry->pw_dir);
}

std::optional<std::string> desktopFolder()
{
    const auto home = homeFolder();
    if (!home)
        return std::nullopt;
    const std::string desktop = *home + "/Desktop";
    return isFolder(desktop) ? desktop : *home;
}

std::optional<std::string> localAppDataFolder()
{
    auto folder = environmentFolder("ZQN_APPDATA_DIR");
    if (!folder)
        folder = environmentFolder("XDG_DATA_HOME");
    if (!folder) {
        const auto home = homeFolder();
        if (!home)
            return std::nullopt;
        folder = *home + "/.local/share";
    }
    if (!createFolderPath(*folder))
        return std::nullopt;
    return folder;
}

std::optional<std::string> executablePath()
{
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long path silently and adds no NUL, so a completely filled buffer is treated
    // as a failure.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size())
        return std::nullopt;
    return std::string(buffer.data(), static_cast<size_t>(length));
}

} // namespace platform
