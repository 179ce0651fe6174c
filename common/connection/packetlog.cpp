#include "connection/packetlog.h"

#include <sstream>

namespace quillmere::connection {

namespace {
constexpr std::uint32_t LoggingPacketType = 0x0003FFFF;
}

void logPacketPassage(const log4cplus::Logger &logger, const packet::BasePacket &packet, const char *loggingPacketText,
                      const char *verb)
{
    if (!logger.isEnabledFor(PacketLogLevel))
        return;
    std::ostringstream text;
    if (packet.getType() == LoggingPacketType)
        text << loggingPacketText;
    else if (packet.getPacketNumber() != 0)
        text << "Packet (" << packet.getPacketNumber() << ") " << verb;
    else
        text << "Packet (new) " << verb;
    logger.forcedLog(PacketLogLevel, text.str(), __FILE__, __LINE__);
}

} // namespace quillmere::connection
