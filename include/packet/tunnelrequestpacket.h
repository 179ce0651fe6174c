#pragma once

#include "packet/basepacket.h"
#include "packet/packetregistry.h"

namespace quillmere::packet {

class PayloadWriter;

// A virtual data source's request for a tunnel connection to one client data
// source. The relay rewrites its configuration and forwards it; the client
// side's answer carries the remote connection ID in its header.
class TunnelRequestPacket : public BasePacket
{
public:
    static constexpr std::uint32_t TypeId = 0x0006FFFF;

    // The payload, five little-endian u32.
    struct Configuration
    {
        std::uint32_t compressionMethod = 0;
        // The relay's number of the data source, replaced by the relay with the client's own.
        std::uint32_t dataSourceId = 0;
        std::uint32_t jpegQualityLevel = 0;
        std::uint32_t gzipCompressionLevel = 0;
        std::uint32_t fifthWord = 0; // passed through unchanged
    };
    static constexpr std::size_t PayloadLength = 20;

    static std::unique_ptr<BasePacket> create() { return std::make_unique<TunnelRequestPacket>(); }

    std::uint32_t type() const override { return TypeId; }
    std::uint32_t version() const override { return 2; }
    // A copy rebuilt from the configuration, with packet number and remote connection ID 0.
    std::unique_ptr<BasePacket> clone() const override;

    void unpackStream();
    // Writable in place; the payload changes only with updatePayload.
    Configuration &getConfig();
    void updatePayload();

private:
    PayloadWriter configurationPayload() const;

    Configuration m_configuration;
};

inline const bool isTunnelRequestPacketRegistered =
    PacketRegistry::registerCreator(TunnelRequestPacket::TypeId, &TunnelRequestPacket::create);

} // namespace quillmere::packet
