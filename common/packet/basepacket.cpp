/*
 * Fills, copies, moves and empties the buffer that a packet keeps in m_storage. Where a new buffer
 * comes in, it is obtained before the old one is freed, so an exception while obtaining it leaves
 * the old one in place.
 */
#include "packet/basepacket.h"

#include "packet/littleendian.h"

#include <array>
#include <cstring>

namespace quillmere::packet {

namespace {

// A null pointer gives all bits set; otherwise four bytes must be readable at the offset.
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
    PacketBuffer taken = other.m_storage.take();
    other.free();
    free();
    m_storage.adopt(std::move(taken), true);
}

void BasePacket::free()
{
    m_storage.clear();
}

void BasePacket::build(std::uint32_t tunnelConnectionId, const void *payload, std::size_t size, bool keepHeader)
{
    // Zeros unless the old header is kept, which needs a packet that already holds a buffer.
    // Either way the setters below write version, type, length and connection ID anew.
    std::array<std::uint8_t, HeaderLength> header{};
    if (keepHeader)
        std::memcpy(header.data(), getData(), HeaderLength);
    Storage::requirePayloadFits(size);
    // Filled aside first, so that a payload taken from this packet's own buffer stays readable.
    PacketBuffer packet = PacketBuffer::framedCopy(header.data(), HeaderLength, payload, size);
    free();
    m_storage.adopt(std::move(packet), true);
    setVersion(version());
    setType(type());
    setLength(static_cast<std::uint32_t>(size + HeaderLength));
    setTunnelConnectionID(tunnelConnectionId);
}

void BasePacket::clear()
{
    // The qualified call stays with this class's free, even if a derived class has its own.
    BasePacket::free();
}

void BasePacket::copyTo(BasePacket &target) const
{
    const std::uint8_t *data = getData();
    // Copied before target.free(), so the target may be this very packet.
    PacketBuffer copy = PacketBuffer::copyOf(data, getLength());
    target.free();
    target.m_storage.adopt(std::move(copy), true);
    target.m_ownerTag = m_ownerTag;
}

std::uint32_t BasePacket::headerVersion(const void *raw)
{
    return rawHeaderField(raw, Storage::VersionOffset);
}

std::uint32_t BasePacket::headerType(const void *raw)
{
    return rawHeaderField(raw, Storage::TypeOffset);
}

// Returns normally for None alone; sizes out of range and lengths that disagree with the data
// raise different exception types.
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

} // namespace quillmere::packet
