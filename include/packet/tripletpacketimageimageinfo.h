#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"
#include "packet/tripletpacketstructure.h"

namespace quillmere::packet {

// DAT_IMAGEINFO: the request carries nothing, the data source fills a zeroed structure.
class TripletPacketImageImageInfo final
    : public TripletPacketOf<TripletPacketImageImageInfo, DAT_IMAGEINFO, TripletPacketStructure>
{
public:
    TripletPacketImageImageInfo()
        : TripletPacketOf(sizeof(TW_IMAGEINFO), Carried::Never, Carried::Always)
    {}
};

inline const bool isTripletPacketImageImageInfoRegistered =
    PacketRegistry::registerCreator(TripletPacketImageImageInfo::TypeId, &TripletPacketImageImageInfo::create);

} // namespace quillmere::packet
