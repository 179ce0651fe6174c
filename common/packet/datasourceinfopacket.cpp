/*
 * One packet class carries both a request for a data source and the answer to it, told apart by
 * the first payload byte, which is kept in m_kind. buildRequest and buildAnswer write the payload
 * and fill the matching fields, and unpackStream fills them from a streamed payload, so its reads
 * must stay in step with the two builders. The getters check m_kind and throw when the packet
 * holds the other kind, so a packet has to be built or unpacked before its values are read.
 */
#include "packet/datasourceinfopacket.h"

#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"

namespace quillmere::packet {

namespace {

// The kind byte, the 4-byte ID, the 16-byte MD5, four 4-byte numbers and the 156-byte identity: 1
// + 4 + 16 + 16 + 156 = 193.
constexpr std::size_t AnswerPayloadLength = 193;

// A peer's identity strings may lack their NUL; ending each field inside its own
// bounds keeps every later reader of the identity within the structure.
void terminateStrings(TW_IDENTITY &identity)
{
    for (char *text : {identity.Version.Info, identity.Manufacturer, identity.ProductFamily, identity.ProductName})
        text[sizeof(TW_STR32) - 1] = '\0';
}

} // namespace

// Answer getters share one text but name themselves as the throwing function.
#define ZQN_REQUIRE_ANSWER()                                                                                           \
    if (m_kind != Answer)                                                                                              \
    ZQN_THROW(PacketUninitializedException, L"getDataSourceID() called, but packet was not a answer packet!")

std::unique_ptr<BasePacket> DataSourceInfoPacket::clone() const
{
    auto copy = copyAs<DataSourceInfoPacket>();
    if (m_kind == Answer) {
        copy->m_kind = Answer;
        copy->m_dataSourceId = m_dataSourceId;
        copy->m_md5Id = m_md5Id;
        copy->m_compression = m_compression;
        copy->m_jpegQualityLevel = m_jpegQualityLevel;
        // The getter yields only the low byte as a signed value, so a level of 300 arrives in the
        // copy as 44, which is also what the getter returns on the source.
        copy->m_zipCompressionLevel = getZipCompressionLevel();
        copy->m_rdpClientHwnd = m_rdpClientHwnd;
        copy->m_identity = m_identity;
    } else {
        copy->m_kind = Request;
        copy->m_dataSourceRequestId = getDataSourceRequestID();
    }
    return copy;
}

void DataSourceInfoPacket::buildRequest(std::uint32_t tunnelConnectionId, std::uint16_t requestId)
{
    m_kind = Request;
    m_dataSourceRequestId = requestId;
    PayloadWriter payload;
    payload.write<std::uint8_t>(Request).write(requestId);
    build(tunnelConnectionId, payload.data(), payload.size(), false);
}

void DataSourceInfoPacket::buildAnswer(std::uint32_t dataSourceId, const Md5Id *md5Id, std::int32_t compression,
                                       std::int32_t jpegQualityLevel, std::int32_t zipCompressionLevel,
                                       std::uint32_t rdpClientHwnd, const TW_IDENTITY *identity)
{
    // A missing MD5 or identity goes out as zeros, so that the payload length is the same for
    // every answer.
    const Md5Id md5 = md5Id != nullptr ? *md5Id : Md5Id{};
    const TW_IDENTITY sourceIdentity = identity != nullptr ? *identity : TW_IDENTITY{};
    PayloadWriter payload;
    payload.write<std::uint8_t>(Answer)
        .write(dataSourceId)
        .writeBytes(md5.data(), md5.size())
        .write(compression)
        .write(jpegQualityLevel)
        .write(zipCompressionLevel)
        .write(rdpClientHwnd)
        .writeBytes(&sourceIdentity, sizeof(sourceIdentity));
    // The tunnel connection ID is the one this packet already has. The fields below change only
    // after build has returned, so an exception from it leaves them as they were.
    build(getTunnelConnectionID(), payload.data(), payload.size(), true);

    m_kind = Answer;
    m_dataSourceId = dataSourceId;
    m_md5Id = md5;
    m_compression = compression;
    m_jpegQualityLevel = jpegQualityLevel;
    m_zipCompressionLevel = zipCompressionLevel;
    m_rdpClientHwnd = rdpClientHwnd;
    m_identity = sourceIdentity;
}

void DataSourceInfoPacket::unpackStream()
{
    if (!isStreamed())
        ZQN_THROW(PacketUninitializedException, L"unpackStream() called, but packet was not inited by stream");
    PayloadReader reader(*this);
    const auto kind = reader.read<std::uint8_t>();
    if (kind == Request)
        m_dataSourceRequestId = reader.read<std::uint16_t>();
    else
        unpackAnswer(reader);
    // Set last, so a read that throws leaves the former kind in force. A byte that is neither
    // Request nor Answer was read in the answer layout, but the getters of both kinds then refuse
    // it.
    m_kind = kind;
}

// The caller has already read the kind byte, so 192 bytes must be left here. The reads follow the
// order in which buildAnswer writes, and bytes beyond the answer stay unread.
void DataSourceInfoPacket::unpackAnswer(PayloadReader &reader)
{
    // Checked as a whole, so that a short answer leaves every field as it was.
    if (reader.remaining() < AnswerPayloadLength - 1)
        ZQN_THROW(PacketException, L"answer payload shorter than " + std::to_wstring(AnswerPayloadLength) + L" bytes!");
    m_dataSourceId = reader.read<std::uint32_t>();
    reader.readBytes(m_md5Id.data(), m_md5Id.size());
    m_compression = reader.read<std::int32_t>();
    m_jpegQualityLevel = reader.read<std::int32_t>();
    m_zipCompressionLevel = reader.read<std::int32_t>();
    m_rdpClientHwnd = reader.read<std::uint32_t>();
    reader.readBytes(&m_identity, sizeof(m_identity));
    terminateStrings(m_identity);
}

std::uint16_t DataSourceInfoPacket::getDataSourceRequestID() const
{
    if (m_kind != Request)
        ZQN_THROW(PacketUninitializedException,
                  L"getDataSourceRequestID() called, but packet was not a request packet!");
    return m_dataSourceRequestId;
}

std::uint32_t DataSourceInfoPacket::getDataSourceID() const
{
    ZQN_REQUIRE_ANSWER();
    return m_dataSourceId;
}

DataSourceInfoPacket::Md5Id DataSourceInfoPacket::getMd5Id() const
{
    ZQN_REQUIRE_ANSWER();
    return m_md5Id;
}

std::int32_t DataSourceInfoPacket::getCompression() const
{
    ZQN_REQUIRE_ANSWER();
    return m_compression;
}

std::int32_t DataSourceInfoPacket::getJpegQualityLevel() const
{
    ZQN_REQUIRE_ANSWER();
    return m_jpegQualityLevel;
}

std::int8_t DataSourceInfoPacket::getZipCompressionLevel() const
{
    ZQN_REQUIRE_ANSWER();
    return static_cast<std::int8_t>(m_zipCompressionLevel & 0xFF);
}

std::uint32_t DataSourceInfoPacket::getRDPClientHWND() const
{
    ZQN_REQUIRE_ANSWER();
    return m_rdpClientHwnd;
}

TW_IDENTITY DataSourceInfoPacket::getIdentity() const
{
    ZQN_REQUIRE_ANSWER();
    return m_identity;
}

} // namespace quillmere::packet
