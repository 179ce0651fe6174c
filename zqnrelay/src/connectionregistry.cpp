/*
 * Maps connection numbers to the shared descriptions of live data-source connections and hands out
 * connection and packet numbers. One mutex guards the map and the counters, so threads can add,
 * look up and remove connections concurrently.
 */
#include "datasourcemanager/connectionregistry.h"

#include <QMutexLocker>

std::uint32_t ConnectionRegistry::nextConnectionId()
{
    QMutexLocker locker(&m_mutex);
    ++m_lastConnectionNumber;
    // Zero is skipped when the counter wraps: 4294967295 is followed by 1.
    if (m_lastConnectionNumber == 0)
        ++m_lastConnectionNumber;
    return m_lastConnectionNumber;
}

std::uint32_t ConnectionRegistry::nextPacketNumber()
{
    QMutexLocker locker(&m_mutex);
    // Steps by two, so numbers that start even stay even. After 4294967294 the sum wraps to 0 and
    // is raised to 2.
    m_lastPacketNumber += 2;
    if (m_lastPacketNumber < 2)
        m_lastPacketNumber = 2;
    return m_lastPacketNumber;
}

void ConnectionRegistry::addConnection(std::uint32_t connectionNumber, InfoPtr info)
{
    QMutexLocker locker(&m_mutex);
    // Replacing the entry of a known number does not count as a new connection.
    if (m_connections.count(connectionNumber) == 0)
        ++m_connectionsAdded;
    m_connections[connectionNumber] = std::move(info);
}

ConnectionRegistry::InfoPtr ConnectionRegistry::findConnection(std::uint32_t connectionNumber) const
{
    QMutexLocker locker(&m_mutex);
    const auto found = m_connections.find(connectionNumber);
    return found == m_connections.end() ? InfoPtr() : found->second;
}

void ConnectionRegistry::removeConnection(std::uint32_t connectionNumber)
{
    QMutexLocker locker(&m_mutex);
    m_connections.erase(connectionNumber);
}

// Returns copies of the pointers, so the caller can work through them without the registry's mutex
// while others add or remove entries.
std::vector<ConnectionRegistry::InfoPtr> ConnectionRegistry::snapshot(std::uint32_t tunnelConnectionId) const
{
    QMutexLocker locker(&m_mutex);
    std::vector<InfoPtr> connections;
    for (const auto &entry : m_connections) {
        if (entry.second->getTunnelConnectionId() == tunnelConnectionId)
            connections.push_back(entry.second);
    }
    return connections;
}

std::uint32_t ConnectionRegistry::getActiveConnections() const
{
    QMutexLocker locker(&m_mutex);
    return static_cast<std::uint32_t>(m_connections.size());
}

std::uint32_t ConnectionRegistry::takeNewConnections()
{
    QMutexLocker locker(&m_mutex);
    // Unsigned subtraction stays right across a wrap: 2 minus 4294967294 gives 4.
    const std::uint32_t added = m_connectionsAdded - m_connectionsAddedAtLastTake;
    m_connectionsAddedAtLastTake = m_connectionsAdded;
    return added;
}

void ConnectionRegistry::setCountersForTest(std::uint32_t lastConnectionNumber, std::uint32_t lastPacketNumber)
{
    QMutexLocker locker(&m_mutex);
    m_lastConnectionNumber = lastConnectionNumber;
    m_lastPacketNumber = lastPacketNumber;
}
