/*
 * Listens on a TCP port and feeds accepted sockets to the base class's accept loop. Binding may
 * settle on another port than the one asked for, and setPort then reports it back to the subclass,
 * so getPort is only final once binding has succeeded.
 */
#include "connection/connectionservertcpip.h"

#include "connection/connectiontcpip.h"
#include "connection/socketoptions.h"
#include "platform/lasterror.h"
#include "platform/tcpsocket.h"
#include "utilities/componentlogger.h"

namespace quillmere::connection {

namespace {

ZQN_COMPONENT_LOGGER("ServerTcpIp")

constexpr int Backlog = 5;

} // namespace

std::unique_ptr<ConnectionBase> ConnectionServerTcpIp::createConnection()
{
    return ConnectionTcpIp::create();
}

void ConnectionServerTcpIp::resetListener()
{
    m_listener.close();
    m_listener = {};
}

bool ConnectionServerTcpIp::bindFirstFreePort(const platform::Handle &socket)
{
    const int port = getPort();
    if (platform::tcpBind(socket, m_listenAddress, static_cast<std::uint16_t>(port))) {
        // Port 0 lets the system choose; the owner learns which it chose.
        if (port == 0)
            setPort(platform::tcpLocalPort(socket));
        return true;
    }
    // With port 5000 and a count of 10, this tries 5001 to 5010 after 5000 itself failed, eleven
    // binds at most. Without m_tryNextPorts the loop never runs.
    for (int i = 1; m_tryNextPorts && i <= m_portCount; ++i) {
        if (platform::tcpBind(socket, m_listenAddress, static_cast<std::uint16_t>(port + i))) {
            setPort(port + i);
            return true;
        }
    }
    return false;
}

void ConnectionServerTcpIp::initConnection_StartServerThread()
{
    // Reads the last error when called, so it must directly follow the call that failed.
    const auto fail = [](const wchar_t *message) {
        ZQN_THROW_CODE(ConnectionBase::ConnectionInitializedException, message, platform::getLastError());
    };
    platform::Handle socket = platform::tcpSocket();
    if (!socket.isValid())
        fail(L"TCP Connection Server error at socket.");
    if (!bindFirstFreePort(socket))
        fail(L"TCP Connection Server bind() failed.");
    if (!platform::tcpListen(socket, Backlog))
        fail(L"TCP Connection Server listen() failed.");
    m_listener = socket;
    // Read after binding, so that the log lines name the port really in use.
    const std::string port = std::to_string(getPort());
    startAcceptThread(m_listener,
                      {logger(), "ConnectionServerTcpIp started on port " + port,
                       "ConnectionServerTcpIp (" + port + ") shutdown", L"TCP Connection Server error at accept()."},
                      [](const platform::Handle &listener) {
                          platform::Handle client = platform::tcpAccept(listener);
                          // A failed accept returns at once, because acceptClients reads the last
                          // error next to decide between retrying and ending.
                          if (client.isValid())
                              applyTunnelSocketOptions(client, logger());
                          return client;
                      });
}

} // namespace quillmere::connection
