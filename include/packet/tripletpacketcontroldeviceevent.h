/*
 * Ties the device-event triplet to a fixed-size structure that travels in the answer alone, and
 * registers the packet's creator during static initialization.
 */
#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"
#include "packet/tripletpacketstructure.h"

namespace quillmere::packet {

// DAT_DEVICEEVENT: the event that the source announced; the request carries nothing.
class TripletPacketControlDeviceEvent final
    : public TripletPacketOf<TripletPacketControlDeviceEvent, DAT_DEVICEEVENT, TripletPacketStructure>
{
public:
    // The first Carried value governs the request and the second the answer, so swapping them
    // would reverse the direction.
    TripletPacketControlDeviceEvent()
        : TripletPacketOf(sizeof(TW_DEVICEEVENT), Carried::Never, Carried::Always)
    {}
};

inline const bool isTripletPacketControlDeviceEventRegistered =
    PacketRegistry::registerCreator(TripletPacketControlDeviceEvent::TypeId, &TripletPacketControlDeviceEvent::create);

} // namespace quillmere::packet
