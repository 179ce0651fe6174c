#include "packet/packetv1.h"

#include "requireinitialised.h"

#include "packet/basepacket.h"

#include <cstring>

namespace quillmere::common {

namespace {

enum HeaderOffset : std::size_t {
    VersionOffset = 0,
    LengthOffset = 4,
    TypeOffset = 8,
    PacketNumberOffset = 12,
    CompressionOffset = 16,
    TunnelConnectionIdOffset = 20,
    RemoteConnectionIdOffset = 24,
    SequenceNumberOffset = 32,
};

constexpr std::uint32_t HelloType = 10003;
constexpr std::uint32_t HelloCompression = 123456;

} // namespace

const std::uint8_t *PacketV1::getData() const
{
    ZQN_REQUIRE_INITIALISED(L"getData");
    return m_buffer.data();
}

std::uint32_t PacketV1::getLength() const
{
    ZQN_REQUIRE_INITIALISED(L"getLength");
    return m_buffer.field(LengthOffset);
}

const std::uint8_t *PacketV1::getPayloadData() const
{
    ZQN_REQUIRE_INITIALISED(L"getPayloadData");
    return m_buffer.payload(HeaderLength);
}

std::uint32_t PacketV1::getPayloadLength() const
{
    ZQN_REQUIRE_INITIALISED(L"getPayloadLength");
    return getLength() - HeaderLength;
}

void PacketV1::setVersion(std::uint32_t version)
{
    ZQN_REQUIRE_INITIALISED(L"setVersion");
    m_buffer.setField(VersionOffset, version);
}

void PacketV1::setLength(std::uint32_t length)
{
    ZQN_REQUIRE_INITIALISED(L"setLength");
    if (!m_buffer.fitsLength(length, HeaderLength))
        ZQN_THROW(PacketInitializedException, L"length does not fit the packet's buffer!");
    m_buffer.setField(LengthOffset, length);
}

void PacketV1::setType(std::uint32_t type)
{
    ZQN_REQUIRE_INITIALISED(L"setType");
    m_buffer.setField(TypeOffset, type);
}

void PacketV1::setPacketNumber(std::uint32_t number)
{
    ZQN_REQUIRE_INITIALISED(L"setPacketNumber");
    m_buffer.setField(PacketNumberOffset, number);
}

void PacketV1::setCompression(std::uint32_t compression)
{
    ZQN_REQUIRE_INITIALISED(L"setCompression");
    m_buffer.setField(CompressionOffset, compression);
}

void PacketV1::setTunnelConnectionID(std::uint32_t id)
{
    ZQN_REQUIRE_INITIALISED(L"setTunnelConnectionID");
    m_buffer.setField(TunnelConnectionIdOffset, id);
}

void PacketV1::setRemoteConnectionID(std::uint32_t id)
{
    ZQN_REQUIRE_INITIALISED(L"setRemoteConnectionID");
    m_buffer.setField(RemoteConnectionIdOffset, id);
}

void PacketV1::setSequenzNumber(std::uint32_t number)
{
    ZQN_REQUIRE_INITIALISED(L"setSequenzNumber");
    m_buffer.setField(SequenceNumberOffset, number);
}

void PacketV1::initPacket(std::size_t size)
{
    raise(packet::PacketBuffer::sizeFault(size, HeaderLength));
    adopt(packet::PacketBuffer::framed(size), m_payloadInitialised);
}

void PacketV1::initByStream(const void *data, std::size_t size, bool headerOnly)
{
    raise(packet::PacketBuffer::streamFault(data, size, HeaderLength, headerOnly));
    adopt(packet::PacketBuffer::fromStream(data, size, HeaderLength, headerOnly), !headerOnly);
}

void PacketV1::setPayLoad(const void *data, std::size_t size)
{
    ZQN_REQUIRE_INITIALISED(L"setPayLoad");
    if (getPayloadLength() != size)
        ZQN_THROW(PacketInitializedException, L"Payload length differs from reserved length!");
    if (size != 0)
        std::memcpy(m_buffer.data() + HeaderLength, data, size);
    m_payloadInitialised = true;
}

void PacketV1::clear()
{
    m_buffer = packet::PacketBuffer();
    m_initialised = false;
    m_payloadInitialised = false;
}

void PacketV1::create(std::uint32_t version, std::uint32_t type, std::uint32_t compression,
                      std::uint32_t tunnelConnectionId, const void *payload, std::size_t size,
                      std::uint32_t sequenceNumber)
{
    if (size > packet::MaxPacketLength - HeaderLength)
        raise(packet::FrameFault::AboveMaximum);
    initPacket(size + HeaderLength);
    setVersion(version);
    setType(type);
    setCompression(compression);
    setTunnelConnectionID(tunnelConnectionId);
    setPacketNumber(0);
    setSequenzNumber(sequenceNumber);
    if (size != 0)
        std::memcpy(m_buffer.data() + HeaderLength, payload, size);
    m_payloadInitialised = true;
}

void PacketV1::makeHello(PacketV1 &packet)
{
    packet.clear();
    packet.create(1, HelloType, HelloCompression, 0, nullptr, 0, 0);
    packet.setRemoteConnectionID(0);
    packet.setTunnelConnectionID(0);
}

void PacketV1::raise(packet::FrameFault fault)
{
    if (fault != packet::FrameFault::None)
        ZQN_THROW(PacketUninitializedException, packet::PacketBuffer::faultText(fault));
}

void PacketV1::adopt(packet::PacketBuffer buffer, bool payloadInitialised)
{
    m_buffer = std::move(buffer);
    m_initialised = true;
    m_payloadInitialised = payloadInitialised;
}

} // namespace quillmere::common
