/*
 * Builds packets of the form that has compression and sequence number fields in its header, on top
 * of the shared framed storage.
 */
#include "packet/packetv1.h"

namespace quillmere::common {

namespace {

// The fields only this form has.
enum HeaderOffset : std::size_t {
    CompressionOffset = 16,
    SequenceNumberOffset = 32,
};

constexpr std::uint32_t HelloType = 10003;
constexpr std::uint32_t HelloCompression = 123456;

} // namespace

void PacketV1::setCompression(std::uint32_t compression)
{
    m_storage.setField(CompressionOffset, compression, L"setCompression");
}

void PacketV1::setSequenzNumber(std::uint32_t number)
{
    m_storage.setField(SequenceNumberOffset, number, L"setSequenzNumber");
}

void PacketV1::create(std::uint32_t version, std::uint32_t type, std::uint32_t compression,
                      std::uint32_t tunnelConnectionId, const void *payload, std::size_t size,
                      std::uint32_t sequenceNumber)
{
    // Checked before the sum on the next line can wrap. initPacket then has to precede setters
    // such as setCompression, which throws on storage that is not initialised.
    Storage::requirePayloadFits(size);
    initPacket(size + HeaderLength);
    setVersion(version);
    setType(type);
    setCompression(compression);
    setTunnelConnectionID(tunnelConnectionId);
    setPacketNumber(0);
    setSequenzNumber(sequenceNumber);
    setPayLoad(payload, size);
}

void PacketV1::makeHello(PacketV1 &packet)
{
    packet.clear();
    // A hello has no payload, so the packet is its header alone and the null pointer is never
    // read.
    packet.create(1, HelloType, HelloCompression, 0, nullptr, 0, 0);
    packet.setRemoteConnectionID(0);
    packet.setTunnelConnectionID(0);
}

void PacketV1::raise(packet::FrameFault fault)
{
    // None passes silently, so callers can hand over the result of a check without testing it.
    if (fault != packet::FrameFault::None)
        ZQN_THROW(PacketUninitializedException, packet::PacketBuffer::faultText(fault));
}

} // namespace quillmere::common
