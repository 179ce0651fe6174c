#pragma once

#include "platform/handle.h"

#include <cstdint>
#include <optional>
#include <string>

// TCP over IPv4, as the Windows Sockets calls of the programs use it. Addresses
// are in network byte order, ports in host order. WSAStartup and WSACleanup have
// nothing to do here.
namespace platform {

// A dotted IPv4 address as it stands; otherwise the first IPv4 address of the
// host name. Nothing when neither gives one.
std::optional<std::uint32_t> resolveIPv4(const std::string &host);

std::uint32_t loopbackAddress();

// A new TCP socket; invalid with the last error set on failure.
Handle tcpSocket();
bool tcpConnect(const Handle &socket, std::uint32_t address, std::uint16_t port);
// Binds with SO_REUSEADDR, so that a restarted server can take its port while
// old connections linger in TIME_WAIT; a port another listener holds still fails.
bool tcpBind(const Handle &socket, std::uint32_t address, std::uint16_t port);
bool tcpListen(const Handle &socket, int backlog);
// The port a bound socket has (for a bind to port 0).
std::uint16_t tcpLocalPort(const Handle &socket);
// One waiting connection; invalid when none is waiting.
Handle tcpAccept(const Handle &listener);

enum class SocketOption { NoDelay, ReceiveBuffer, SendBuffer, NonBlocking };
bool setSocketOption(const Handle &socket, SocketOption option, int value);

} // namespace platform
