/*
 * Transfers a TW_EXTIMAGEINFO, whose number of TW_INFO records varies, and the blocks that some
 * records refer to. writeInfos() sends the fixed part and then, in record order, a length and the
 * bytes for each record with a block; readInfos() reverses this and puts its own handles in place
 * of the sender's. Both decide through carriesBlock(), so the two sides must agree on the item
 * sizes. The worker remembers how many records it allocated in m_workerInfos, and the answer never
 * goes beyond that number.
 */
#include "packet/tripletpacketimageextimageinfo.h"

#include "packet/globalblocks.h"
#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <cstring>
#include <vector>

ZQN_COMPONENT_LOGGER("ExtII")

namespace quillmere::packet {

namespace {

constexpr std::size_t InfosOffset = offsetof(TW_EXTIMAGEINFO, Info);

std::size_t fixedPartLength(std::uint64_t infos)
{
    // The declared structure already contains one record, so 0 and 1 records take the same length.
    // Three records take InfosOffset plus three times sizeof(TW_INFO).
    return infos <= 1 ? sizeof(TW_EXTIMAGEINFO) : static_cast<std::size_t>(InfosOffset + sizeof(TW_INFO) * infos);
}

TW_INFO *infosOf(void *structure)
{
    return reinterpret_cast<TW_INFO *>(static_cast<std::uint8_t *>(structure) + InfosOffset);
}

// Whether the item's values live in a block that Item names.
bool carriesBlock(const TW_INFO &info)
{
    // Up to four bytes fit in Item itself. One value of size 4 stays there, while two make 8 bytes
    // and need a block. An unknown type has size 0 and so never counts as a block.
    return std::uint64_t{TripletPacketImageExtImageInfo::getTwainItemSize(info.ItemType)} * info.NumItems > 4;
}

// An item of a type without a size cannot be sized unless the data source
// reported it as missing.
void sizeExtImageInfoItem(const TW_INFO &info)
{
    if (TripletPacketImageExtImageInfo::getTwainItemSize(info.ItemType) != 0 || info.ReturnCode != 0)
        return;
    LOG4CPLUS_FATAL(logger(), "Unsupporetd Type in TW_INFO.ItemType in function sizeExtImageInfoItem() encountered. "
                              "Type was : "
                                  << info.ItemType);
    ZQN_THROW(BasePacket::PacketException,
              L"Unsupporetd Type in TW_INFO.ItemType in function sizeExtImageInfoItem() encountered.");
}

void releaseBlocks(TW_INFO *infos, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
        if (carriesBlock(infos[i]))
            globalblocks::release(infos[i].Item);
}

// The structure's fixed part with `count` records, then their blocks.
void writeInfos(PayloadWriter &out, const void *structure, std::uint32_t count)
{
    std::vector<std::uint8_t> fixed(fixedPartLength(count));
    // The caller's structure must really hold `count` records, since that many are copied from it.
    std::memcpy(fixed.data(), structure, fixed.size());
    // The count may be lower than the one in the structure, and the receiver relies on the number
    // it reads first.
    std::memcpy(fixed.data(), &count, sizeof count);
    const TW_INFO *infos = infosOf(fixed.data());
    // Checked for the whole list before a byte is written to the payload.
    for (std::uint32_t i = 0; i < count; ++i)
        sizeExtImageInfoItem(infos[i]);
    out.writeBytes(fixed.data(), fixed.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!carriesBlock(infos[i]))
            continue;
        const std::uint32_t bytes = globalblocks::usableBytes(infos[i].Item, 0xFFFFFFFF);
        out.write(bytes);
        globalblocks::write(out, infos[i].Item, bytes);
    }
}

// The fixed part of at most `mostInfos` records, with the received blocks in
// new blocks of the receiver's own; nothing stays allocated when it fails.
std::vector<std::uint8_t> readInfos(PayloadReader &in, UINT flags, std::uint32_t mostInfos)
{
    const auto count = in.read<std::uint32_t>();
    // Refusing a larger count protects the target, which has room for only mostInfos records.
    if (count > mostInfos)
        ZQN_THROW(BasePacket::PacketException, L"an answer of " + std::to_wstring(count)
                                                   + L" image information records does not fit the application's "
                                                   + std::to_wstring(mostInfos) + L"!");
    // Required before the vector is created, so a huge count in a short payload cannot cause a
    // huge allocation.
    in.require(fixedPartLength(count) - sizeof count);
    std::vector<std::uint8_t> fixed(fixedPartLength(count));
    std::memcpy(fixed.data(), &count, sizeof count);
    in.readBytes(fixed.data() + sizeof count, fixed.size() - sizeof count);
    TW_INFO *infos = infosOf(fixed.data());
    // Handles are cleared in a pass of their own, before the first block is read. If a later read
    // fails, releaseBlocks() goes over the full list and must find only new handles or zeros,
    // never a sender's value.
    for (std::uint32_t i = 0; i < count; ++i) {
        sizeExtImageInfoItem(infos[i]);
        // The sender's handles mean nothing here.
        if (carriesBlock(infos[i]))
            infos[i].Item = 0;
    }
    try {
        for (std::uint32_t i = 0; i < count; ++i)
            if (carriesBlock(infos[i]))
                infos[i].Item = globalblocks::read(in, flags, in.read<std::uint32_t>());
    } catch (...) {
        releaseBlocks(infos, count);
        throw;
    }
    return fixed;
}

std::uint32_t infoCount(const void *structure)
{
    std::uint32_t count = 0;
    std::memcpy(&count, structure, sizeof count);
    return count;
}

} // namespace

