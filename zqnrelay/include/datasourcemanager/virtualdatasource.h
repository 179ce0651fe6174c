#pragma once

#include "twain/twaintypes.h"

#include <array>
#include <cstdint>

// One data source of the client as the relay learned it in a handshake. Its
// local id is what the virtual data sources on the host ask for; it never
// changes while the relay runs, the record only turns inactive and active again.
class VirtualDataSource
{
public:
    using Identifier = std::array<std::uint8_t, 16>;

    VirtualDataSource(std::uint32_t localId, std::uint32_t remoteId, std::uint32_t owner, const Identifier &identifier,
                      const TW_IDENTITY &identity);

    std::uint32_t getLocalId() const { return m_localId; }
    std::uint32_t getRemoteId() const { return m_remoteId; }
    std::uint32_t getOwner() const { return m_owner; }
    const Identifier &getMd5Id() const { return m_identifier; }
    bool isActive() const { return m_active; }
    void copyIdentity(TW_IDENTITY &destination) const { destination = m_identity; }

    void reactivate(std::uint32_t remoteId, std::uint32_t owner);
    void deactivate() { m_active = false; }

private:
    std::uint32_t m_localId;
    std::uint32_t m_remoteId;
    std::uint32_t m_owner;
    Identifier m_identifier;
    bool m_active = true;
    TW_IDENTITY m_identity;
};
