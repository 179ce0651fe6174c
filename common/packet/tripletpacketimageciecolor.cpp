/*
 * Fetches a TW_CIECOLOR from the data source. The request carries no data, so the worker starts
 * with a zeroed structure. The answer holds the whole structure, a byte count and then the sample
 * bytes once more. Both sides limit the samples to SampleRoom, the space the declared structure
 * has for them.
 */
#include "packet/tripletpacketimageciecolor.h"

#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace quillmere::packet {

namespace {

constexpr std::size_t SamplesOffset = offsetof(TW_CIECOLOR, Samples);
// The bytes from Samples to the end of the structure as TWAIN declares it.
constexpr std::uint32_t SampleRoom = sizeof(TW_CIECOLOR) - SamplesOffset;

// The sample bytes that the data source announces: four for each unit of the
// fraction halves of the six SampleCount fields.
std::uint32_t announcedSampleBytes(const TW_CIECOLOR &colour)
{
    std::uint32_t count = 0;
    // Fractions of 1, 0 and 2 in one stage and zeros in the other add up to 3 and give 12 bytes.
    // Six 16-bit values times four fit easily in 32 bits.
    for (const TW_TRANSFORMSTAGE *stage : {&colour.StageABC, &colour.StageLMN})
        for (const TW_DECODEFUNCTION &decode : stage->Decode)
            count += decode.SampleCount.Frac;
    return 4 * count;
}

} // namespace

void TripletPacketImageCieColor::copyTripletPayloadRequest(PayloadWriter &) const
{
    requireState("copyTripletPayloadRequest", {DataSource_Request}, CopyRequestStateText);
}

void TripletPacketImageCieColor::restoreTripletPayloadRequest(PayloadReader &)
{
    requireState("restoreTripletPayloadRequest", {Worker_Request}, RestoreRequestStateText);
    // No release callback is needed, as the samples lie inside the structure and not in blocks of
    // their own.
    allocateData(sizeof(TW_CIECOLOR));
}

void TripletPacketImageCieColor::copyTripletPayloadResponse(PayloadWriter &out) const
{
    requireState("copyTripletPayloadResponse", {Worker_Answer}, CopyResponseStateText);
    const auto &colour = dataAs<TW_CIECOLOR>();
    // The count comes from fields the data source filled in, so it is cut to what the worker's
    // structure really holds; otherwise the copy would run past its end.
    const std::uint32_t count = std::min(announcedSampleBytes(colour), SampleRoom);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(&colour);
    out.writeBytes(bytes, sizeof colour).write(count).writeBytes(bytes + SamplesOffset, count);
}

void TripletPacketImageCieColor::restoreTripletPayloadResponse(PayloadReader &in, TW_MEMREF target)
{
    requireState("restoreTripletPayloadResponse", {DataSource_Answer}, RestoreResponseStateText);
    TW_CIECOLOR colour{};
    in.readBytes(&colour, sizeof colour);
    const auto count = in.read<std::uint32_t>();
    // Everything is known to be present before the application's structure is written, so a short
    // payload changes nothing there.
    in.require(count);
    auto *application = &targetAs<std::uint8_t>(target);
    std::memcpy(application, &colour, sizeof colour);
    const std::uint32_t kept = std::min(count, SampleRoom);
    // Written after the structure, so these bytes replace the samples just copied with it. Surplus
    // bytes are skipped, which leaves the reader at the end of the field.
    in.readBytes(application + SamplesOffset, kept);
    in.skip(count - kept);
}

} // namespace quillmere::packet
