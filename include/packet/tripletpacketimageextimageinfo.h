#pragma once

#include "packet/packetregistry.h"
#include "packet/tripletpacketof.h"

#include <cstdint>

namespace quillmere::packet {

// DAT_EXTIMAGEINFO, the same both ways: the fixed part (NumInfos and its
// TW_INFO records, at least 16 bytes) as the sender holds it, then for each
// record whose values do not fit in Item (element size x NumItems above 4) a
// count (4) and the bytes of the block that Item names. Each receiver puts the
// bytes into blocks of its own; the data-source side takes no more records
// than the application's structure holds.
class TripletPacketImageExtImageInfo final : public TripletPacketOf<TripletPacketImageExtImageInfo, DAT_EXTIMAGEINFO>
{
public:
    // The bytes of one value of a TWAIN item type; 0 for a type without a size.
    static std::uint32_t getTwainItemSize(TW_UINT16 itemType);

    void copyTripletPayloadRequest(PayloadWriter &out) const override;
    void restoreTripletPayloadRequest(PayloadReader &in) override;
    void copyTripletPayloadResponse(PayloadWriter &out) const override;
    void restoreTripletPayloadResponse(PayloadReader &in, TW_MEMREF target) override;

private:
    // The records of the worker's structure, fixed when it is made: a data
    // source that raises NumInfos gets no more of them read or freed.
    std::uint32_t m_workerInfos = 0;
};

inline const bool isTripletPacketImageExtImageInfoRegistered =
    PacketRegistry::registerCreator(TripletPacketImageExtImageInfo::TypeId, &TripletPacketImageExtImageInfo::create);

} // namespace quillmere::packet
