/*
 * Holds the numbers, owner and identity of one data source, and lets it be taken into use again.
 */
#include "datasourcemanager/virtualdatasource.h"

VirtualDataSource::VirtualDataSource(std::uint32_t localId, std::uint32_t remoteId, std::uint32_t owner,
                                     const Identifier &identifier, const TW_IDENTITY &identity)
    : m_localId(localId)
    , m_remoteId(remoteId)
    , m_owner(owner)
    , m_identifier(identifier)
    , m_identity(identity)
{}

// The local ID, identifier and identity stay; only the remote side changes.
void VirtualDataSource::reactivate(std::uint32_t remoteId, std::uint32_t owner)
{
    m_remoteId = remoteId;
    m_owner = owner;
    m_active = true;
}
