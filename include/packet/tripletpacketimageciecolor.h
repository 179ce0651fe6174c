#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"

namespace quillmere::packet {

// DAT_CIECOLOR: the request carries nothing; the answer carries the 326-byte
// structure, a count n (4) and n bytes of it from Samples on. n comes from the
// fraction halves of the six SampleCount fields, but never reaches past the
// structure that holds the samples: the worker's has room for one value only,
// and so has an application's unless it says otherwise.
class TripletPacketImageCieColor final : public TripletPacketOf<TripletPacketImageCieColor, DAT_CIECOLOR>
{
public:
    void copyTripletPayloadRequest(PayloadWriter &out) const override;
    void restoreTripletPayloadRequest(PayloadReader &in) override;
    void copyTripletPayloadResponse(PayloadWriter &out) const override;
    void restoreTripletPayloadResponse(PayloadReader &in, TW_MEMREF target) override;
};

inline const bool isTripletPacketImageCieColorRegistered =
    PacketRegistry::registerCreator(TripletPacketImageCieColor::TypeId, &TripletPacketImageCieColor::create);

} // namespace quillmere::packet
