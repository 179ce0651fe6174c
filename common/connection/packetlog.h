#pragma once

#include "packet/basepacket.h"

#include <log4cplus/logger.h>

// The one line that the reader and writer threads log per packet, at the packet
// debugging level (PKDBG, 5000).
namespace quillmere::connection {

constexpr log4cplus::LogLevel PacketLogLevel = 5000;

// Logs `loggingPacketText` for a logging packet (which would otherwise log about
// itself without end), else "Packet (<number>) <verb>", or "Packet (new) <verb>"
// for a packet not numbered yet.
void logPacketPassage(const log4cplus::Logger &logger, const packet::BasePacket &packet, const char *loggingPacketText,
                      const char *verb);

} // namespace quillmere::connection
