/*
 * Binds TW_TWUNKIDENTITY to its triplet as a plain structure payload, with the size and the two
 * directions as the only settings.
 */
#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"
#include "packet/tripletpacketstructure.h"

namespace quillmere::packet {

// DAT_TWUNKIDENTITY: an identity with the source's path, both ways.
class TripletPacketControlTWunkIdentiy final
    : public TripletPacketOf<TripletPacketControlTWunkIdentiy, DAT_TWUNKIDENTITY, TripletPacketStructure>
{
public:
    TripletPacketControlTWunkIdentiy()
        : TripletPacketOf(sizeof(TW_TWUNKIDENTITY), Carried::Always, Carried::Always)
    {}
};

// The initializer makes the call, so the type gets registered only in a program where some source
// includes this header.
inline const bool isTripletPacketControlTWunkIdentiyRegistered = PacketRegistry::registerCreator(
    TripletPacketControlTWunkIdentiy::TypeId, &TripletPacketControlTWunkIdentiy::create);

} // namespace quillmere::packet
