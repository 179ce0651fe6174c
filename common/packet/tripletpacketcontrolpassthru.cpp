/*
 * Transfers a TW_PASSTHRU structure with its command and data buffers, in the same layout for
 * request and answer: six fields, then the command bytes, then the data bytes. The worker gets
 * buffers of its own, which go with its structure through releaseBuffers(). An answer is instead
 * copied into the buffers the application already supplied, within the sizes it gave.
 */
#include "packet/tripletpacketcontrolpassthru.h"

#include "packet/globalblocks.h"
#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"

#include <algorithm>

namespace quillmere::packet {

namespace {

// The worker's command and data buffers go with its structure.
void releaseBuffers(void *structure)
{
    auto &passThru = *static_cast<TW_PASSTHRU *>(structure);
    globalblocks::release(passThru.pCommand);
    globalblocks::release(passThru.pData);
}

} // namespace

void TripletPacketControlPassThru::copyTripletPayloadRequest(PayloadWriter &out) const
{
    requireState("copyTripletPayloadRequest", {DataSource_Request}, CopyRequestStateText);
    writePassThru(out);
}

void TripletPacketControlPassThru::restoreTripletPayloadRequest(PayloadReader &in)
{
    requireState("restoreTripletPayloadRequest", {Worker_Request}, RestoreRequestStateText);
    const TW_PASSTHRU fields = readFields(in);
    // Both lengths are checked together before anything is allocated. The sum is formed in size_t:
    // in 32 bits, 0xFFFFFFFF plus 2 would wrap to 1 and pass.
    in.require(std::size_t{fields.CommandBytes} + fields.DataBytes);
    // The structure is allocated first, so that a buffer already read has an owner that releases
    // it if the next read throws.
    allocateData(sizeof(TW_PASSTHRU), &releaseBuffers);
    auto &passThru = dataAs<TW_PASSTHRU>();
    passThru = fields;
    // The sender's pointer values are never freed here, whichever allocation fails.
    passThru.pCommand = passThru.pData = 0;
    passThru.pCommand = globalblocks::read(in, GPTR, fields.CommandBytes);
    passThru.pData = globalblocks::read(in, GPTR, fields.DataBytes);
}

void TripletPacketControlPassThru::copyTripletPayloadResponse(PayloadWriter &out) const
{
    requireState("copyTripletPayloadResponse", {Worker_Answer}, CopyResponseStateText);
    writePassThru(out);
}

void TripletPacketControlPassThru::restoreTripletPayloadResponse(PayloadReader &in, TW_MEMREF target)
{
    requireState("restoreTripletPayloadResponse", {DataSource_Answer}, RestoreResponseStateText);
    const TW_PASSTHRU fields = readFields(in);
    // Checked before the application's structure is touched, so an answer that is too short leaves
    // it unchanged.
    in.require(std::size_t{fields.CommandBytes} + fields.DataBytes);
    auto &application = targetAs<TW_PASSTHRU>(target);
    // The application's old CommandBytes is passed as the room in its buffer and only then
    // replaced by the result. The command must be read before the data, as it comes first in the
    // payload.
    application.CommandBytes =
        globalblocks::readInto(in, fields.CommandBytes, application.pCommand, application.CommandBytes);
    application.DataBytes = globalblocks::readInto(in, fields.DataBytes, application.pData, application.DataBytes);
    application.Direction = fields.Direction;
    // Limited to the DataBytes just stored, so the application is never told of more bytes than
    // that field covers. With 100 reported and DataBytes 60, it gets 60.
    application.DataBytesXfered = std::min(fields.DataBytesXfered, application.DataBytes);
}

void TripletPacketControlPassThru::writePassThru(PayloadWriter &out) const
{
    const auto &passThru = dataAs<TW_PASSTHRU>();
    // The lengths sent are the usable ones, not simply those in the structure, because the
    // receiver reads exactly as many bytes as they announce.
    const std::uint32_t commandBytes = globalblocks::usableBytes(passThru.pCommand, passThru.CommandBytes);
    const std::uint32_t dataBytes = globalblocks::usableBytes(passThru.pData, passThru.DataBytes);
    out.write(passThru.pCommand)
        .write(commandBytes)
        .write(passThru.Direction)
        .write(passThru.pData)
        .write(dataBytes)
        .write(passThru.DataBytesXfered);
    globalblocks::write(out, passThru.pCommand, commandBytes);
    globalblocks::write(out, passThru.pData, dataBytes);
}

TW_PASSTHRU TripletPacketControlPassThru::readFields(PayloadReader &in)
{
    TW_PASSTHRU fields{};
    // The pointer values are read only to keep to the field order of writePassThru(); they point
    // into the sender's memory and must not be followed.
    fields.pCommand = in.read<TW_MEMREF32>();
    fields.CommandBytes = in.read<TW_UINT32>();
    fields.Direction = in.read<TW_INT32>();
    fields.pData = in.read<TW_MEMREF32>();
    fields.DataBytes = in.read<TW_UINT32>();
    fields.DataBytesXfered = in.read<TW_UINT32>();
    return fields;
}

} // namespace quillmere::packet
