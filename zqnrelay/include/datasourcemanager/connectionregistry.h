#pragma once

#include "datasourcemanager/connectioninfo.h"
#include "utilities/sharedptr.h"

#include <QMutex>
#include <cstdint>
#include <map>
#include <vector>

// The relay's data-source connections that hold a tunnel, with the counters that
// hand out connection numbers and packet numbers. Every operation is serialised
// by one mutex; nothing is called out of it while the mutex is held.
class ConnectionRegistry
{
public:
    using InfoPtr = quillmere::common::SharedPtr<ConnectionInfo>;

    // 1, 2, 3, ...; 0 is never handed out, also when the counter wraps.
    std::uint32_t nextConnectionId();
    // 2, 4, 6, ...; 0 (not numbered) and 1 never occur.
    std::uint32_t nextPacketNumber();

    void addConnection(std::uint32_t connectionNumber, InfoPtr info);
    InfoPtr findConnection(std::uint32_t connectionNumber) const;
    void removeConnection(std::uint32_t connectionNumber);
    // A copy of the connections running through one tunnel, ascending by number.
    std::vector<InfoPtr> snapshot(std::uint32_t tunnelConnectionId) const;

    std::uint32_t getActiveConnections() const;
    // Connections added since the previous call (since start for the first call).
    std::uint32_t takeNewConnections();

    // Lets tests start the counters near their wrap-around.
    void setCountersForTest(std::uint32_t lastConnectionNumber, std::uint32_t lastPacketNumber);

private:
    mutable QMutex m_mutex;
    std::map<std::uint32_t, InfoPtr> m_connections;
    std::uint32_t m_lastConnectionNumber = 0;
    std::uint32_t m_lastPacketNumber = 0;
    std::uint32_t m_connectionsAdded = 0;
    std::uint32_t m_connectionsAddedAtLastTake = 0;
};
