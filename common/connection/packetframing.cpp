/*
 * Builds packet objects from received header bytes. Both builders first pass the header through
 * announcedPacketLength, which throws on a length out of range, so no object is created for such a
 * header; then they clear the new packet and load the header into it. isVersion1Header tells which
 * of the two fits.
 */
#include "connection/packetframing.h"

#include "connection/connectionbase.h"
#include "packet/littleendian.h"
#include "packet/packetregistry.h"
#include "packet/unkownpacket.h"
#include "platform/windowserror.h"

namespace quillmere::connection {

namespace {
constexpr std::uint32_t LengthOffset = 4;
}

bool isVersion1Header(const void *header)
{
    return packet::BasePacket::headerVersion(header) == 1;
}

std::uint32_t announcedPacketLength(const void *header, std::uint32_t headerLength)
{
    const std::uint32_t length =
        packet::readLittleEndian<std::uint32_t>(static_cast<const std::uint8_t *>(header) + LengthOffset);
    // Both limits are themselves allowed: with a 32-byte header, an announced 32 is a packet
    // without payload, while 31 throws.
    if (length < headerLength || length > packet::MaxPacketLength)
        ZQN_THROW_CODE(ConnectionBase::ConnectionException,
                       L"Received packet length " + std::to_wstring(length) + L" is out of range!",
                       platform::ERROR_INVALID_PARAMETER);
    return length;
}

common::SharedPtr<packet::BasePacket> packetFromHeader(const void *header)
{
    // Called for its check alone; the returned length is not needed here.
    announcedPacketLength(header, PacketHeaderLength);
    std::unique_ptr<packet::BasePacket> created =
        packet::PacketRegistry::create(packet::BasePacket::headerType(header));
    if (!created)
        created = packet::UnkownPacket::create();
    created->clear();
    created->initByStream(header, PacketHeaderLength, true);
    return common::SharedPtr<packet::BasePacket>(std::move(created));
}

std::unique_ptr<common::PacketV1> packetV1FromHeader(const void *header)
{
    announcedPacketLength(header, PacketV1HeaderLength);
    auto created = std::make_unique<common::PacketV1>();
    created->clear();
    created->initByStream(header, PacketV1HeaderLength, true);
    return created;
}

} // namespace quillmere::connection
