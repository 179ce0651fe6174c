#include "packet/packetbuffer.h"

#include "packet/littleendian.h"

#include <cstring>

namespace quillmere::packet {

PacketBuffer PacketBuffer::zeroed(std::size_t size)
{
    PacketBuffer buffer;
    buffer.m_bytes = std::make_unique<std::uint8_t[]>(size);
    buffer.m_size = size;
    return buffer;
}

PacketBuffer PacketBuffer::copyOf(const void *data, std::size_t size)
{
    PacketBuffer buffer = zeroed(size);
    if (size != 0)
        std::memcpy(buffer.data(), data, size);
    return buffer;
}

std::uint32_t PacketBuffer::field(std::size_t offset) const
{
    return readLittleEndian<std::uint32_t>(m_bytes.get() + offset);
}

void PacketBuffer::setField(std::size_t offset, std::uint32_t value)
{
    writeLittleEndian(m_bytes.get() + offset, value);
}

} // namespace quillmere::packet
