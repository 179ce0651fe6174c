/*
 * Reads an error code and an optional message from the payload; until unpackStream has completed,
 * the getters return -1 and no message.
 */
#include "packet/errorpacket.h"

#include "packet/payloadreader.h"

namespace quillmere::packet {

std::unique_ptr<BasePacket> ErrorPacket::clone() const
{
    return copyAs<ErrorPacket>();
}

void ErrorPacket::unpackStream()
{
    PayloadReader reader(*this);
    const auto byteCount = reader.read<std::uint32_t>();
    std::optional<QString> message;
    // A count of zero means no message, which callers can tell from an empty string.
    if (byteCount != 0)
        message = reader.readUtf16(byteCount);
    m_errorCode = reader.read<std::int32_t>();
    m_message = std::move(message);
    m_unpacked = true;
}

std::int32_t ErrorPacket::getErrorCode() const
{
    return m_unpacked ? m_errorCode : -1;
}

std::optional<QString> ErrorPacket::getMessage() const
{
    return m_unpacked ? m_message : std::nullopt;
}

} // namespace quillmere::packet
