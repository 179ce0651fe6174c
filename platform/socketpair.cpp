/*
 * Makes connected pairs of local sockets and moves whole buffers through them, looping over short
 * transfers and interrupted calls until all is done or the connection fails.
 */
#include "platform/socketpair.h"

#include "platform/overlappedio.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace platform {

std::pair<Handle, Handle> createSocketPair(Handle::Kind kind)
{
    int ends[2];
    // A SEQPACKET socket keeps the bounds of each message, which a stream does not.
    const int type = kind == Handle::Kind::Message ? SOCK_SEQPACKET : SOCK_STREAM;
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0)
        return {};
    return {Handle::adopt(ends[0], kind), Handle::adopt(ends[1], kind)};
}

bool sendAll(const Handle &handle, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    const std::size_t piece = handle.kind() == Handle::Kind::Message ? ChannelMessageLength : size;
    for (std::size_t done = 0; done < size;) {
        // MSG_NOSIGNAL turns a closed peer into a false return; without it SIGPIPE could end the
        // process.
        const ssize_t sent = send(handle.descriptor(), bytes + done, std::min(piece, size - done), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

bool receiveAll(const Handle &handle, void *data, std::size_t size)
{
    auto *bytes = static_cast<char *>(data);
    for (std::size_t done = 0; done < size;) {
        const ssize_t received = recv(handle.descriptor(), bytes + done, size - done, 0);
        if (received < 0 && errno == EINTR)
            continue;
        // Zero is the peer's orderly close; bytes received before it stay in the buffer although
        // the result is false.
        if (received <= 0)
            return false;
        done += static_cast<std::size_t>(received);
    }
    return true;
}

} // namespace platform
