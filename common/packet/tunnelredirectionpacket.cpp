/*
 * Copies, decodes and reads a packet whose payload is a 32-bit protocol, a 32-bit byte count and
 * an optional UTF-16 string. unpackStream() fills the fields and clears the absent flag, which
 * both getters check first, so reading a field before it has been unpacked throws.
 */
#include "packet/tunnelredirectionpacket.h"

#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"

namespace quillmere::packet {

std::unique_ptr<BasePacket> TunnelRedirectionPacket::clone() const
{
    auto copy = copyAs<TunnelRedirectionPacket>();
    // An empty payload ends the copy here; past this point getProtocol() throws if the fields were
    // never unpacked.
    if (getPayloadLength() == 0)
        return copy;
    copy->m_protocol = getProtocol();
    copy->m_connectionString = m_connectionString;
    copy->m_informationAbsent = false;
    // A packet without a string keeps a string length of 0.
    PayloadWriter payload;
    payload.write(m_protocol);
    // The count is in bytes and includes a terminating unit: a string of 3 UTF-16 units gives (3 +
    // 1) * 2 = 8.
    if (m_connectionString)
        payload.write(static_cast<std::uint32_t>((m_connectionString->size() + 1) * 2)).writeUtf16(*m_connectionString);
    else
        payload.write<std::uint32_t>(0);
    copy->build(getTunnelConnectionID(), payload.data(), payload.size(), false);
    return copy;
}

void TunnelRedirectionPacket::unpackStream()
{
    if (!isStreamed())
        ZQN_THROW(PacketUninitializedException, L"unpackStream() called, but packet was not inited by stream");
    PayloadReader reader(*this);
    const auto protocol = reader.read<std::uint32_t>();
    const auto byteCount = reader.read<std::uint32_t>();
    std::optional<QString> connectionString;
    // A count of 0 leaves the optional empty, unlike a present but empty string, for which clone()
    // writes a count of 2.
    if (byteCount != 0)
        connectionString = reader.readUtf16(byteCount);
    // The fields change only after the last read, so a read that throws would leave them as they
    // were.
    m_protocol = protocol;
    m_connectionString = std::move(connectionString);
    m_informationAbsent = false;
}

std::optional<QString> TunnelRedirectionPacket::getConnectionString() const
{
    if (m_informationAbsent)
        ZQN_THROW(PacketUninitializedException,
                  L"getConnectionString() called, but this information is not included into this packet!");
    return m_connectionString;
}

std::uint32_t TunnelRedirectionPacket::getProtocol() const
{
    if (m_informationAbsent)
        ZQN_THROW(PacketUninitializedException,
                  L"getProtocol() called, but this information is not included into this packet!");
    return m_protocol;
}

} // namespace quillmere::packet
