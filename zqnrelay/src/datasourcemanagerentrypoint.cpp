/*
 * Keeps the register of virtual data sources that the tunnels bring. A record is found by its
 * identifier when the source is announced again, and by its local id when a data source asks for
 * it. When its owner goes, a record is only made inactive, so its id stays taken. One mutex guards
 * the list and the map, which share the records.
 */
#include "datasourcemanager/datasourcemanagerentrypoint.h"

#include "utilities/componentlogger.h"

#include <QMutexLocker>
#include <log4cplus/loggingmacros.h>

#include <memory>

ZQN_COMPONENT_LOGGER("DSManager")

// Logging happens after the mutex is released, so a log appender that calls
// back into the relay can never wait on it.
void DataSourceManagerEntryPoint::addOrReactivate(std::uint32_t owner, std::uint32_t remoteId,
                                                  const VirtualDataSource::Identifier &identifier,
                                                  const TW_IDENTITY &identity)
{
    bool reactivated = false;
    std::uint32_t localId = 0;
    {
        QMutexLocker locker(&m_mutex);
        const auto found = m_byIdentifier.find(identifier);
        if (found != m_byIdentifier.end()) {
            // The local id stays, so a data source still holding it reaches the new remote id and
            // owner. The identity passed in is not used here.
            found->second->reactivate(remoteId, owner);
            localId = found->second->getLocalId();
            reactivated = true;
        } else {
            // Ids start at 1 and are the list index plus one: after two records the next gets 3 at
            // index 2. Removing a record would break the lookup.
            localId = static_cast<std::uint32_t>(m_records.size() + 1);
            m_records.push_back(std::make_shared<VirtualDataSource>(localId, remoteId, owner, identifier, identity));
            m_byIdentifier.emplace(identifier, m_records.back());
        }
    }
    if (reactivated)
        LOG4CPLUS_INFO(logger(), "Reactivating virtual Datasource " << localId);
    else
        LOG4CPLUS_INFO(logger(), "Adding virtual Datasource " << localId);
}

void DataSourceManagerEntryPoint::deactivate(std::uint32_t owner)
{
    std::vector<std::uint32_t> deactivated;
    {
        QMutexLocker locker(&m_mutex);
        for (const auto &record : m_records) {
            if (record->getOwner() == owner) {
                record->deactivate();
                deactivated.push_back(record->getLocalId());
            }
        }
    }
    for (const std::uint32_t localId : deactivated)
        LOG4CPLUS_INFO(logger(), "Deactivating virtual Datasource " << localId);
}

DataSourceManagerEntryPoint::Record DataSourceManagerEntryPoint::findByRequestId(std::uint32_t localId) const
{
    QMutexLocker locker(&m_mutex);
    if (localId == 0 || localId > m_records.size())
        return {};
    // A copy, so the caller reads it without the mutex while the original may be reactivated or
    // deactivated.
    return std::make_shared<const VirtualDataSource>(*m_records[localId - 1]);
}
