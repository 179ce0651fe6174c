/*
 * Lets the two buffer-size messages travel as one whole 12-byte TW_SETUPMEMXFER in request and
 * answer alike, and enters the creator in the registry under the DAT during static initialisation,
 * before any lookup from main.
 */
#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"
#include "packet/tripletpacketstructure.h"

namespace quillmere::packet {

// DAT_SETUPMEMXFER: the buffer sizes both ways.
class TripletPacketImageSetupMemXfer final
    : public TripletPacketOf<TripletPacketImageSetupMemXfer, DAT_SETUPMEMXFER, TripletPacketStructure>
{
public:
    TripletPacketImageSetupMemXfer()
        : TripletPacketOf(sizeof(TW_SETUPMEMXFER), Carried::Always, Carried::Always)
    {}
};

inline const bool isTripletPacketImageSetupMemXferRegistered =
    PacketRegistry::registerCreator(TripletPacketImageSetupMemXfer::TypeId, &TripletPacketImageSetupMemXfer::create);

} // namespace quillmere::packet
