/*
 * Collects a payload by appending to m_bytes; the methods return the writer so that fields can be
 * chained in wire order.
 */
#include "packet/payloadwriter.h"

namespace quillmere::packet {

PayloadWriter &PayloadWriter::writeBytes(const void *data, std::size_t count)
{
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
    return *this;
}

PayloadWriter &PayloadWriter::writeUtf16(const QString &text)
{
    // Characters outside the basic plane go out as two surrogate units. "ab" takes three units,
    // six bytes, with the closing zero.
    for (const QChar character : text)
        write<std::uint16_t>(character.unicode());
    return write<std::uint16_t>(0);
}

} // namespace quillmere::packet
