/*
 * Describes one data-source connection: its IDs on both sides and the event that ends it. The
 * getters and the setter lock a mutex, so several threads can share the object.
 */
#include "datasourcemanager/connectioninfo.h"

#include <QMutexLocker>

// The remote connection ID is not among the arguments, because it becomes known later and is
// stored through setRemoteConnectionId.
ConnectionInfo::ConnectionInfo(std::uint32_t connectionNumber, std::uint32_t dataSourceId,
                               std::uint32_t remoteDataSourceId, std::uint32_t tunnelConnectionId,
                               platform::EventHandle stopEvent)
    : m_connectionNumber(connectionNumber)
    , m_dataSourceId(dataSourceId)
    , m_remoteDataSourceId(remoteDataSourceId)
    , m_tunnelConnectionId(tunnelConnectionId)
    , m_stopEvent(std::move(stopEvent))
{}

std::uint32_t ConnectionInfo::getConnectionNumber() const
{
    QMutexLocker locker(&m_mutex);
    return m_connectionNumber;
}

std::uint32_t ConnectionInfo::getRemoteConnectionId() const
{
    QMutexLocker locker(&m_mutex);
    return m_remoteConnectionId;
}

void ConnectionInfo::setRemoteConnectionId(std::uint32_t remoteConnectionId)
{
    QMutexLocker locker(&m_mutex);
    m_remoteConnectionId = remoteConnectionId;
}

std::uint32_t ConnectionInfo::getDataSourceId() const
{
    QMutexLocker locker(&m_mutex);
    return m_dataSourceId;
}

std::uint32_t ConnectionInfo::getRemoteDataSourceId() const
{
    QMutexLocker locker(&m_mutex);
    return m_remoteDataSourceId;
}

std::uint32_t ConnectionInfo::getTunnelConnectionId() const
{
    QMutexLocker locker(&m_mutex);
    return m_tunnelConnectionId;
}

// Only signals the end and does not wait for it. The stop event is set in the constructor and read
// here without the mutex; a connection made without one ignores the request.
void ConnectionInfo::requestEnd() const
{
    if (m_stopEvent)
        m_stopEvent->set();
}
