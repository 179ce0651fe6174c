/*
 * Sends TW_PALETTE8 as one fixed-size block in each direction and registers its packet type.
 */
#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"
#include "packet/tripletpacketstructure.h"

namespace quillmere::packet {

// DAT_PALETTE8: the whole palette both ways, for every message.
class TripletPacketImagePalette8 final
    : public TripletPacketOf<TripletPacketImagePalette8, DAT_PALETTE8, TripletPacketStructure>
{
public:
    // The size comes from the type, not from the colors in use: a 16-color palette still takes all
    // 256 entries.
    TripletPacketImagePalette8()
        : TripletPacketOf(sizeof(TW_PALETTE8), Carried::Always, Carried::Always)
    {}
};

inline const bool isTripletPacketImagePalette8Registered =
    PacketRegistry::registerCreator(TripletPacketImagePalette8::TypeId, &TripletPacketImagePalette8::create);

} // namespace quillmere::packet
