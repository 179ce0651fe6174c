#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"
#include "packet/tripletpacketstructure.h"

namespace quillmere::packet {

// DAT_STATUS: the condition code of the last call; the request carries nothing.
class TripletPacketControlStatus final
    : public TripletPacketOf<TripletPacketControlStatus, DAT_STATUS, TripletPacketStructure>
{
public:
    TripletPacketControlStatus()
        : TripletPacketOf(sizeof(TW_STATUS), Carried::Never, Carried::Always)
    {}
};

inline const bool isTripletPacketControlStatusRegistered =
    PacketRegistry::registerCreator(TripletPacketControlStatus::TypeId, &TripletPacketControlStatus::create);

} // namespace quillmere::packet
