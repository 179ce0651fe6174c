/*
 * Keeps a tunnel configuration of five words in step with the packet's payload. unpackStream()
 * reads the words into m_configuration, getConfig() hands that out for changing, and
 * updatePayload() writes it back over the payload. Until updatePayload() runs, a change made
 * through getConfig() lives only in the field. These three and clone() throw on a packet that is
 * not streamed.
 */
#include "packet/tunnelrequestpacket.h"

#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"

#include <cstring>

namespace quillmere::packet {

std::unique_ptr<BasePacket> TunnelRequestPacket::clone() const
{
    if (!isStreamed())
        ZQN_THROW(PacketUninitializedException, L"getConfig() called, but packet was not inited by stream");
    auto copy = copyAs<TunnelRequestPacket>();
    copy->m_configuration = m_configuration;
    // Built from the field and not from the old payload, so changes that updatePayload() has not
    // yet written are included, and bytes after the fifth word are left out.
    const PayloadWriter payload = configurationPayload();
    copy->build(getTunnelConnectionID(), payload.data(), payload.size(), false);
    return copy;
}

void TunnelRequestPacket::unpackStream()
{
    if (!isStreamed())
        ZQN_THROW(PacketUninitializedException, L"unpackStream() called, but packet was not inited by stream");
    PayloadReader reader(*this);
    // Filled as a local first, so a read that throws would leave m_configuration unchanged.
    Configuration configuration;
    configuration.compressionMethod = reader.read<std::uint32_t>();
    configuration.dataSourceId = reader.read<std::uint32_t>();
    configuration.jpegQualityLevel = reader.read<std::uint32_t>();
    configuration.gzipCompressionLevel = reader.read<std::uint32_t>();
    configuration.fifthWord = reader.read<std::uint32_t>();
    m_configuration = configuration;
}

// The reference points into this packet and must not be used after the packet is gone.
TunnelRequestPacket::Configuration &TunnelRequestPacket::getConfig()
{
    if (!isStreamed())
        ZQN_THROW(PacketUninitializedException, L"getConfig() called, but packet was not inited by stream");
    return m_configuration;
}

void TunnelRequestPacket::updatePayload()
{
    if (!isStreamed())
        ZQN_THROW(PacketUninitializedException, L"updatePayload() called, but packet was not inited by stream");
    // A peer's payload shorter than the configuration cannot take it in place.
    if (getPayloadLength() < PayloadLength)
        ZQN_THROW(PacketException, L"payload shorter than the tunnel configuration!");
    const PayloadWriter payload = configurationPayload();
    // Overwrites only the front of the payload: its length stays the same and later bytes are
    // untouched.
    std::memcpy(getPayloadData(), payload.data(), payload.size());
}

// The write order must match the read order in unpackStream(), since the words carry no tags.
PayloadWriter TunnelRequestPacket::configurationPayload() const
{
    PayloadWriter payload;
    payload.write(m_configuration.compressionMethod)
        .write(m_configuration.dataSourceId)
        .write(m_configuration.jpegQualityLevel)
        .write(m_configuration.gzipCompressionLevel)
        .write(m_configuration.fifthWord);
    return payload;
}

} // namespace quillmere::packet
