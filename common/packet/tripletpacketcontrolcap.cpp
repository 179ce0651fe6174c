#include "packet/tripletpacketcontrolcap.h"

#include "packet/globalblocks.h"
#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"

namespace quillmere::packet {

namespace {

// The messages with which an application asks the data source for a container.
bool asksForContainer(TW_UINT16 MSG)
{
    return MSG == MSG_GET || MSG == MSG_GETCURRENT || MSG == MSG_GETDEFAULT || MSG == MSG_RESET || MSG == MSG_RESETALL;
}

std::uint32_t containerBytes(const TW_CAPABILITY &capability)
{
    if (capability.ConType == TWON_DONTCARE16)
        return 0;
    return globalblocks::usableBytes(capability.hContainer, 0xFFFFFFFF);
}

// What the data source handed back, or the block the worker made for a request.
void releaseContainer(void *structure)
{
    globalblocks::release(static_cast<TW_CAPABILITY *>(structure)->hContainer);
}

} // namespace

void TripletPacketControlCap::copyTripletPayloadRequest(PayloadWriter &out) const
{
    requireState("copyTripletPayloadRequest", {DataSource_Request, Worker_Answer}, CopyRequestStateText);
    writeCapability(out, !asksForContainer(getMSG()));
}

void TripletPacketControlCap::restoreTripletPayloadRequest(PayloadReader &in)
{
    requireState("restoreTripletPayloadRequest", {Worker_Request}, RestoreRequestStateText);
    const auto cap = in.read<TW_UINT16>();
    auto conType = in.read<TW_UINT16>();
    in.skip(sizeof(TW_HANDLE)); // the sender's handle means nothing here
    HGLOBAL container = 0;
    if (asksForContainer(getMSG()))
        conType = TWON_DONTCARE16;
    else
        container = globalblocks::read(in, GHND, in.read<std::uint32_t>());
    allocateData(sizeof(TW_CAPABILITY), &releaseContainer);
    auto &capability = dataAs<TW_CAPABILITY>();
    capability.Cap = cap;
    capability.ConType = conType;
    capability.hContainer = container;
}

void TripletPacketControlCap::copyTripletPayloadResponse(PayloadWriter &out) const
{
    requireState("copyTripletPayloadResponse", {Worker_Answer, DataSource_Request}, CopyResponseStateText);
    writeCapability(out, true);
}

void TripletPacketControlCap::restoreTripletPayloadResponse(PayloadReader &in, TW_MEMREF target)
{
    requireState("restoreTripletPayloadResponse", {DataSource_Answer}, RestoreResponseStateText);
    const auto cap = in.read<TW_UINT16>();
    const auto conType = in.read<TW_UINT16>();
    in.skip(sizeof(TW_HANDLE)); // the worker's handle, meaningless here
    const auto count = in.read<std::uint32_t>();
    auto &capability = targetAs<TW_CAPABILITY>(target);
    // The container of a MSG_SET is the application's own, which it frees after
    // the call: replacing it would leave it with a block it does not know.
    const bool keepContainer = getMSG() == MSG_SET && capability.hContainer != 0;
    in.require(count);
    if (!keepContainer)
        // No container answered is a null handle, never the worker's value.
        capability.hContainer = globalblocks::read(in, GHND, count);
    capability.Cap = cap;
    capability.ConType = conType;
}

void TripletPacketControlCap::writeCapability(PayloadWriter &out, bool withContainer) const
{
    const auto &capability = dataAs<TW_CAPABILITY>();
    out.write(capability.Cap).write(capability.ConType).write(capability.hContainer);
    if (!withContainer)
        return;
    const std::uint32_t count = containerBytes(capability);
    out.write(count);
    globalblocks::write(out, capability.hContainer, count);
}

} // namespace quillmere::packet
