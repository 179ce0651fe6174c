#pragma once

#include "zqntwaintunnel/syncedpacketqueue.h"

class TripletHandler;

// Works on one packet the add-in sent, on the main thread. Packets that are no
// triplets are ignored; a triplet type without a class is logged and dropped;
// every triplet goes to `handler`. Throws for a packet without a header.
void handleReceivedPacket(const quillmere::common::SyncedPacketQueue::PacketPtr &packet, TripletHandler &handler);
