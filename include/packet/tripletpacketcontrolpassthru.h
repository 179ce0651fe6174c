#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"

namespace quillmere::packet {

// DAT_PASSTHRU, the same both ways: the six fields of TW_PASSTHRU (the pointers
// as the sender's values), the command bytes and the data bytes. A count never
// claims more than the sender's buffer holds, and an answer fills no more of the
// application's buffers than it allocated.
class TripletPacketControlPassThru final : public TripletPacketOf<TripletPacketControlPassThru, DAT_PASSTHRU>
{
public:
    void copyTripletPayloadRequest(PayloadWriter &out) const override;
    void restoreTripletPayloadRequest(PayloadReader &in) override;
    void copyTripletPayloadResponse(PayloadWriter &out) const override;
    void restoreTripletPayloadResponse(PayloadReader &in, TW_MEMREF target) override;

private:
    void writePassThru(PayloadWriter &out) const;
    static TW_PASSTHRU readFields(PayloadReader &in);
};

inline const bool isTripletPacketControlPassThruRegistered =
    PacketRegistry::registerCreator(TripletPacketControlPassThru::TypeId, &TripletPacketControlPassThru::create);

} // namespace quillmere::packet
