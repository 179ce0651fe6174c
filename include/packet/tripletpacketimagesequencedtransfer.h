#pragma once

#include "packet/ipacketsequence.h"
#include "packet/ownedblock.h"
#include "packet/tripletpacketimagetransfer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quillmere::packet {

// The native and the file transfer: a request without data, an answer that
// carries the page, in parts when it is above 1 MiB (compressed or not). The
// part fields come first in the payload, before the compression type.
//
// Worker: wrapAnswer packs the first part; while hasFurtherParts(), nextPart()
// gives the packet of the next part, to be packed with wrapAnswer in turn. The
// structure and the compressed page go from part to part; the data source's
// page is released with the packet of the last part.
//
// Data-source side: restoreAnswer on the packet of part 1, then
// restoreSequencePart for each further part, in order; the application gets
// the page with the last part, and only when the transfer is done.
class TripletPacketImageSequencedTransfer : public TripletPacketImageTransfer, public IPacketSequence
{
public:
    // Worker: the packet of the next part; the structure moves to it.
    std::unique_ptr<TripletPacketImageSequencedTransfer> nextPart();
    void restoreSequencePart(BasePacket &part, TW_MEMREF target) override;
    bool isSequenceComplete() const { return m_nextPart > m_partCount; }
    // Data-source side: whether the answer restored so far waits for a further part.
    bool awaitsFurtherPart() const { return m_nextPart >= 2 && !isSequenceComplete(); }

    void copyTripletPayloadRequest(PayloadWriter &out) const override;
    void copyTripletPayloadResponse(PayloadWriter &out) const override;
    void restoreTripletPayloadResponse(PayloadReader &in, TW_MEMREF target) override;

protected:
    void writePrefix(PayloadWriter &out) override;
    void readPrefix(PayloadReader &in) override;
    std::size_t prefixLength() const override
    {
        return SequenceInfoLength + TripletPacketImageTransfer::prefixLength();
    }
    void prepareAnswer(TW_UINT16 returnCode) override;
    bool answerCarriesData() const override { return true; }

    // Worker: the size of the page as the data source handed it over.
    virtual std::uint64_t uncompressedImageSize() const = 0;
    // Worker: `count` bytes of that page from `offset` on.
    virtual void writeUncompressedPart(PayloadWriter &out, std::uint64_t offset, std::uint32_t count) const = 0;
    // The class's fields in front of each part's image bytes.
    virtual void writePartPrefix(PayloadWriter &) const {}
    virtual void readPartPrefix(PayloadReader &) {}
    // Data-source side: the whole page, as the worker sent it, for the application.
    virtual void completeImage(const std::uint8_t *bytes, std::size_t size, TW_MEMREF target) = 0;
    // The same for a page that came in parts, put together in `image`: a class
    // that hands the application a block may hand it this one.
    virtual void completeAssembledImage(globalblocks::OwnedBlock image, TW_MEMREF target)
    {
        completeImage(image.bytes(), image.size(), target);
    }
    // Gives the packet of the next part what this class keeps beyond the structure.
    virtual void handPartStateTo(TripletPacketImageSequencedTransfer &) {}

private:
    void beginSequence(TW_MEMREF target);
    void checkPartOf(const TripletPacketImageSequencedTransfer &part) const;
    // Data-source side: a part's bytes behind those assembled so far; checkPartOf
    // has made sure that they fit.
    void append(const std::uint8_t *bytes, std::size_t length);
    void endSequence(TW_MEMREF target);
    void finishImage(const std::uint8_t *bytes, std::size_t size, TW_MEMREF target);

    // Data-source side: the image bytes of the part that this packet received.
    const std::uint8_t *m_partData = nullptr;
    std::size_t m_partLength = 0;
    // A packet restored for restoreSequencePart only hands its bytes on.
    bool m_laterPart = false;
    std::uint32_t m_nextPart = 0;
    // The parts put together, in a block of the whole page's size.
    globalblocks::OwnedBlock m_assembled;
    std::size_t m_assembledLength = 0;
};

} // namespace quillmere::packet
