#pragma once

#include "packet/basepacket.h"
#include "utilities/sourcelocation.h"

#include <log4cplus/logger.h>

// The one line that the reader and writer threads log per packet, at the packet
// debugging level (PKDBG).
namespace quillmere::connection {

// Logs `loggingPacketText` for a logging packet (which would otherwise log about
// itself without end), else "Packet (<number>) <verb>", or "Packet (new) <verb>"
// for a packet not numbered yet; as written at the calling line.
void logPacketPassage(const log4cplus::Logger &logger, const packet::BasePacket &packet, const char *loggingPacketText,
                      const char *verb, common::SourceLocation where = common::SourceLocation::current());

} // namespace quillmere::connection
