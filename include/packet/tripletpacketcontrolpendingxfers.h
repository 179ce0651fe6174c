/*
 * Has the base class carry one TW_PENDINGXFERS in request and answer alike, and enters the
 * packet's creator in the registry.
 */
#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"
#include "packet/tripletpacketstructure.h"

namespace quillmere::packet {

// DAT_PENDINGXFERS: the count of transfers still pending, both ways.
class TripletPacketControlPendingXfers final
    : public TripletPacketOf<TripletPacketControlPendingXfers, DAT_PENDINGXFERS, TripletPacketStructure>
{
public:
    TripletPacketControlPendingXfers()
        : TripletPacketOf(sizeof(TW_PENDINGXFERS), Carried::Always, Carried::Always)
    {}
};

// Being inline, this is one variable however many sources include the header, so the creator is
// registered once.
inline const bool isTripletPacketControlPendingXfersRegistered = PacketRegistry::registerCreator(
    TripletPacketControlPendingXfers::TypeId, &TripletPacketControlPendingXfers::create);

} // namespace quillmere::packet
