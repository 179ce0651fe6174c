/*
 * Turns a path into a connected, listening or accepted Unix-domain socket wrapped in a Handle. The
 * handle's kind picks the socket type, so both ends must use the same kind. A step that fails sets
 * the last error, closes the descriptor opened so far and yields an invalid handle. Connecting and
 * accepting both check the peer's user id before the descriptor is handed out.
 */
#include "platform/unixsocket.h"

#include "platform/acceptrefusal.h"
#include "platform/lasterror.h"
#include "platform/runtimedirectory.h"
#include "platform/windowserror.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::unixsocket {

namespace {

// SOCK_SEQPACKET keeps message boundaries but is connected like a stream, so listen and accept
// serve both kinds.
int socketType(Handle::Kind kind)
{
    return kind == Handle::Kind::Message ? SOCK_SEQPACKET : SOCK_STREAM;
}

bool makeAddress(const std::string &path, sockaddr_un &address)
{
    address = {};
    address.sun_family = AF_UNIX;
    // The terminating zero needs room too: with Linux's 108 bytes, a path of 107 characters fits
    // and one of 108 is refused.
    if (path.size() >= sizeof address.sun_path) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int newSocket(Handle::Kind kind)
{
    const int fd = socket(AF_UNIX, socketType(kind) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        setLastErrorFromErrno();
    return fd;
}

bool connectDescriptor(int fd, const sockaddr_un &address)
{
    // A signal can interrupt the call, which is then repeated. After any other failure errno is
    // left as it is for connectTo to translate.
    while (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// A connect that succeeds proves a live listener, which then finds one connection in its queue
// that is already closed.
bool someoneListens(const sockaddr_un &address, Handle::Kind kind)
{
    const int probe = socket(AF_UNIX, socketType(kind) | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool live = connectDescriptor(probe, address);
    ::close(probe);
    return live;
}

// Cuts at the last slash: "/a/b/c" gives "/a/b".
std::string folderOf(const std::string &path)
{
    return path.substr(0, path.rfind('/'));
}

// The kernel records these credentials itself when the peer connects or listens. A failed query
// counts as another user.
bool peerIsThisUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// The folder of a socket must be ours and closed to others: whoever could write
// there could put a socket of their own in the place of ours.
bool isPrivateFolder(const std::string &folder)
{
    struct stat status
    {};
    if (stat(folder.c_str(), &status) != 0 || status.st_uid != getuid()) {
        setLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Any permission bit for group or others triggers the change: 0755 & 077 is 055, so the mode
    // is set to 0700, while 0700 & 077 is 0 and passes.
    if ((status.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    return true;
}

// bind refuses a path that exists, even when the process that made it is gone. So EADDRINUSE leads
// to a probe: if it is answered the call fails, otherwise the file is unlinked and bind is tried
// once more.
bool bindListener(int fd, const std::string &path, const sockaddr_un &address, Handle::Kind kind)
{
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return true;
    if (errno != EADDRINUSE) {
        setLastErrorFromErrno();
        return false;
    }
    if (someoneListens(address, kind)) {
        setLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return true;
    setLastErrorFromErrno();
    return false;
}

} // namespace

Handle connectTo(const std::string &path, Handle::Kind kind)
{
    sockaddr_un address;
    if (!makeAddress(path, address))
        return {};
    const int fd = newSocket(kind);
    if (fd < 0)
        return {};
    if (!connectDescriptor(fd, address)) {
        // A socket file without a listener is as absent as no file at all.
        setLastError(errno == ECONNREFUSED ? ERROR_FILE_NOT_FOUND : windowsErrorFromErrno(errno));
        ::close(fd);
        return {};
    }
    // Only a server of the same user is the one we mean.
    if (!peerIsThisUser(fd)) {
        setLastError(ERROR_ACCESS_DENIED);
        ::close(fd);
        return {};
    }
    return Handle::adopt(fd, kind);
}

Handle listenOn(const std::string &path, Handle::Kind kind)
{
    sockaddr_un address;
    if (!makeAddress(path, address))
        return {};
    if (!makePrivateDirectory(folderOf(path))) {
        setLastErrorFromErrno();
        return {};
    }
    if (!isPrivateFolder(folderOf(path)))
        return {};
    const int fd = newSocket(kind);
    if (fd < 0)
        return {};
    // The private folder keeps others out until the mode is set; the peer check
    // on accept guards against anything both miss.
    if (!bindListener(fd, path, address, kind)) {
        ::close(fd);
        return {};
    }
    // Clients are refused until listen, so the mode is in place before the first one can connect.
    if (chmod(path.c_str(), 0600) != 0 || listen(fd, SOMAXCONN) != 0) {
        // errno is read before close, which may overwrite it.
        setLastErrorFromErrno();
        ::close(fd);
        return {};
    }
    acceptrefusal::keepSpareDescriptor();
    return Handle::adopt(fd, kind);
}

Handle acceptSameUser(const Handle &listener)
{
    const int fd = acceptrefusal::acceptOrRefuse(listener.descriptor());
    if (fd < 0) {
        setLastErrorFromErrno();
        return {};
    }
    if (!peerIsThisUser(fd)) {
        ::close(fd);
        setLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    return Handle::adopt(fd, listener.kind());
}

} // namespace platform::unixsocket
