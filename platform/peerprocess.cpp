#include "platform/peerprocess.h"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>

namespace platform {

namespace {

std::optional<int> unixPeerProcess(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return std::nullopt;
    return peer.pid;
}

// The request of the kernel's socket diagnostics for the one TCP socket whose
// own end is `own` and whose other end is `other`.
struct TcpSocketQuery
{
    nlmsghdr header;
    inet_diag_req_v2 request;
};

TcpSocketQuery tcpSocketQuery(const sockaddr_in &own, const sockaddr_in &other)
{
    TcpSocketQuery query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = AF_INET;
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_states = ~0U;
    query.request.id.idiag_sport = own.sin_port;
    query.request.id.idiag_dport = other.sin_port;
    query.request.id.idiag_src[0] = own.sin_addr.s_addr;
    query.request.id.idiag_dst[0] = other.sin_addr.s_addr;
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return query;
}

// The inode of the TCP socket of this computer with these ends: 0 when the
// diagnostics know no such socket, or no process holds it; nothing when they
// cannot be asked.
std::optional<unsigned> tcpSocketInode(const sockaddr_in &own, const sockaddr_in &other)
{
    const Handle diagnostics = Handle::adopt(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    const TcpSocketQuery query = tcpSocketQuery(own, other);
    if (!diagnostics.isValid() || send(diagnostics.descriptor(), &query, sizeof query, 0) != sizeof query)
        return std::nullopt;
    alignas(nlmsghdr) char answer[8192];
    const ssize_t received = recv(diagnostics.descriptor(), answer, sizeof answer, 0);
    const auto *header = reinterpret_cast<const nlmsghdr *>(answer);
    if (received < 0 || !NLMSG_OK(header, static_cast<unsigned>(received)))
        return std::nullopt;
    if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))
        && static_cast<const nlmsgerr *>(NLMSG_DATA(header))->error == -ENOENT)
        return 0U;
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    return static_cast<const inet_diag_msg *>(NLMSG_DATA(header))->idiag_inode;
}

// The inode of the socket at the other end of an accepted TCP connection: 0
// when no process of this computer holds that end, nothing when this computer
// cannot tell.
std::optional<unsigned> connectingSocketInode(int fd)
{
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    // A connection without a peer any more has nobody at its other end.
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) != 0
        || getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0 || peer.sin_family != AF_INET)
        return 0U;
    const std::optional<unsigned> inode = tcpSocketInode(peer, local);
    // Diagnostics without TCP know no socket at all: the accepted one, which
    // this process holds, tells that apart from a peer they do not know.
    if (inode == 0U && tcpSocketInode(local, peer) == 0U)
        return std::nullopt;
    return inode;
}

bool holdsSocket(int processId, unsigned inode)
{
    const std::string folder = "/proc/" + std::to_string(processId) + "/fd";
    DIR *descriptors = opendir(folder.c_str());
    if (!descriptors)
        return false;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    bool held = false;
    char target[64];
    for (const dirent *entry = readdir(descriptors); entry && !held; entry = readdir(descriptors)) {
        const ssize_t length = readlinkat(dirfd(descriptors), entry->d_name, target, sizeof target);
        held = length > 0 && wanted.compare(0, std::string::npos, target, static_cast<std::size_t>(length)) == 0;
    }
    closedir(descriptors);
    return held;
}

sa_family_t familyOf(int fd)
{
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    return getsockname(fd, reinterpret_cast<sockaddr *>(&local), &size) == 0 ? local.ss_family : AF_UNSPEC;
}

PeerProcess oneOf(const std::vector<int> &candidates, const std::function<bool(int)> &madeIt)
{
    const auto found = std::find_if(candidates.begin(), candidates.end(), madeIt);
    if (found == candidates.end())
        return {PeerProcess::Answer::NoneOfThem};
    return {PeerProcess::Answer::OneOfThem, *found};
}

} // namespace

PeerProcess peerProcessAmong(const Handle &connection, const std::vector<int> &candidates)
{
    if (candidates.empty())
        return {PeerProcess::Answer::NoneOfThem};
    const int fd = connection.descriptor();
    if (familyOf(fd) == AF_UNIX) {
        const std::optional<int> peer = unixPeerProcess(fd);
        if (!peer)
            return {PeerProcess::Answer::CannotTell};
        return oneOf(candidates, [&](int candidate) { return candidate == *peer; });
    }
    const std::optional<unsigned> inode = connectingSocketInode(fd);
    if (!inode)
        return {PeerProcess::Answer::CannotTell};
    if (*inode == 0)
        return {PeerProcess::Answer::NoneOfThem};
    return oneOf(candidates, [&](int candidate) { return holdsSocket(candidate, *inode); });
}

} // namespace platform
