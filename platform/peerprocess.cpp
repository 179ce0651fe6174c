#include "platform/peerprocess.h"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
// own end is `peer` and whose other end is `local`: the connecting socket.
struct ConnectingSocketQuery
{
    nlmsghdr header;
    inet_diag_req_v2 request;
};

ConnectingSocketQuery connectingSocketQuery(const sockaddr_in &local, const sockaddr_in &peer)
{
    ConnectingSocketQuery query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = AF_INET;
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_states = ~0U;
    query.request.id.idiag_sport = peer.sin_port;
    query.request.id.idiag_dport = local.sin_port;
    query.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    query.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return query;
}

// The inode of the socket at the other end of an accepted TCP connection;
// nothing when no socket of this computer is that end.
std::optional<unsigned> connectingSocketInode(int fd)
{
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) != 0
        || getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0 || peer.sin_family != AF_INET)
        return std::nullopt;
    const Handle diagnostics = Handle::adopt(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    const ConnectingSocketQuery query = connectingSocketQuery(local, peer);
    if (!diagnostics.isValid() || send(diagnostics.descriptor(), &query, sizeof query, 0) != sizeof query)
        return std::nullopt;
    alignas(nlmsghdr) char answer[8192];
    const ssize_t received = recv(diagnostics.descriptor(), answer, sizeof answer, 0);
    const auto *header = reinterpret_cast<const nlmsghdr *>(answer);
    if (received < 0 || !NLMSG_OK(header, static_cast<unsigned>(received)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY
        || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    return static_cast<const inet_diag_msg *>(NLMSG_DATA(header))->idiag_inode;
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

} // namespace

bool peerIsProcess(const Handle &connection, int processId)
{
    const int fd = connection.descriptor();
    if (familyOf(fd) == AF_UNIX)
        return unixPeerProcess(fd) == processId;
    const std::optional<unsigned> inode = connectingSocketInode(fd);
    return inode && holdsSocket(processId, *inode);
}

} // namespace platform
