#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"
#include "packet/tripletpacketstructure.h"

namespace quillmere::packet {

// DAT_SETUPFILEXFER: file name and format both ways; the worker puts a file of its own in place of the name.
class TripletPacketImageSetupFileXfer final
    : public TripletPacketOf<TripletPacketImageSetupFileXfer, DAT_SETUPFILEXFER, TripletPacketStructure>
{
public:
    TripletPacketImageSetupFileXfer()
        : TripletPacketOf(sizeof(TW_SETUPFILEXFER), Carried::Always, Carried::Always)
    {}
};

inline const bool isTripletPacketImageSetupFileXferRegistered =
    PacketRegistry::registerCreator(TripletPacketImageSetupFileXfer::TypeId, &TripletPacketImageSetupFileXfer::create);

} // namespace quillmere::packet
