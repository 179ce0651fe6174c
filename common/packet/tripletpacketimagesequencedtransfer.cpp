/*
 * Splits an image too long for one packet into numbered parts and joins them again on the other
 * side. The sender prepares the first part, which compresses and measures the image once, and then
 * calls nextPart for each following packet. The receiver restores the first packet, which finishes
 * a single-part image or starts a buffer, and hands the later packets to restoreSequencePart on
 * that first packet. Parts must arrive in order, and a multi-part image reaches the target only
 * after the last one.
 */
#include "packet/tripletpacketimagesequencedtransfer.h"

#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"

#include <cstring>
#include <string>

namespace quillmere::packet {

namespace {

[[noreturn]] void refusePart(const std::wstring &why)
{
    ZQN_THROW(BasePacket::PacketException, L"image part refused: " + why + L"!");
}

} // namespace

std::unique_ptr<TripletPacketImageSequencedTransfer> TripletPacketImageSequencedTransfer::nextPart()
{
    if (getState() != Worker_Answer || !hasFurtherParts())
        ZQN_THROW(WrongPacketState, L"nextPart was called, but no further part of an answer was due!");
    std::unique_ptr<TripletPacketImageSequencedTransfer> next(
        static_cast<TripletPacketImageSequencedTransfer *>(clone().release()));
    handDataTo(*next);
    // Copied before advancePart, since this assignment would otherwise put the old part index
    // back.
    static_cast<IPacketSequence &>(*next) = *this;
    static_cast<IPacketCompression &>(*next) = *this;
    next->advancePart();
    handPartStateTo(*next);
    return next;
}

void TripletPacketImageSequencedTransfer::copyTripletPayloadRequest(PayloadWriter &) const
{
    requireState("copyTripletPayloadRequest", {DataSource_Request}, CopyRequestStateText);
}

void TripletPacketImageSequencedTransfer::copyTripletPayloadResponse(PayloadWriter &out) const
{
    requireState("copyTripletPayloadResponse", {Worker_Answer}, CopyResponseStateText);
    writePartPrefix(out);
    // Offset and size count within the bytes that travel, because prepareAnswer split the
    // compressed buffer if there was one and the plain image otherwise.
    if (m_compressed)
        out.writeBytes(m_compressedBuffer->data() + partOffset(), partBytes());
    else if (partBytes() > 0)
        // An answer without an image has nothing to read, nor a file of a
        // transfer that was never set up to read it from.
        writeUncompressedPart(out, partOffset(), partBytes());
}

void TripletPacketImageSequencedTransfer::restoreTripletPayloadResponse(PayloadReader &in, TW_MEMREF target)
{
    requireState("restoreTripletPayloadResponse", {DataSource_Answer}, RestoreResponseStateText);
    readPartPrefix(in);
    // Whatever follows the part prefix is image data. m_partData is a bare pointer to it, so
    // restoreSequencePart appends it while the later packet still exists.
    m_partLength = in.remaining();
    m_partData = in.view(m_partLength);
    // A later part is only recorded here; the first packet checks and appends it. Its target is
    // null and must not be touched.
    if (m_laterPart)
        return;
    if (m_partIndex != 1)
        refusePart(L"the first packet of an answer carries part " + std::to_wstring(m_partIndex));
    if (m_partCount == 1) {
        // A single part announces no size, or, as workers once did, the
        // bytes that it carries.
        if (m_partSize != 0 && m_partSize != m_partLength)
            refusePart(L"a single part announces " + std::to_wstring(m_partSize) + L" bytes but carries "
                       + std::to_wstring(m_partLength));
        finishImage(m_partData, m_partLength, target);
    } else {
        beginSequence(target);
    }
}

void TripletPacketImageSequencedTransfer::writePrefix(PayloadWriter &out)
{
    if (getState() == DataSource_Request)
        calculateSequenceInfos(true, 0);
    // The sequence fields stand before the compression type, the order in which readPrefix takes
    // them.
    fillSequenceInfos(out);
    TripletPacketImageTransfer::writePrefix(out);
}

void TripletPacketImageSequencedTransfer::readPrefix(PayloadReader &in)
{
    parseSequenceInfos(in);
    // A request is one part whatever it says.
    if (getState() == Worker_Request)
        calculateSequenceInfos(true, 0);
    TripletPacketImageTransfer::readPrefix(in);
}

void TripletPacketImageSequencedTransfer::prepareAnswer(TW_UINT16 returnCode)
{
    // The page is compressed and split once, for the first part; the later
    // parts announce what the first did, whatever type the worker sets again.
    if (m_computed && m_partIndex > 1) {
        if (!m_compressed)
            m_compressionType = NoCompression;
        return;
    }
    m_computed = false;
    TripletPacketImageTransfer::prepareAnswer(returnCode);
    // Measured after compression, since the parts divide what really travels. A return code
    // without an image counts as 0 and never asks for the plain size, which would throw for a file
    // transfer without names.
    const std::uint64_t imageSize = !yieldsImage(returnCode) ? 0
                                    : m_compressed           ? m_compressedBuffer->size()
                                                             : uncompressedImageSize();
    calculateSequenceInfos(false, imageSize);
}

void TripletPacketImageSequencedTransfer::beginSequence(TW_MEMREF)
{
    if (m_totalSize <= PartLength || m_totalSize > MaxImageLength)
        refusePart(L"a total of " + std::to_wstring(m_totalSize) + L" bytes is no multi-part image");
    // The count is the number of whole MiB plus one: 2621440 bytes shift to 2 and need 3 parts. An
    // exact multiple gets an extra part too, so 2097152 bytes also need 3.
    if (m_partCount != (m_totalSize >> 20) + 1)
        refusePart(std::to_wstring(m_partCount) + L" parts cannot hold " + std::to_wstring(m_totalSize) + L" bytes");
    if (m_partSize != PartLength || m_partLength != PartLength)
        refusePart(L"the first part carries " + std::to_wstring(m_partLength) + L" bytes");
    // Allocated only after the announced sizes have passed the checks, as the total comes from the
    // packet.
    m_assembled = globalblocks::OwnedBlock(m_totalSize);
    m_assembledLength = 0;
    append(m_partData, m_partLength);
    // Part 1 is in. A value of 2 or more also marks a started sequence for restoreSequencePart.
    m_nextPart = 2;
}

void TripletPacketImageSequencedTransfer::restoreSequencePart(BasePacket &part, TW_MEMREF target)
{
    auto *next = dynamic_cast<TripletPacketImageSequencedTransfer *>(&part);
    if (next == nullptr || next->type() != type() || part.getPacketNumber() != getPacketNumber()
        || part.getTunnelConnectionID() != getTunnelConnectionID()
        || part.getRemoteConnectionID() != getRemoteConnectionID())
        refusePart(L"the packet belongs to another transfer");
    if (m_nextPart < 2 || isSequenceComplete())
        refusePart(L"no transfer waits for a further part");
    // Set before restoreAnswer, or the packet would take itself for the first of an answer and
    // refuse its own part index.
    next->m_laterPart = true;
    next->restoreAnswer(nullptr);
    // Comes before append, which has no bounds check of its own. A refused part leaves the
    // assembled bytes and m_nextPart unchanged.
    checkPartOf(*next);
    append(next->m_partData, next->m_partLength);
    ++m_nextPart;
    if (isSequenceComplete())
        endSequence(target);
}

void TripletPacketImageSequencedTransfer::checkPartOf(const TripletPacketImageSequencedTransfer &part) const
{
    // endSequence goes by the first packet's compression type, so no part may differ in it.
    if (part.m_partCount != m_partCount || part.m_totalSize != m_totalSize
        || part.m_compressionType != m_compressionType)
        refusePart(L"the part belongs to another transfer");
    // Strict equality refuses repeated and skipped parts alike.
    if (part.m_partIndex != m_nextPart)
        refusePart(L"part " + std::to_wstring(part.m_partIndex) + L" of " + std::to_wstring(m_partCount)
                   + L" came where part " + std::to_wstring(m_nextPart) + L" was due");
    if (part.m_partSize != part.m_partLength)
        refusePart(L"the part announces " + std::to_wstring(part.m_partSize) + L" bytes but carries "
                   + std::to_wstring(part.m_partLength));
    const bool last = part.m_partIndex == m_partCount;
    // The sum is made in 64 bits so that it cannot wrap. Parts before the last must be full, and
    // the last must end exactly on the total: with 2097152 of 2621440 bytes assembled, it must
    // carry 524288.
    if (std::uint64_t{m_assembledLength} + part.m_partLength > m_totalSize
        || (!last && part.m_partLength != PartLength)
        || (last && m_assembledLength + part.m_partLength != m_totalSize))
        refusePart(L"the part's " + std::to_wstring(part.m_partLength) + L" bytes do not end within "
                   + std::to_wstring(m_totalSize));
}

void TripletPacketImageSequencedTransfer::append(const std::uint8_t *bytes, std::size_t length)
{
    std::memcpy(m_assembled.bytes() + m_assembledLength, bytes, length);
    m_assembledLength += length;
}

void TripletPacketImageSequencedTransfer::endSequence(TW_MEMREF target)
{
    // Moved into a local so that the block is released on return, even if decoding throws, unless
    // completeAssembledImage takes it over.
    globalblocks::OwnedBlock image = std::move(m_assembled);
    if (receivedImage() && m_compressionType == NoCompression)
        completeAssembledImage(std::move(image), target);
    else
        finishImage(image.bytes(), m_assembledLength, target);
}

void TripletPacketImageSequencedTransfer::finishImage(const std::uint8_t *bytes, std::size_t size, TW_MEMREF target)
{
    // Without an image the target stays as it was, although the lengths of the parts have been
    // checked by now.
    if (!receivedImage())
        return;
    if (m_compressionType != NoCompression)
        doDecompressionResponse(bytes, size, target);
    else
        completeImage(bytes, size, target);
}

} // namespace quillmere::packet
