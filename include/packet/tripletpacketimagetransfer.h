#pragma once

#include "packet/ipacketcompression.h"
#include "packet/tripletpacket.h"

namespace quillmere::packet {

// What the three image transfers share: the compression type (2) in front of
// DG, and a page compressed only when the data source handed one over.
class TripletPacketImageTransfer : public TripletPacket, public IPacketCompression
{
public:
    // The most image bytes that a receiver puts together or decodes into.
    static constexpr std::uint32_t MaxImageLength = 1u << 30;

protected:
    void writePrefix(PayloadWriter &out) override;
    void readPrefix(PayloadReader &in) override;
    std::size_t prefixLength() const override { return 2; }
    void prepareAnswer(TW_UINT16 returnCode) override;
    // Whether an answer with this return code carries a page.
    virtual bool yieldsImage(TW_UINT16 returnCode) const { return returnCode == TWRC_XFERDONE; }
    // Data-source side: whether the received answer brings the application a
    // page; any other answer leaves its data untouched.
    bool receivedImage() const { return yieldsImage(getReturnCode()); }
};

} // namespace quillmere::packet
