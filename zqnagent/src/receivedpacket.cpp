/*
 * Lets triplet packets through to the handler, which queues the answer; an empty pointer or
 * another kind of packet is passed over silently.
 */
#include "helpers/receivedpacket.h"

#include "helpers/triplethandler.h"
#include "packet/tripletpackets.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

namespace {

ZQN_COMPONENT_LOGGER("initialization")

} // namespace

void handleReceivedPacket(const quillmere::common::SyncedPacketQueue::PacketPtr &packet, TripletHandler &handler)
{
    if (!packet || !packet->isTripletPacket())
        return;
    // The cast is a second check: a packet may count as a triplet by isTripletPacket and still not
    // be a TripletPacket object.
    const auto triplet = quillmere::common::SharedPtrCast<quillmere::packet::TripletPacket>(packet);
    if (!triplet) {
        // The host sends only the types this worker knows; another one cannot be read.
        LOG4CPLUS_ERROR(logger(), "Triplet packet of type 0x" << std::hex << packet->getType() << std::dec
                                                              << " has no class here: dropped");
        return;
    }
    handler.handle(triplet);
}
