#pragma once

#include "datasourcemanager/virtualdatasource.h"
#include "utilities/sharedptr.h"

#include <QMutex>
#include <cstdint>
#include <map>
#include <vector>

// The client's data sources as the relay learned them, keyed by their 16-byte
// identifier. Records are never removed or renumbered, so a virtual data source
// that kept its local id across a disconnect reaches the same client source again.
class DataSourceManagerEntryPoint
{
public:
    using Record = quillmere::common::SharedPtr<const VirtualDataSource>;

    void addOrReactivate(std::uint32_t owner, std::uint32_t remoteId, const VirtualDataSource::Identifier &identifier,
                         const TW_IDENTITY &identity);
    // Every record that came through the tunnel `owner` turns inactive.
    void deactivate(std::uint32_t owner);
    // A copy of the record with that local id, active or not; empty when none.
    Record findByRequestId(std::uint32_t localId) const;

private:
    using RecordPtr = quillmere::common::SharedPtr<VirtualDataSource>;

    mutable QMutex m_mutex;
    // Local ids are 1, 2, ... in the order of the records, which is also their
    // index here; the identifiers are indexed too, so that a client with many
    // sources registers them in linear time.
    std::vector<RecordPtr> m_records;
    std::map<VirtualDataSource::Identifier, RecordPtr> m_byIdentifier;
};
