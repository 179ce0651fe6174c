#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"

namespace quillmere::packet {

// DAT_CAPABILITY: Cap (2), ConType (2), hContainer (4, the sender's value), and
// but in the requests that leave the container to the data source (MSG_GET,
// MSG_GETCURRENT, MSG_GETDEFAULT, MSG_RESET, MSG_RESETALL) the container's byte
// count (4) and bytes. Each receiver puts the bytes into a block of its own.
class TripletPacketControlCap final : public TripletPacketOf<TripletPacketControlCap, DAT_CAPABILITY>
{
public:
    void copyTripletPayloadRequest(PayloadWriter &out) const override;
    void restoreTripletPayloadRequest(PayloadReader &in) override;
    void copyTripletPayloadResponse(PayloadWriter &out) const override;
    void restoreTripletPayloadResponse(PayloadReader &in, TW_MEMREF target) override;

private:
    void writeCapability(PayloadWriter &out, bool withContainer) const;
};

inline const bool isTripletPacketControlCapRegistered =
    PacketRegistry::registerCreator(TripletPacketControlCap::TypeId, &TripletPacketControlCap::create);

} // namespace quillmere::packet
