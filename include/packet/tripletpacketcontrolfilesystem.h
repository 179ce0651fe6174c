#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"
#include "packet/tripletpacketstructure.h"

namespace quillmere::packet {

// DAT_FILESYSTEM: the source's file-system operations, both ways; Context travels as the
// sender's value.
class TripletPacketControlFileSystem final
    : public TripletPacketOf<TripletPacketControlFileSystem, DAT_FILESYSTEM, TripletPacketStructure>
{
public:
    TripletPacketControlFileSystem()
        : TripletPacketOf(sizeof(TW_FILESYSTEM), Carried::Always, Carried::Always)
    {}
};

inline const bool isTripletPacketControlFileSystemRegistered =
    PacketRegistry::registerCreator(TripletPacketControlFileSystem::TypeId, &TripletPacketControlFileSystem::create);

} // namespace quillmere::packet
