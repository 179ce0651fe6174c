#pragma once

#include "packet/basepacket.h"
#include "packet/packetregistry.h"
#include "packet/replayloggers.h"

#include <log4cplus/spi/loggingevent.h>

#include <memory>

namespace quillmere::packet {

// Carries one log event from a worker to the relay, which logs it as its own.
// The payload is log4cplus's socket-buffer coding with UTF-16 texts: big-endian
// 32-bit numbers, and texts as a unit count followed by big-endian units.
class LoggingPacket : public BasePacket
{
public:
    static constexpr std::uint32_t TypeId = 0x0003FFFF;
    // The whole payload fits the socket buffer of the sending side.
    static constexpr std::size_t SocketBufferCapacity = 32764;

    static std::unique_ptr<BasePacket> create() { return std::make_unique<LoggingPacket>(); }

    std::uint32_t type() const override { return TypeId; }
    std::uint32_t version() const override { return 2; }
    std::unique_ptr<BasePacket> clone() const override;

    // Codes the event with the server name "wk"; the connection IDs stay 0 until
    // the writer stamps them. A text too long for the buffer is shortened, so
    // every field after it still arrives.
    void buildFromEvent(const log4cplus::spi::InternalLoggingEvent &event);
    // The event as sent, its NDC prefixed by the server name; none when the
    // payload is malformed (reported to log4cplus's internal log).
    std::unique_ptr<log4cplus::spi::InternalLoggingEvent> decodeEvent() const;
    // Logs the event, under its own name, through the logger that `loggers` give
    // for that name, when that logger is enabled for the event's level.
    void replay(ReplayLoggers &loggers = ReplayLoggers::process()) const;
};

inline const bool isLoggingPacketRegistered =
    PacketRegistry::registerCreator(LoggingPacket::TypeId, &LoggingPacket::create);

} // namespace quillmere::packet
