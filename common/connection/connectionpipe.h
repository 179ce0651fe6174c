#pragma once

#include "connection/connectionbase.h"

namespace quillmere::connection {

// A connection over one end of a named pipe.
class ConnectionPipe : public ConnectionBase
{
public:
    ConnectionPipe();
    ~ConnectionPipe() override = default;

    // The server end also disconnects the pipe when it closes.
    void setServerSide(bool serverSide) { m_serverSide = serverSide; }
    // 0 without a handle; otherwise nonzero when the handle closed (CloseHandle).
    int closeConnection() override;
    std::unique_ptr<ConnectionBase> clone() const override;

private:
    bool m_serverSide = false;
};

} // namespace quillmere::connection