std::uint32_t TripletPacketImageExtImageInfo::getTwainItemSize(TW_UINT16 itemType)
{
    static constexpr std::uint32_t sizes[] = {1, 2, 4, 1, 2, 4, 2, 4, 16, 34, 66, 130, 256, 1026, 1024};
    // Types beyond the table's 15 entries, from 15 upwards, give 0, which the callers take as "no
    // known size".
    return itemType < std::size(sizes) ? sizes[itemType] : 0;
}

void TripletPacketImageExtImageInfo::copyTripletPayloadRequest(PayloadWriter &out) const
{
    requireState("copyTripletPayloadRequest", {DataSource_Request}, CopyRequestStateText);
    const void *structure = &dataAs<std::uint8_t>();
    writeInfos(out, structure, infoCount(structure));
}

void TripletPacketImageExtImageInfo::restoreTripletPayloadRequest(PayloadReader &in)
{
    requireState("restoreTripletPayloadRequest", {Worker_Request}, RestoreRequestStateText);
    // The worker sets no limit on the records, as the structure is allocated to fit; the payload's
    // length is the bound.
    std::vector<std::uint8_t> fixed = readInfos(in, GHND, 0xFFFFFFFF);
    const std::uint32_t count = infoCount(fixed.data());
    // The count is captured here because the data source can change the one in the structure, and
    // releasing must not run past the allocated records.
    allocateData(fixed.size(), [count](void *structure) { releaseBlocks(infosOf(structure), count); });
    std::memcpy(&dataAs<std::uint8_t>(), fixed.data(), fixed.size());
    m_workerInfos = count;
}

void TripletPacketImageExtImageInfo::copyTripletPayloadResponse(PayloadWriter &out) const
{
    requireState("copyTripletPayloadResponse", {Worker_Answer}, CopyResponseStateText);
    const void *structure = &dataAs<std::uint8_t>();
    // If the data source reports 5 records in a structure made for 3, only 3 are sent.
    writeInfos(out, structure, std::min(infoCount(structure), m_workerInfos));
}

void TripletPacketImageExtImageInfo::restoreTripletPayloadResponse(PayloadReader &in, TW_MEMREF target)
{
    requireState("restoreTripletPayloadResponse", {DataSource_Answer}, RestoreResponseStateText);
    void *application = &targetAs<std::uint8_t>(target);
    // The application's own record count is the limit and has to be read before the structure is
    // overwritten. An answer with fewer records replaces the count and leaves the later records as
    // they were.
    const std::vector<std::uint8_t> fixed = readInfos(in, GPTR, infoCount(application));
    std::memcpy(application, fixed.data(), fixed.size());
}

} // namespace quillmere::packet
