#pragma once

#include "packet/basepacket.h"
#include "packet/packetregistry.h"

#include <QString>

#include <array>
#include <optional>
#include <string>

namespace quillmere::packet {

class PayloadReader;

// Carries the relay's version in its request and, in the client side's answer,
// the client's host name, SID and version, whether it accepts the relay, and the
// product-name prefix of the virtual data sources.
class TunnelInfoPacket : public BasePacket
{
public:
    static constexpr std::uint32_t TypeId = 0x0004FFFF;
    // Major, minor, build, revision.
    using VersionInfo = std::array<std::uint16_t, 4>;
    static constexpr std::size_t MaxPrefixLength = 6;

    static std::unique_ptr<BasePacket> create() { return std::make_unique<TunnelInfoPacket>(); }

    std::uint32_t type() const override { return TypeId; }
    std::uint32_t version() const override { return 3; }
    std::unique_ptr<BasePacket> clone() const override;

    void buildRequest(std::uint32_t tunnelConnectionId, std::uint16_t major, std::uint16_t minor, std::uint16_t build,
                      std::uint16_t revision);
    // Builds the answer from the fields below, keeping the received header's
    // packet number and remote connection ID.
    void buildAnswer(std::uint32_t tunnelConnectionId);
    void unpackAnswerStream();

    // None when absent.
    std::optional<QString> getHostName() const;
    std::optional<QString> getHostSid() const;
    VersionInfo getVersionInfo() const;
    bool isAccpetedByRdpDLL() const;
    std::optional<std::string> getDataSourceNamePrefix() const { return m_prefix; }

    // The answer's fields, as the client side fills them before buildAnswer.
    void setHostName(std::optional<QString> hostName) { m_hostName = std::move(hostName); }
    void setHostSid(std::optional<QString> hostSid) { m_hostSid = std::move(hostSid); }
    void setVersionInfo(const VersionInfo &versionInfo) { m_versionInfo = versionInfo; }
    void setAccepted(bool accepted) { m_accepted = accepted; }
    // A longer prefix is cut to the 6 characters that its field holds.
    void setDataSourceNamePrefix(std::optional<std::string> prefix);

private:
    static std::optional<QString> readString(PayloadReader &reader);

    bool m_informationAbsent = true;
    std::optional<QString> m_hostName;
    std::optional<QString> m_hostSid;
    std::optional<std::string> m_prefix;
    VersionInfo m_versionInfo{};
    bool m_accepted = false;
};

inline const bool isTunnelInfoPacketRegistered =
    PacketRegistry::registerCreator(TunnelInfoPacket::TypeId, &TunnelInfoPacket::create);

} // namespace quillmere::packet
