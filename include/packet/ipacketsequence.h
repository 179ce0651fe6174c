#pragma once

#include "twain/twaintypes.h"

#include <cstddef>
#include <cstdint>

namespace quillmere::packet {

class BasePacket;
class PayloadReader;
class PayloadWriter;

// The part bookkeeping of an answer that may cross in several packets: the
// worker sends an image above 1 MiB in parts of 1 MiB, each a whole answer
// packet with the request's header, and the data-source side puts them
// together in order. On the wire, in front of the compression type:
// part index (4, from 1), part count (4), part size (4, the image bytes of the
// part; 0 in a single part, which carries the whole image), total size (4, the
// image size S of a multi-part answer, else 0).
class IPacketSequence
{
public:
    static constexpr std::uint32_t PartLength = 1u << 20;
    // The part fields on the wire: index, count, this part's size and the total.
    static constexpr std::size_t SequenceInfoLength = 4 * sizeof(std::uint32_t);

    virtual ~IPacketSequence() = default;

    // Data-source side, on the packet of part 1: takes in the next part, which
    // must belong to this transfer and come in order, and completes the image
    // into `target` with the last part.
    virtual void restoreSequencePart(BasePacket &part, TW_MEMREF target) = 0;
    // Worker: whether a packet must follow for a further part.
    bool hasFurtherParts() const { return m_partIndex < m_partCount; }

    std::uint32_t getPartIndex() const { return m_partIndex; }
    std::uint32_t getPartCount() const { return m_partCount; }
    std::uint32_t getPartSize() const { return m_partSize; }
    std::uint32_t getTotalSize() const { return m_totalSize; }

protected:
    // Sender: the part fields of an answer of `imageSize` bytes, worked out on
    // the first part; a request is one part.
    void calculateSequenceInfos(bool request, std::uint64_t imageSize);
    // The image bytes of this part and where they start in the image.
    std::uint64_t partOffset() const { return std::uint64_t{m_partIndex - 1} * PartLength; }
    std::uint32_t partBytes() const { return m_partCount == 1 ? m_singlePartBytes : m_partSize; }
    // Sender: moves on to the next part; the last carries the rest of the image.
    void advancePart();
    void parseSequenceInfos(PayloadReader &in);
    void fillSequenceInfos(PayloadWriter &out) const;

    std::uint32_t m_partIndex = 1;
    std::uint32_t m_partCount = 1;
    std::uint32_t m_partSize = 0;
    std::uint32_t m_totalSize = 0;
    bool m_computed = false;
    // Sender: the bytes of a single part, which its part size does not announce.
    std::uint32_t m_singlePartBytes = 0;
};

} // namespace quillmere::packet
