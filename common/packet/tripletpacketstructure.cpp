/*
 * Sends a fixed-size structure as raw bytes in the request, the answer, both or neither, as the
 * two rules given at construction decide from the packet's message. The payload records neither
 * size nor rule, so both ends must construct the packet with the same values. Restoring the
 * request on the worker allocates the structure from which the answer is later copied.
 */
#include "packet/tripletpacketstructure.h"

#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"

namespace quillmere::packet {

TripletPacketStructure::TripletPacketStructure(std::size_t size, Carried request, Carried answer)
    : m_size(size)
    , m_request(request)
    , m_answer(answer)
{}

void TripletPacketStructure::copyTripletPayloadRequest(PayloadWriter &out) const
{
    requireState("copyTripletPayloadRequest", {DataSource_Request}, CopyRequestStateText);
    if (carries(m_request))
        out.writeBytes(&dataAs<std::uint8_t>(), m_size);
}

void TripletPacketStructure::restoreTripletPayloadRequest(PayloadReader &in)
{
    requireState("restoreTripletPayloadRequest", {Worker_Request}, RestoreRequestStateText);
    const bool carried = carries(m_request);
    // Checked before the allocation, so that a short payload fails before a structure is made.
    if (carried)
        in.require(m_size);
    // Without request data the data source gets a zero-filled structure to fill.
    allocateData(m_size);
    if (carried)
        in.readBytes(&dataAs<std::uint8_t>(), m_size);
}

void TripletPacketStructure::copyTripletPayloadResponse(PayloadWriter &out) const
{
    requireState("copyTripletPayloadResponse", {Worker_Answer}, CopyResponseStateText);
    if (carries(m_answer))
        out.writeBytes(&dataAs<std::uint8_t>(), m_size);
}

void TripletPacketStructure::restoreTripletPayloadResponse(PayloadReader &in, TW_MEMREF target)
{
    requireState("restoreTripletPayloadResponse", {DataSource_Answer}, RestoreResponseStateText);
    if (carries(m_answer))
        in.readBytes(&targetAs<std::uint8_t>(target), m_size);
}

// With UnlessGet for the request and UnlessSet for the answer, MSG_GET brings the structure back
// only and MSG_SET sends it only.
bool TripletPacketStructure::carries(Carried rule) const
{
    switch (rule) {
    case Carried::Always:
        return true;
    case Carried::Never:
        return false;
    case Carried::UnlessGet:
        return getMSG() != MSG_GET;
    case Carried::OnlySet:
        return getMSG() == MSG_SET;
    case Carried::UnlessSet:
        return getMSG() != MSG_SET;
    }
    return false;
}

} // namespace quillmere::packet
