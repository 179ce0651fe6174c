#pragma once

#include "packet/tripletpacket.h"

#include <cstddef>

namespace quillmere::packet {

// A triplet whose data is one structure of fixed size, copied whole, in a
// request and in an answer as its message asks. Handle fields inside it travel
// as the sender's values.
class TripletPacketStructure : public TripletPacket
{
public:
    // When a request or an answer carries the structure.
    enum class Carried {
        Always,
        Never,
        UnlessGet, // every message but MSG_GET
        OnlySet, // MSG_SET alone
        UnlessSet, // every message but MSG_SET
    };

    void copyTripletPayloadRequest(PayloadWriter &out) const override;
    void restoreTripletPayloadRequest(PayloadReader &in) override;
    void copyTripletPayloadResponse(PayloadWriter &out) const override;
    void restoreTripletPayloadResponse(PayloadReader &in, TW_MEMREF target) override;

protected:
    TripletPacketStructure(std::size_t size, Carried request, Carried answer);

private:
    bool carries(Carried rule) const;

    std::size_t m_size;
    Carried m_request;
    Carried m_answer;
};

} // namespace quillmere::packet
