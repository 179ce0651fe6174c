#include "packet/basepacket.h"

#include "requireinitialised.h"

#include "packet/littleendian.h"

#include <array>
#include <cstring>

namespace quillmere::packet {

namespace {

enum HeaderOffset : std::size_t {
    VersionOffset = 0,
    LengthOffset = 4,
    TypeOffset = 8,
    PacketNumberOffset = 12,
    TunnelConnectionIdOffset = 20,
    RemoteConnectionIdOffset = 24,
};

std::uint32_t rawHeaderField(const void *raw, std::size_t offset)
{
    if (raw == nullptr)
        return 0xFFFFFFFF;
    return readLittleEndian<std::uint32_t>(static_cast<const std::uint8_t *>(raw) + offset);
}

} // namespace

void BasePacket::takeOwnerShipOfPayload(BasePacket &other)
{
    if (&other == this)
        return;
    // Throws "while calling getData()" when the other packet holds no buffer; a
    // buffer it holds always covers its header, so the taken length needs no check.
    other.getData();
    PacketBuffer taken = std::move(other.m_buffer);
    other.free();
    free();
    adopt(std::move(taken), true);
}

void BasePacket::free()
{
    m_buffer = PacketBuffer();
    m_initialised = false;
    m_payloadInitialised = false;
}

const std::uint8_t *BasePacket::getData() const
{
    ZQN_REQUIRE_INITIALISED(L"getData");
    return m_buffer.data();
}

std::uint8_t *BasePacket::getData()
{
    ZQN_REQUIRE_INITIALISED(L"getData");
    return m_buffer.data();
}

std::uint32_t BasePacket::getLength() const
{
    ZQN_REQUIRE_INITIALISED(L"getLength");
    return m_buffer.field(LengthOffset);
}

std::uint32_t BasePacket::getType() const
{
    ZQN_REQUIRE_INITIALISED(L"getType");
    return m_buffer.field(TypeOffset);
}

std::uint32_t BasePacket::getVersion() const
{
    ZQN_REQUIRE_INITIALISED(L"getVersion");
    return m_buffer.field(VersionOffset);
}

std::uint32_t BasePacket::getPacketNumber() const
{
    ZQN_REQUIRE_INITIALISED(L"getPacketNumber");
    return m_buffer.field(PacketNumberOffset);
}

std::uint32_t BasePacket::getTunnelConnectionID() const
{
    ZQN_REQUIRE_INITIALISED(L"getTunnelConnectionID");
    return m_buffer.field(TunnelConnectionIdOffset);
}

std::uint32_t BasePacket::getRemoteConnectionID() const
{
    ZQN_REQUIRE_INITIALISED(L"getRemoteConnectionID");
    return m_buffer.field(RemoteConnectionIdOffset);
}

const std::uint8_t *BasePacket::getPayloadData() const
{
    ZQN_REQUIRE_INITIALISED(L"getPayloadData");
    return m_buffer.payload(HeaderLength);
}

std::uint8_t *BasePacket::getPayloadData()
{
    ZQN_REQUIRE_INITIALISED(L"getPayloadData");
    return m_buffer.payload(HeaderLength);
}

std::uint32_t BasePacket::getPayloadLength() const
{
    ZQN_REQUIRE_INITIALISED(L"getPayloadLength");
    return getLength() - HeaderLength;
}

void BasePacket::setLength(std::uint32_t length)
{
    ZQN_REQUIRE_INITIALISED(L"setLength");
    if (!m_buffer.fitsLength(length, HeaderLength))
        ZQN_THROW(PacketInitializedException, L"length does not fit the packet's buffer!");
    m_buffer.setField(LengthOffset, length);
}

void BasePacket::setType(std::uint32_t type)
{
    ZQN_REQUIRE_INITIALISED(L"setType");
    m_buffer.setField(TypeOffset, type);
}

void BasePacket::setVersion(std::uint32_t version)
{
    ZQN_REQUIRE_INITIALISED(L"setVersion");
    m_buffer.setField(VersionOffset, version);
}

void BasePacket::setPacketNumber(std::uint32_t number)
{
    ZQN_REQUIRE_INITIALISED(L"setPacketNumber");
    m_buffer.setField(PacketNumberOffset, number);
}

void BasePacket::setTunnelConnectionID(std::uint32_t id)
{
    ZQN_REQUIRE_INITIALISED(L"setTunnelConnectionID");
    m_buffer.setField(TunnelConnectionIdOffset, id);
}

void BasePacket::setRemoteConnectionID(std::uint32_t id)
{
    ZQN_REQUIRE_INITIALISED(L"setRemoteConnectionID");
    m_buffer.setField(RemoteConnectionIdOffset, id);
}

void BasePacket::initPacket(std::size_t size)
{
    raise(PacketBuffer::sizeFault(size, HeaderLength));
    adopt(PacketBuffer::framed(size), m_payloadInitialised);
}

void BasePacket::initByStream(const void *data, std::size_t size, bool headerOnly)
{
    raise(PacketBuffer::streamFault(data, size, HeaderLength, headerOnly));
    adopt(PacketBuffer::fromStream(data, size, HeaderLength, headerOnly), !headerOnly);
}

void BasePacket::setPayLoad(const void *data, std::size_t size)
{
    ZQN_REQUIRE_INITIALISED(L"setPayLoad");
    if (getPayloadLength() != size)
        ZQN_THROW(PacketInitializedException, L"Payload length differs from reserved length!");
    if (size != 0)
        std::memcpy(m_buffer.data() + HeaderLength, data, size);
    m_payloadInitialised = true;
}

void BasePacket::build(std::uint32_t tunnelConnectionId, const void *payload, std::size_t size, bool keepHeader)
{
    std::array<std::uint8_t, HeaderLength> header{};
    if (keepHeader)
        std::memcpy(header.data(), getData(), HeaderLength);
    if (size > MaxPacketLength - HeaderLength)
        raise(FrameFault::AboveMaximum);
    // Filled aside first, so that a payload taken from this packet's own buffer stays readable.
    PacketBuffer packet = PacketBuffer::framed(size + HeaderLength);
    std::memcpy(packet.data(), header.data(), HeaderLength);
    if (size != 0)
        std::memcpy(packet.data() + HeaderLength, payload, size);
    free();
    adopt(std::move(packet), true);
    setVersion(version());
    setType(type());
    setLength(static_cast<std::uint32_t>(size + HeaderLength));
    setTunnelConnectionID(tunnelConnectionId);
}

void BasePacket::clear()
{
    BasePacket::free();
}

void BasePacket::copyTo(BasePacket &target) const
{
    const std::uint8_t *data = getData();
    PacketBuffer copy = PacketBuffer::copyOf(data, getLength());
    target.free();
    target.adopt(std::move(copy), true);
    target.m_ownerTag = m_ownerTag;
}

std::uint32_t BasePacket::headerVersion(const void *raw)
{
    return rawHeaderField(raw, VersionOffset);
}

std::uint32_t BasePacket::headerType(const void *raw)
{
    return rawHeaderField(raw, TypeOffset);
}

void BasePacket::raise(FrameFault fault)
{
    switch (fault) {
    case FrameFault::None:
        return;
    case FrameFault::SmallerThanHeader:
    case FrameFault::AboveMaximum:
        ZQN_THROW(PacketUninitializedException, PacketBuffer::faultText(fault));
    case FrameFault::HeaderOnlySizeMismatch:
    case FrameFault::LengthBeyondData:
        ZQN_THROW(PacketInitializedException, PacketBuffer::faultText(fault));
    }
}

void BasePacket::adopt(PacketBuffer buffer, bool payloadInitialised)
{
    m_buffer = std::move(buffer);
    m_initialised = true;
    m_payloadInitialised = payloadInitialised;
}

} // namespace quillmere::packet
