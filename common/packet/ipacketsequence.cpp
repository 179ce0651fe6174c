#include "packet/ipacketsequence.h"

#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"

namespace quillmere::packet {

void IPacketSequence::calculateSequenceInfos(bool request, std::uint64_t imageSize)
{
    if (request) {
        m_partIndex = m_partCount = 1;
        m_partSize = m_totalSize = 0;
        m_computed = true;
        return;
    }
    if (m_computed)
        return;
    m_computed = true;
    m_partIndex = 1;
    if (imageSize > PartLength) {
        // An exact multiple of the part length ends in an empty part: the
        // receivers count parts this way.
        m_partCount = static_cast<std::uint32_t>((imageSize >> 20) + 1);
        m_totalSize = static_cast<std::uint32_t>(imageSize);
        m_partSize = PartLength;
    } else {
        // A single part announces {1, 1, 0, 0} and carries all of the image,
        // also an image of exactly 1 MiB: its receiver counts what it carries.
        m_partCount = 1;
        m_totalSize = 0;
        m_partSize = 0;
        m_singlePartBytes = static_cast<std::uint32_t>(imageSize);
    }
}

void IPacketSequence::advancePart()
{
    ++m_partIndex;
    if (m_partIndex == m_partCount)
        m_partSize = static_cast<std::uint32_t>(m_totalSize - partOffset());
}

void IPacketSequence::parseSequenceInfos(PayloadReader &in)
{
    m_partIndex = in.read<std::uint32_t>();
    m_partCount = in.read<std::uint32_t>();
    m_partSize = in.read<std::uint32_t>();
    m_totalSize = in.read<std::uint32_t>();
}

void IPacketSequence::fillSequenceInfos(PayloadWriter &out) const
{
    out.write(m_partIndex).write(m_partCount).write(m_partSize).write(m_totalSize);
}

} // namespace quillmere::packet
