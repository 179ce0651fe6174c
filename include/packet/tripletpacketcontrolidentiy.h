#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"
#include "packet/tripletpacketstructure.h"

namespace quillmere::packet {

// DAT_IDENTITY: a data source's identity, sent with every message but MSG_GET.
class TripletPacketControlIdentiy final
    : public TripletPacketOf<TripletPacketControlIdentiy, DAT_IDENTITY, TripletPacketStructure>
{
public:
    TripletPacketControlIdentiy()
        : TripletPacketOf(sizeof(TW_IDENTITY), Carried::UnlessGet, Carried::Always)
    {}
};

inline const bool isTripletPacketControlIdentiyRegistered =
    PacketRegistry::registerCreator(TripletPacketControlIdentiy::TypeId, &TripletPacketControlIdentiy::create);

} // namespace quillmere::packet
