/*
 * Writes the log line for one packet, choosing the wording by the packet's type first and then by
 * whether its number is non-zero.
 */
#include "connection/packetlog.h"

#include "packet/loggingpacket.h"
#include "utilities/loglevels.h"

#include <sstream>

namespace quillmere::connection {

void logPacketPassage(const log4cplus::Logger &logger, const packet::BasePacket &packet, const char *loggingPacketText,
                      const char *verb, common::SourceLocation where)
{
    // Checked first, so that no text is put together while the level is off.
    if (!logger.isEnabledFor(logging::PKDBG_LOG_LEVEL))
        return;
    std::ostringstream text;
    if (packet.getType() == packet::LoggingPacket::TypeId)
        text << loggingPacketText;
    else if (packet.getPacketNumber() != 0)
        text << "Packet (" << packet.getPacketNumber() << ") " << verb;
    else
        text << "Packet (new) " << verb;
    logging::logPkdbg(logger, text.str(), where);
}

} // namespace quillmere::connection
