/*
 * Derives the runtime folder and session number from the environment on each call, treating an
 * empty variable like an unset one, and creates folders level by level.
 */
#include "platform/runtimedirectory.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string runtimeDirectory()
{
    if (const char *configured = std::getenv("ZQN_RUNTIME_DIR"); configured && *configured)
        return configured;
    if (const char *xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
        return std::string(xdg) + "/zqnscan";
    return "/tmp/zqnscan-" + std::to_string(getuid());
}

std::uint32_t currentSessionId()
{
    const char *configured = std::getenv("ZQN_SESSION_ID");
    if (!configured || !*configured)
        return 1;
    char *end = nullptr;
    // strtoul sets errno on overflow but does not clear it, so an older error would reject a good
    // number.
    errno = 0;
    const unsigned long value = std::strtoul(configured, &end, 10);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFul)
        return 1;
    return static_cast<std::uint32_t>(value);
}

bool makePrivateDirectory(const std::string &path)
{
    // Starts at 1 to skip a root slash: "/a/b" makes "/a", then, with slash at npos, the whole
    // path.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat status
    {};
    // EEXIST also comes for a plain file, so the type is checked here.
    if (stat(path.c_str(), &status) != 0)
        return false;
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

} // namespace platform
