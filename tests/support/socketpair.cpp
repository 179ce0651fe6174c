/*
 * Makes connected Unix sockets owned by two handles, and moves one datagram per call over them,
 * repeating a call only when a signal interrupted it.
 */
#include "support/socketpair.h"

#include <cerrno>
#include <sys/socket.h>

namespace testing_support {

std::pair<platform::Handle, platform::Handle> createSocketPair(platform::Handle::Kind kind)
{
    int ends[2];
    // SOCK_SEQPACKET keeps the boundaries between messages; SOCK_STREAM would run them together.
    const int type = kind == platform::Handle::Kind::Message ? SOCK_SEQPACKET : SOCK_STREAM;
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0)
        return {};
    return {platform::Handle::adopt(ends[0], kind), platform::Handle::adopt(ends[1], kind)};
}

bool sendOneMessage(const platform::Handle &handle, const std::vector<char> &bytes)
{
    ssize_t sent;
    while ((sent = send(handle.descriptor(), bytes.data(), bytes.size(), MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent == static_cast<ssize_t>(bytes.size());
}

std::optional<std::vector<char>> receiveOneMessage(const platform::Handle &handle)
{
    std::vector<char> message(64 * 1024);
    ssize_t received;
    while ((received = recv(handle.descriptor(), message.data(), message.size(), 0)) < 0 && errno == EINTR) {
    }
    // A result of 0 means that the peer has closed, or an empty datagram; both give nothing, as
    // errors do.
    if (received <= 0)
        return std::nullopt;
    message.resize(static_cast<std::size_t>(received));
    return message;
}

} // namespace testing_support
