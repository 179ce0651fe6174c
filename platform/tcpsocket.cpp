/*
 * Wraps the system's TCP calls over IPv4 for callers that hold sockets as Handles. A server goes
 * through tcpSocket, tcpBind, tcpListen and tcpAccept, a client through tcpSocket and tcpConnect,
 * with resolveIPv4 giving the address. The calls that return bool turn the errno of a failed
 * system call into the last error through one helper.
 */
#include "platform/tcpsocket.h"

#include "platform/acceptrefusal.h"
#include "platform/lasterror.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace platform {

namespace {

sockaddr_in makeAddress(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    // The address is in network order already and is stored as it is; only the port is swapped, so
    // 80 (0x0050) lies in memory as the bytes 00 50.
    result.sin_addr.s_addr = address;
    result.sin_port = htons(port);
    return result;
}

bool succeeded(int result)
{
    if (result == 0)
        return true;
    setLastErrorFromErrno();
    return false;
}

bool setNonBlocking(int fd, bool on)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return succeeded(-1);
    // The other status flags are passed along, since F_SETFL replaces the whole set.
    return succeeded(fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK));
}

} // namespace

std::optional<std::uint32_t> resolveIPv4(const std::string &host)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, host.c_str(), &parsed) == 1)
        return parsed.s_addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // A failed lookup sets no last error here, as getaddrinfo reports through its own result
    // rather than errno.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    // Copied out before freeaddrinfo releases the list it lies in.
    const std::uint32_t address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return address;
}

std::uint32_t loopbackAddress()
{
    return htonl(INADDR_LOOPBACK);
}

Handle tcpSocket()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        setLastErrorFromErrno();
    return Handle::adopt(fd);
}

bool tcpConnect(const Handle &socket, std::uint32_t address, std::uint16_t port)
{
    const sockaddr_in target = makeAddress(address, port);
    int result;
    while ((result = connect(socket.descriptor(), reinterpret_cast<const sockaddr *>(&target), sizeof target)) != 0
           && errno == EINTR) {
    }
    // On a non-blocking socket a connection still under way (EINPROGRESS) comes back as false too.
    return succeeded(result);
}

bool tcpBind(const Handle &socket, std::uint32_t address, std::uint16_t port)
{
    const int on = 1;
    setsockopt(socket.descriptor(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in local = makeAddress(address, port);
    return succeeded(bind(socket.descriptor(), reinterpret_cast<const sockaddr *>(&local), sizeof local));
}

bool tcpListen(const Handle &socket, int backlog)
{
    acceptrefusal::keepSpareDescriptor();
    return succeeded(listen(socket.descriptor(), backlog));
}

std::uint16_t tcpLocalPort(const Handle &socket)
{
    sockaddr_in local{};
    socklen_t size = sizeof local;
    // 0 stands for a failed query and is also what a socket not yet bound reports.
    if (getsockname(socket.descriptor(), reinterpret_cast<sockaddr *>(&local), &size) != 0)
        return 0;
    return ntohs(local.sin_port);
}

Handle tcpAccept(const Handle &listener)
{
    const int fd = acceptrefusal::acceptOrRefuse(listener.descriptor());
    if (fd < 0)
        setLastErrorFromErrno();
    return Handle::adopt(fd);
}

bool setSocketOption(const Handle &socket, SocketOption option, int value)
{
    const int fd = socket.descriptor();
    switch (option) {
    case SocketOption::NoDelay:
        return succeeded(setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value));
    // Linux doubles the value it accepts, to leave room for bookkeeping, so reading the option
    // back gives another number.
    case SocketOption::ReceiveBuffer:
        return succeeded(setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &value, sizeof value));
    case SocketOption::SendBuffer:
        return succeeded(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &value, sizeof value));
    case SocketOption::NonBlocking:
        return setNonBlocking(fd, value != 0);
    }
    return false;
}

} // namespace platform
