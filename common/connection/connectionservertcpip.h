#pragma once

#include "connection/connectionserverbase.h"
#include "platform/tcpsocket.h"

#include <cstdint>

namespace quillmere::connection {

// Serves a TCP port. It listens on the loopback address unless told otherwise:
// its clients are the virtual data sources of the same host.
class ConnectionServerTcpIp : public ConnectionServerBase
{
public:
    ConnectionServerTcpIp() = default;

    void initConnection_StartServerThread() override;
    void resetListener() override;
    std::unique_ptr<ConnectionBase> createConnection() override;

    virtual int getPort() = 0;
    virtual void setPort(int port) = 0;
    // When the port is taken, try the next ones (as many as the port count).
    void setTryNextPorts(bool tryNextPorts) { m_tryNextPorts = tryNextPorts; }
    void setPortCount(int count) { m_portCount = count; }
    // In network byte order; the loopback address by default.
    void setListenAddress(std::uint32_t address) { m_listenAddress = address; }

private:
    bool bindFirstFreePort(const platform::Handle &socket);

    std::uint32_t m_listenAddress = platform::loopbackAddress();
    platform::Handle m_listener;
    bool m_tryNextPorts = false;
    int m_portCount = 10;
};

} // namespace quillmere::connection
