#include "connection/connectionservertcpip.h"

#include "connection/connectiontcpip.h"
#include "connection/socketoptions.h"
#include "platform/lasterror.h"
#include "platform/tcpsocket.h"

namespace quillmere::connection {

namespace {

const char *const LoggerName = "ServerTcpIp";

constexpr int Backlog = 5;

} // namespace

ConnectionServerTcpIp::~ConnectionServerTcpIp()
{
    shutdown();
}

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
    // A failed start runs no accept thread: nobody would ever finish its context.
    const auto fail = [this](const wchar_t *message) {
        const std::uint32_t error = platform::getLastError();
        m_serverThreadContext.reset();
        ZQN_THROW_CODE(ConnectionBase::ConnectionInitializedException, message, error);
    };
    platform::Handle socket = platform::tcpSocket();
    if (!socket.isValid())
        fail(L"TCP Connection Server error at socket.");
    if (!bindFirstFreePort(socket))
        fail(L"TCP Connection Server bind() failed.");
    if (!platform::tcpListen(socket, Backlog))
        fail(L"TCP Connection Server listen() failed.");
    m_listener = socket;
    m_boundPort = getPort();
    startThread(acceptRecord(m_listener));
}

void ConnectionServerTcpIp::startThread(std::unique_ptr<ServerClientRecord> record)
{
    const auto context = record->context;
    context->startThread([record = *record] { serverThreadFunction(record); });
}

void ConnectionServerTcpIp::serverThreadFunction(ServerClientRecord record)
{
    auto *server = dynamic_cast<ConnectionServerTcpIp *>(record.server);
    const std::string port = server ? std::to_string(server->m_boundPort) : std::string();
    runAcceptThread(std::move(record), server,
                    {LoggerName, "Conversation to ConnectionServerTcpIp class pointer failed!",
                     "ConnectionServerTcpIp started on port " + port, "ConnectionServerTcpIp (" + port + ") shutdown"},
                    [](const platform::Handle &listener) {
                        platform::Handle client = platform::tcpAccept(listener);
                        if (client.isValid())
                            applyTunnelSocketOptions(client, LoggerName);
                        return client;
                    });
}

} // namespace quillmere::connection
