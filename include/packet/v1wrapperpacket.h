#pragma once

#include "packet/basepacket.h"
#include "packet/packetregistry.h"

namespace quillmere::packet {

// Carries one complete version-1 packet (40-byte header and payload) as its
// payload; the writer sends only the wrapped packet, bare.
class V1WrapperPacket : public BasePacket
{
public:
    static constexpr std::uint32_t TypeId = 0x0008FFFF;

    static std::unique_ptr<BasePacket> create() { return std::make_unique<V1WrapperPacket>(); }

    std::uint32_t type() const override { return TypeId; }
    std::uint32_t version() const override { return 2; }
    std::unique_ptr<BasePacket> clone() const override;

    // True when the payload is exactly one well-formed version-1 packet: version 1
    // and a length field equal to the payload length. Only then may a writer send
    // the payload bare; anything else would let a peer inject arbitrary framing
    // into the tunnel.
    bool holdsOneVersion1Packet() const;
};

inline const bool isV1WrapperPacketRegistered =
    PacketRegistry::registerCreator(V1WrapperPacket::TypeId, &V1WrapperPacket::create);

} // namespace quillmere::packet
