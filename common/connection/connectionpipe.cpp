#include "connection/connectionpipe.h"

namespace quillmere::connection {

ConnectionPipe::ConnectionPipe() = default;

int ConnectionPipe::closeConnection()
{
    setConnected(0);
    if (!m_handle.isValid())
        return 0;
    // Pipe writes leave nothing buffered on our side, so there is nothing to flush.
    if (m_serverSide)
        m_handle.shutdownBoth();
    const bool closed = m_handle.close();
    m_handle = {};
    return closed ? 1 : 0;
}

std::unique_ptr<ConnectionBase> ConnectionPipe::clone() const
{
    auto copy = std::make_unique<ConnectionPipe>();
    shareHandleWith(*copy);
    return copy;
}

} // namespace quillmere::connection
