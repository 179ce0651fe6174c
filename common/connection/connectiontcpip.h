#pragma once

#include "connection/connectionbase.h"

namespace quillmere::connection {

// A connection over a socket: a TCP connection, or the file handle of a virtual
// channel.
class ConnectionTcpIp : public ConnectionBase
{
public:
    ConnectionTcpIp();
    ~ConnectionTcpIp() override = default;

    // The connection factory of the clients and the TCP server.
    static std::unique_ptr<ConnectionBase> create();

    // 0 without a handle or when the socket closed (closesocket), -1 otherwise.
    int closeConnection() override;
    std::unique_ptr<ConnectionBase> clone() const override;
};

} // namespace quillmere::connection
