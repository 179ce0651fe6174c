/*
 * Reads a packet's payload front to back through one cursor, m_position, over bytes it only points
 * to and never copies or frees, so the packet must outlive the reader. The reading methods here
 * get their bytes from take(), which checks the length through require() before moving the cursor.
 * A payload that is too short therefore ends in a PacketException instead of a read past its end.
 */
#include "packet/payloadreader.h"

#include "packet/basepacket.h"

#include <algorithm>
#include <cstring>

namespace quillmere::packet {

PayloadReader::PayloadReader(const std::uint8_t *data, std::size_t size)
    : m_data(data)
    , m_size(size)
{}

PayloadReader::PayloadReader(const BasePacket &packet)
    : m_data(packet.getPayloadData())
    , m_size(packet.getPayloadLength())
{}

void PayloadReader::readBytes(void *target, std::size_t count)
{
    const std::uint8_t *source = take(count);
    // memcpy must not be given null pointers even for zero bytes, so an empty field is left out.
    if (count != 0)
        std::memcpy(target, source, count);
}

QString PayloadReader::readUtf16(std::size_t byteCount)
{
    const std::uint8_t *source = take(byteCount);
    std::u16string text;
    // The whole field is consumed even when a null unit ends the text early. With byteCount 5 the
    // units at offsets 0 and 2 are read and the odd fifth byte is ignored.
    for (std::size_t offset = 0; offset + 1 < byteCount; offset += 2) {
        const auto unit = readLittleEndian<char16_t>(source + offset);
        if (unit == u'\0')
            break;
        text.push_back(unit);
    }
    return QString::fromStdU16String(text);
}

std::string PayloadReader::readText(std::size_t byteCount)
{
    const auto *source = reinterpret_cast<const char *>(take(byteCount));
    // Without a terminator std::find returns the field's end, so a completely filled field is kept
    // whole.
    return std::string(source, std::find(source, source + byteCount, '\0'));
}

void PayloadReader::skip(std::size_t count)
{
    take(count);
}

void PayloadReader::require(std::size_t count) const
{
    // Comparing with remaining() avoids adding count to m_position, a sum that a huge count could
    // wrap round.
    if (count > remaining())
        ZQN_THROW(BasePacket::PacketException, L"payload ends before its fields: " + std::to_wstring(count)
                                                   + L" bytes needed at offset " + std::to_wstring(m_position) + L" of "
                                                   + std::to_wstring(m_size) + L"!");
}

const std::uint8_t *PayloadReader::take(std::size_t count)
{
    require(count);
    const std::uint8_t *field = m_data + m_position;
    m_position += count;
    return field;
}

} // namespace quillmere::packet
