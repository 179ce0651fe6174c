#pragma once

#include "packet/basepacket.h"
#include "packet/packetregistry.h"

#include <QString>

#include <optional>

namespace quillmere::packet {

// The client add-in's request that the relay reach it over TCP at another
// address: a protocol word and a "host:port" connection string.
class TunnelRedirectionPacket : public BasePacket
{
public:
    static constexpr std::uint32_t TypeId = 0x0005FFFF;

    static std::unique_ptr<BasePacket> create() { return std::make_unique<TunnelRedirectionPacket>(); }

    std::uint32_t type() const override { return TypeId; }
    std::uint32_t version() const override { return 2; }
    std::unique_ptr<BasePacket> clone() const override;

    void unpackStream();
    // None when the packet carries no string.
    std::optional<QString> getConnectionString() const;
    std::uint32_t getProtocol() const;

private:
    bool m_informationAbsent = true;
    std::uint32_t m_protocol = 0;
    std::optional<QString> m_connectionString;
};

inline const bool isTunnelRedirectionPacketRegistered =
    PacketRegistry::registerCreator(TunnelRedirectionPacket::TypeId, &TunnelRedirectionPacket::create);

} // namespace quillmere::packet
