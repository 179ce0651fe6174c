/*
 * Carries a bare TW_UINT32 through the structure base class and registers the packet that does so.
 */
#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"
#include "packet/tripletpacketstructure.h"

namespace quillmere::packet {

// DAT_XFERGROUP: the data-group mask, sent with every message but MSG_GET.
class TripletPacketControlXferGroup final
    : public TripletPacketOf<TripletPacketControlXferGroup, DAT_XFERGROUP, TripletPacketStructure>
{
public:
    // A MSG_GET request goes out empty and a MSG_SET request holds the 4 bytes of the mask; the
    // answer holds them for both.
    TripletPacketControlXferGroup()
        : TripletPacketOf(sizeof(TW_UINT32), Carried::UnlessGet, Carried::Always)
    {}
};

inline const bool isTripletPacketControlXferGroupRegistered =
    PacketRegistry::registerCreator(TripletPacketControlXferGroup::TypeId, &TripletPacketControlXferGroup::create);

} // namespace quillmere::packet
