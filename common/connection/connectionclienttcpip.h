#pragma once

#include "connection/connectionclientbase.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quillmere::connection {

// A client that connects to a host and port over TCP; its connection reads
// header first.
class ConnectionClientTcpIp : public ConnectionClientBase
{
public:
    ConnectionClientTcpIp() = default;

    void initConnection(int connectionId) override;
    void shutdown() override;
    std::unique_ptr<ConnectionBase> createConnection() override;
    // "host:port"; false, changing nothing, when the host does not resolve or the
    // port is no number up to 65535.
    bool setConnectionString(const std::wstring &connectionString) override;
    void closeConnection() override;

    virtual void setPort(int port) { m_port = port; }
    virtual int getPort() const { return m_port; }
    virtual void setHostName(const std::wstring &hostName) { m_hostName = hostName; }
    virtual std::wstring getHostName() const { return m_hostName; }

    // The IPv4 address of a dotted address or a host name.
    static std::optional<std::uint32_t> resolveHost(const std::wstring &host);

private:
    std::wstring m_hostName;
    int m_port = 0;
};

} // namespace quillmere::connection
