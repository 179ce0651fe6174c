#pragma once

namespace quillmere::packet {
class LoggingPacket;
}
namespace quillmere::common {
class SyncedPacketQueue;
}

// A log event that a peer sent goes into this relay's log, never further; its
// bytes count in the statistics of `queue`.
void replayLog(const quillmere::packet::LoggingPacket &packet, quillmere::common::SyncedPacketQueue &queue);
