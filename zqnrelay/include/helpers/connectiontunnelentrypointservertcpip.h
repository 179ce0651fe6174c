#pragma once

#include "connection/connectionservertcpip.h"

#include <optional>

// The data-source server on a loopback TCP port ("EntryPoint//TcpIp//ServerPort").
class ConnectionTunnelEntryPointServerTcpIp : public quillmere::connection::ConnectionServerTcpIp
{
public:
    void startClientThread(std::unique_ptr<quillmere::connection::ServerClientRecord> record) override;
    int getPort() override;
    void setPort(int port) override { m_port = port; }

private:
    std::optional<int> m_port;
};
