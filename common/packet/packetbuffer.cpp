/*
 * Holds the bytes of one packet and knows the frame's rules: header fields are little-endian, and
 * the length field counts header and payload together. Faults are returned as values, so that each
 * packet form can throw its own exception. sizeFault has to come before framed and streamFault
 * before fromStream, because the builders do no checks of their own.
 */
#include "packet/packetbuffer.h"

#include "packet/basepacket.h"
#include "packet/littleendian.h"

#include <cstring>

namespace quillmere::packet {

namespace {

constexpr std::size_t LengthOffset = 4;

std::uint32_t lengthField(const void *header)
{
    return readLittleEndian<std::uint32_t>(static_cast<const std::uint8_t *>(header) + LengthOffset);
}

} // namespace

PacketBuffer PacketBuffer::zeroed(std::size_t size)
{
    PacketBuffer buffer;
    buffer.m_bytes = std::make_unique<std::uint8_t[]>(size);
    buffer.m_size = size;
    return buffer;
}

// The bytes are indeterminate until written, which saves zeroing a buffer that is about to be
// overwritten.
PacketBuffer PacketBuffer::unfilled(std::size_t size)
{
    PacketBuffer buffer;
    buffer.m_bytes.reset(new std::uint8_t[size]);
    buffer.m_size = size;
    return buffer;
}

PacketBuffer PacketBuffer::copyOf(const void *data, std::size_t size)
{
    PacketBuffer buffer = unfilled(size);
    if (size != 0)
        std::memcpy(buffer.data(), data, size);
    return buffer;
}

FrameFault PacketBuffer::sizeFault(std::size_t size, std::size_t headerLength)
{
    if (size < headerLength)
        return FrameFault::SmallerThanHeader;
    if (size > MaxPacketLength)
        return FrameFault::AboveMaximum;
    return FrameFault::None;
}

FrameFault PacketBuffer::streamFault(const void *data, std::size_t size, std::size_t headerLength, bool headerOnly)
{
    // The size is compared first, so the length field is read only from a full header. The
    // announced length then faces the limits of a whole packet, since fromStream allocates that
    // much.
    if (headerOnly)
        return size != headerLength ? FrameFault::HeaderOnlySizeMismatch : sizeFault(lengthField(data), headerLength);
    if (const FrameFault fault = sizeFault(size, headerLength); fault != FrameFault::None)
        return fault;
    const std::uint32_t length = lengthField(data);
    // Data beyond the stated length is accepted: with a 36-byte header and 100 bytes of data,
    // lengths from 36 to 100 pass.
    return length < headerLength || length > size ? FrameFault::LengthBeyondData : FrameFault::None;
}

std::wstring PacketBuffer::faultText(FrameFault fault)
{
    switch (fault) {
    case FrameFault::SmallerThanHeader:
        return L"streamed data size is smaller than header!";
    case FrameFault::AboveMaximum:
        return L"streamed data size exceeds the maximum packet length!";
    case FrameFault::HeaderOnlySizeMismatch:
        return L"streamed data size (for header only) and data size of header missmatch!";
    case FrameFault::LengthBeyondData:
        return L"length in header does not fit the streamed data size!";
    case FrameFault::None:
        break;
    }
    return {};
}

PacketBuffer PacketBuffer::framed(std::size_t size)
{
    PacketBuffer buffer = zeroed(size);
    buffer.setField(LengthOffset, static_cast<std::uint32_t>(size));
    return buffer;
}

PacketBuffer PacketBuffer::framedCopy(const void *header, std::size_t headerLength, const void *payload,
                                      std::size_t size)
{
    PacketBuffer buffer = unfilled(headerLength + size);
    std::memcpy(buffer.data(), header, headerLength);
    if (size != 0)
        std::memcpy(buffer.data() + headerLength, payload, size);
    // Overwrites whatever length the given header carried: a 36-byte header with 10 bytes of
    // payload gets 46.
    buffer.setField(LengthOffset, static_cast<std::uint32_t>(headerLength + size));
    return buffer;
}

PacketBuffer PacketBuffer::fromStream(const void *data, std::size_t size, std::size_t headerLength, bool headerOnly)
{
    if (!headerOnly)
        return copyOf(data, size);
    // Sized for the whole packet although only the header is here; the payload bytes stay
    // indeterminate until the caller fills them.
    PacketBuffer buffer = unfilled(lengthField(data));
    std::memcpy(buffer.data(), data, headerLength);
    return buffer;
}

std::uint32_t PacketBuffer::field(std::size_t offset) const
{
    return readLittleEndian<std::uint32_t>(m_bytes.get() + offset);
}

bool PacketBuffer::fitsLength(std::uint32_t length, std::size_t headerLength) const
{
    return length >= headerLength && length <= m_size;
}

std::uint8_t *PacketBuffer::payload(std::size_t headerLength)
{
    // A packet of header length alone has no payload, and null says so instead of a pointer behind
    // the header.
    return field(LengthOffset) == headerLength ? nullptr : m_bytes.get() + headerLength;
}

const std::uint8_t *PacketBuffer::payload(std::size_t headerLength) const
{
    return field(LengthOffset) == headerLength ? nullptr : m_bytes.get() + headerLength;
}

void PacketBuffer::setField(std::size_t offset, std::uint32_t value)
{
    writeLittleEndian(m_bytes.get() + offset, value);
}

} // namespace quillmere::packet
