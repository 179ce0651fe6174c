#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"
#include "packet/tripletpacketstructure.h"

namespace quillmere::packet {

// DAT_USERINTERFACE: enabling and disabling the source, both ways; hParent travels as the
// sender's window.
class TripletPacketControlUserInterface final
    : public TripletPacketOf<TripletPacketControlUserInterface, DAT_USERINTERFACE, TripletPacketStructure>
{
public:
    TripletPacketControlUserInterface()
        : TripletPacketOf(sizeof(TW_USERINTERFACE), Carried::Always, Carried::Always)
    {}
};

inline const bool isTripletPacketControlUserInterfaceRegistered = PacketRegistry::registerCreator(
    TripletPacketControlUserInterface::TypeId, &TripletPacketControlUserInterface::create);

} // namespace quillmere::packet
