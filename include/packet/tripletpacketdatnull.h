#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"

namespace quillmere::packet {

// DAT_NULL: a data source's notification to its application (MSG_XFERREADY,
// MSG_CLOSEDSREQ, MSG_CLOSEDSOK, MSG_DEVICEEVENT), which the worker sends as a
// request of its own. No data either way, in any state.
class TripletPacketDatNull final : public TripletPacketOf<TripletPacketDatNull, DAT_NULL>
{
public:
    void copyTripletPayloadRequest(PayloadWriter &) const override {}
    void restoreTripletPayloadRequest(PayloadReader &) override {}
    void copyTripletPayloadResponse(PayloadWriter &) const override {}
    void restoreTripletPayloadResponse(PayloadReader &, TW_MEMREF) override {}
};

inline const bool isTripletPacketDatNullRegistered =
    PacketRegistry::registerCreator(TripletPacketDatNull::TypeId, &TripletPacketDatNull::create);

} // namespace quillmere::packet
