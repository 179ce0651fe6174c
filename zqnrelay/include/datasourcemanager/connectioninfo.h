#pragma once

#include "platform/event.h"

#include <QMutex>
#include <cstdint>

// What the relay knows of one data-source connection that was granted a tunnel.
// Shared by the registry and the connection's threads: the reader creates it, the
// writer learns the remote connection id from the client's answer.
class ConnectionInfo
{
public:
    // `stopEvent` ends the connection's reader, and with it the connection.
    ConnectionInfo(std::uint32_t connectionNumber, std::uint32_t dataSourceId, std::uint32_t remoteDataSourceId,
                   std::uint32_t tunnelConnectionId, platform::EventHandle stopEvent = nullptr);

    std::uint32_t getConnectionNumber() const;
    std::uint32_t getRemoteConnectionId() const;
    void setRemoteConnectionId(std::uint32_t remoteConnectionId);
    std::uint32_t getDataSourceId() const;
    std::uint32_t getRemoteDataSourceId() const;
    // The tunnel the connection runs through: owner tag and queue key towards it.
    std::uint32_t getTunnelConnectionId() const;
    // Ends the connection from another thread: its reader stops, stops its writer
    // and tells the client.
    void requestEnd() const;

private:
    mutable QMutex m_mutex;
    std::uint32_t m_connectionNumber;
    std::uint32_t m_remoteConnectionId = 0;
    std::uint32_t m_dataSourceId;
    std::uint32_t m_remoteDataSourceId;
    std::uint32_t m_tunnelConnectionId;
    platform::EventHandle m_stopEvent;
};
