/*
 * Closes and clones a connection over a socket or channel handle.
 */
#include "connection/connectiontcpip.h"

namespace quillmere::connection {

ConnectionTcpIp::ConnectionTcpIp() = default;

std::unique_ptr<ConnectionBase> ConnectionTcpIp::create()
{
    return std::make_unique<ConnectionTcpIp>();
}

int ConnectionTcpIp::closeConnection()
{
    // The connected mark is cleared even without a handle. Zero means success here, whereas
    // ConnectionPipe returns nonzero for a successful close.
    setConnected(0);
    if (!m_handle.isValid())
        return 0;
    const bool closed = m_handle.close();
    m_handle = {};
    return closed ? 0 : -1;
}

std::unique_ptr<ConnectionBase> ConnectionTcpIp::clone() const
{
    auto copy = std::make_unique<ConnectionTcpIp>();
    shareHandleWith(*copy);
    return copy;
}

} // namespace quillmere::connection
