#pragma once

#include "packet/basepacket.h"
#include "packet/packetregistry.h"

namespace quillmere::packet {

// A packet of a type this program has no class for (a triplet in the relay, for
// instance): it keeps its bytes untouched so that it can still be forwarded.
class UnkownPacket : public BasePacket
{
public:
    static constexpr std::uint32_t TypeId = 0xFFFFFFFF;

    static std::unique_ptr<BasePacket> create() { return std::make_unique<UnkownPacket>(); }

    std::uint32_t type() const override { return TypeId; }
    std::uint32_t version() const override { return 2; }
    // Unknown content cannot be copied meaningfully: throws PacketNotImplementedException.
    std::unique_ptr<BasePacket> clone() const override;
};

inline const bool isUnkownPacketRegistered =
    PacketRegistry::registerCreator(UnkownPacket::TypeId, &UnkownPacket::create);

} // namespace quillmere::packet
