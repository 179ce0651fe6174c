#pragma once

#include "packet/basepacket.h"
#include "packet/packetregistry.h"
#include "twain/twaintypes.h"

#include <array>

namespace quillmere::packet {

class PayloadReader;

// Asks for the identity of one data source (request, kind 0) and returns it,
// with the compression settings of the connection (answer, kind 1). The answer
// is built in place of the received request, on the same connection.
class DataSourceInfoPacket : public BasePacket
{
public:
    static constexpr std::uint32_t TypeId = 0x0001FFFF;
    using Md5Id = std::array<std::uint8_t, 16>;

    static std::unique_ptr<BasePacket> create() { return std::make_unique<DataSourceInfoPacket>(); }

    std::uint32_t type() const override { return TypeId; }
    std::uint32_t version() const override { return 2; }
    std::unique_ptr<BasePacket> clone() const override;

    void buildRequest(std::uint32_t tunnelConnectionId, std::uint16_t requestId);
    // Turns the received request into its answer, keeping its packet number and
    // remote connection ID. A null MD5 ID or identity is sent as zero bytes.
    void buildAnswer(std::uint32_t dataSourceId, const Md5Id *md5Id, std::int32_t compression,
                     std::int32_t jpegQualityLevel, std::int32_t zipCompressionLevel, std::uint32_t rdpClientHwnd,
                     const TW_IDENTITY *identity);
    // Reads the request or answer fields that the payload's kind announces.
    void unpackStream();

    std::uint16_t getDataSourceRequestID() const;
    std::uint32_t getDataSourceID() const;
    Md5Id getMd5Id() const;
    std::int32_t getCompression() const;
    std::int32_t getJpegQualityLevel() const;
    std::int8_t getZipCompressionLevel() const;
    std::uint32_t getRDPClientHWND() const;
    TW_IDENTITY getIdentity() const;

private:
    enum Kind : std::uint8_t { Request = 0, Answer = 1 };

    void unpackAnswer(PayloadReader &reader);

    std::uint16_t m_dataSourceRequestId = 0;
    std::uint32_t m_dataSourceId = 0;
    Md5Id m_md5Id{};
    std::int32_t m_compression = 0;
    std::int32_t m_jpegQualityLevel = 0;
    std::int32_t m_zipCompressionLevel = 0;
    std::uint32_t m_rdpClientHwnd = 0;
    TW_IDENTITY m_identity{};
    std::uint8_t m_kind = Request;
};

inline const bool isDataSourceInfoPacketRegistered =
    PacketRegistry::registerCreator(DataSourceInfoPacket::TypeId, &DataSourceInfoPacket::create);

} // namespace quillmere::packet
