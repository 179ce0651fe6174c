#pragma once

#include "packet/basepacket.h"
#include "packet/packetregistry.h"

namespace quillmere::packet {

// Ends one tunnel connection, named by the header's tunnel and remote connection
// IDs; it has no payload.
class TunnelDestroyPacket : public BasePacket
{
public:
    static constexpr std::uint32_t TypeId = 0x0002FFFF;

    static std::unique_ptr<BasePacket> create() { return std::make_unique<TunnelDestroyPacket>(); }

    std::uint32_t type() const override { return TypeId; }
    std::uint32_t version() const override { return 2; }
    std::unique_ptr<BasePacket> clone() const override;

    void build(std::uint32_t tunnelConnectionId, std::uint32_t remoteConnectionId);
};

inline const bool isTunnelDestroyPacketRegistered =
    PacketRegistry::registerCreator(TunnelDestroyPacket::TypeId, &TunnelDestroyPacket::create);

} // namespace quillmere::packet
