#pragma once

#include "packet/basepacket.h"
#include "packet/packetregistry.h"

#include <QString>

#include <optional>

namespace quillmere::packet {

// An error message and code from the client side; a current client answers the
// version-1 hello with one.
class ErrorPacket : public BasePacket
{
public:
    static constexpr std::uint32_t TypeId = 0x0007FFFF;

    static std::unique_ptr<BasePacket> create() { return std::make_unique<ErrorPacket>(); }

    std::uint32_t type() const override { return TypeId; }
    std::uint32_t version() const override { return 2; }
    // The copy is not unpacked.
    std::unique_ptr<BasePacket> clone() const override;

    void unpackStream();
    // -1 until unpacked.
    std::int32_t getErrorCode() const;
    // None until unpacked, or when the packet carries no message.
    std::optional<QString> getMessage() const;

private:
    bool m_unpacked = false;
    std::optional<QString> m_message;
    std::int32_t m_errorCode = 0;
};

inline const bool isErrorPacketRegistered = PacketRegistry::registerCreator(ErrorPacket::TypeId, &ErrorPacket::create);

} // namespace quillmere::packet
