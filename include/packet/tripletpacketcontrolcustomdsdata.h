#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"

namespace quillmere::packet {

// DAT_CUSTOMDSDATA: InfoLength (4), hData (4, the sender's value) and the whole
// block of hData, of which the receiver keeps InfoLength bytes. A MSG_GET
// request and a MSG_SET answer carry nothing.
class TripletPacketControlCustomDSData final
    : public TripletPacketOf<TripletPacketControlCustomDSData, DAT_CUSTOMDSDATA>
{
public:
    void copyTripletPayloadRequest(PayloadWriter &out) const override;
    void restoreTripletPayloadRequest(PayloadReader &in) override;
    void copyTripletPayloadResponse(PayloadWriter &out) const override;
    void restoreTripletPayloadResponse(PayloadReader &in, TW_MEMREF target) override;

private:
    void writeData(PayloadWriter &out) const;
    static TW_CUSTOMDSDATA readData(PayloadReader &in);
};

inline const bool isTripletPacketControlCustomDSDataRegistered = PacketRegistry::registerCreator(
    TripletPacketControlCustomDSData::TypeId, &TripletPacketControlCustomDSData::create);

} // namespace quillmere::packet
