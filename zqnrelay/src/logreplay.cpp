/*
 * Replays a log packet here instead of queuing it, yet counts its bytes.
 */
#include "helpers/logreplay.h"

#include "packet/loggingpacket.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

void replayLog(const quillmere::packet::LoggingPacket &packet, quillmere::common::SyncedPacketQueue &queue)
{
    packet.replay();
    queue.countBytes(packet.getLength());
}
