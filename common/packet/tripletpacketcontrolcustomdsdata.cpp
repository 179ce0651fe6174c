/*
 * Transfers a TW_CUSTOMDSDATA structure and the memory block behind its hData. MSG_GET sends no
 * data with the request and MSG_SET none with the answer; other messages carry it both ways.
 * Sender and receiver decide this from the same MSG, so the conditions in the copy and restore
 * methods must stay in pairs. Handles are sent but skipped on arrival, where readData() makes a
 * new block.
 */
#include "packet/tripletpacketcontrolcustomdsdata.h"

#include "packet/globalblocks.h"
#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"

namespace quillmere::packet {

namespace {

void releaseData(void *structure)
{
    globalblocks::release(static_cast<TW_CUSTOMDSDATA *>(structure)->hData);
}

} // namespace

void TripletPacketControlCustomDSData::copyTripletPayloadRequest(PayloadWriter &out) const
{
    requireState("copyTripletPayloadRequest", {DataSource_Request}, CopyRequestStateText);
    if (getMSG() != MSG_GET)
        writeData(out);
}

void TripletPacketControlCustomDSData::restoreTripletPayloadRequest(PayloadReader &in)
{
    requireState("restoreTripletPayloadRequest", {Worker_Request}, RestoreRequestStateText);
    // The data is read before the structure is allocated, so a payload that is too short leaves no
    // half-filled structure. For MSG_GET the data source gets a zeroed one to fill.
    const TW_CUSTOMDSDATA data = getMSG() != MSG_GET ? readData(in) : TW_CUSTOMDSDATA{};
    allocateData(sizeof(TW_CUSTOMDSDATA), &releaseData);
    dataAs<TW_CUSTOMDSDATA>() = data;
}

void TripletPacketControlCustomDSData::copyTripletPayloadResponse(PayloadWriter &out) const
{
    requireState("copyTripletPayloadResponse", {Worker_Answer}, CopyResponseStateText);
    if (getMSG() != MSG_SET)
        writeData(out);
}

void TripletPacketControlCustomDSData::restoreTripletPayloadResponse(PayloadReader &in, TW_MEMREF target)
{
    requireState("restoreTripletPayloadResponse", {DataSource_Answer}, RestoreResponseStateText);
    // The answer to MSG_SET holds no data to read, and the application's structure stays as it
    // was.
    if (getMSG() == MSG_SET)
        return;
    auto &application = targetAs<TW_CUSTOMDSDATA>(target);
    application = readData(in);
}

void TripletPacketControlCustomDSData::writeData(PayloadWriter &out) const
{
    const auto &data = dataAs<TW_CUSTOMDSDATA>();
    const std::uint32_t count = globalblocks::usableBytes(data.hData, 0xFFFFFFFF);
    // The block's byte count is not sent: the receiver goes by InfoLength. The handle only keeps
    // its place in the layout.
    out.write(data.InfoLength).write(data.hData);
    globalblocks::write(out, data.hData, count);
}

// InfoLength bytes into a block of the receiver's own; a longer sender's block
// leaves its surplus unread at the end of the payload.
TW_CUSTOMDSDATA TripletPacketControlCustomDSData::readData(PayloadReader &in)
{
    TW_CUSTOMDSDATA data{};
    data.InfoLength = in.read<TW_UINT32>();
    // This handle is valid only in the sender's process.
    in.skip(sizeof(TW_HANDLE));
    data.hData = globalblocks::read(in, GPTR, data.InfoLength);
    return data;
}

} // namespace quillmere::packet
