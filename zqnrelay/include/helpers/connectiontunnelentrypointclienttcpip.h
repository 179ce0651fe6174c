#pragma once

#include "connection/connectionclienttcpip.h"

#include <optional>

// The tunnel client over TCP: to the configured client address and port, or to
// the host and port of a redirection.
class ConnectionTunnelEntryPointClientTcpIp : public quillmere::connection::ConnectionClientTcpIp
{
public:
    bool connectDataSource(int connectionId) override;

    void setPort(int port) override { m_port = port; }
    int getPort() const override;
    void setHostName(const std::wstring &hostName) override { m_hostName = hostName; }
    std::wstring getHostName() const override;

protected:
    void startThreadPair() override;

private:
    // Read from the settings the first time they are asked for.
    mutable std::optional<int> m_port;
    mutable std::optional<std::wstring> m_hostName;
};
