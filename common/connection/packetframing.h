#pragma once

#include "packet/basepacket.h"
#include "packet/packetv1.h"
#include "utilities/sharedptr.h"

#include <cstdint>
#include <memory>

// Turning received headers into packets, shared by the connection's own packet
// reads and the reader threads. The length a peer announces is checked here,
// before anything is allocated by it.
namespace quillmere::connection {

constexpr std::uint32_t PacketHeaderLength = packet::BasePacket::HeaderLength;
constexpr std::uint32_t PacketV1HeaderLength = common::PacketV1::HeaderLength;

// Whether a received 32-byte header starts a version-1 packet (40-byte header).
bool isVersion1Header(const void *header);

// The total length that a header announces; throws ConnectionException when it
// is shorter than the header or longer than the largest packet there may be.
std::uint32_t announcedPacketLength(const void *header, std::uint32_t headerLength);

// A packet of the header's type (UnkownPacket for a type without a class) with
// its header in place and room for the payload.
common::SharedPtr<packet::BasePacket> packetFromHeader(const void *header);

// A version-1 packet from a 40-byte header, with room for the payload.
std::unique_ptr<common::PacketV1> packetV1FromHeader(const void *header);

} // namespace quillmere::connection
