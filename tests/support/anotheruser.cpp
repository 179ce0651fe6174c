#include "support/anotheruser.h"

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {

constexpr uid_t Nobody = 65534;

void openFoldersTo(const std::string &socketPath, const std::string &topFolder)
{
    ::chmod(socketPath.c_str(), 0666);
    for (std::string folder = socketPath; folder.size() > topFolder.size();) {
        folder.erase(folder.rfind('/'));
        ::chmod(folder.c_str(), 0755);
    }
}

// In the child: only calls that are safe after a fork in a threaded process.
[[noreturn]] void tryAsNobody(const sockaddr_un &address)
{
    if (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
        ::_exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        ::_exit(1);
    // A server that keeps the connection would leave the child waiting for ever.
    const timeval patience{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    char byte;
    ::_exit(::read(fd, &byte, 1) == 0 ? 0 : 2);
}

} // namespace

bool canActAsAnotherUser()
{
    return ::geteuid() == 0;
}

// The real user too, which access() asks about; root stays the saved user, to
// come back to.
ActingAsAnotherUser::ActingAsAnotherUser()
{
    if (!canActAsAnotherUser() || ::setresgid(Nobody, Nobody, 0) != 0)
        return;
    m_switched = ::setresuid(Nobody, Nobody, 0) == 0;
    if (!m_switched && ::setresgid(0, 0, 0) != 0)
        std::abort();
}

ActingAsAnotherUser::~ActingAsAnotherUser()
{
    if (m_switched && (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0))
        std::abort();
}

int connectAsAnotherUser(const std::string &socketPath, const std::string &topFolder)
{
    openFoldersTo(socketPath, topFolder);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const pid_t child = ::fork();
    if (child == 0)
        tryAsNobody(address);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 1;
    return WEXITSTATUS(status);
}

} // namespace testing_support
