#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"
#include "packet/tripletpacketstructure.h"

namespace quillmere::packet {

// DAT_IMAGELAYOUT: a MSG_SET request carries the layout and its answer nothing; every other message asks for it, and
// the data source finds a zeroed structure.
class TripletPacketImageImageLayout final
    : public TripletPacketOf<TripletPacketImageImageLayout, DAT_IMAGELAYOUT, TripletPacketStructure>
{
public:
    TripletPacketImageImageLayout()
        : TripletPacketOf(sizeof(TW_IMAGELAYOUT), Carried::OnlySet, Carried::UnlessSet)
    {}
};

inline const bool isTripletPacketImageImageLayoutRegistered =
    PacketRegistry::registerCreator(TripletPacketImageImageLayout::TypeId, &TripletPacketImageImageLayout::create);

} // namespace quillmere::packet
