#include "packet/tripletpacketimagetransfer.h"

#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"

namespace quillmere::packet {

void TripletPacketImageTransfer::writePrefix(PayloadWriter &out)
{
    out.write(m_compressionType);
}

void TripletPacketImageTransfer::readPrefix(PayloadReader &in)
{
    m_compressionType = in.read<std::uint16_t>();
}

void TripletPacketImageTransfer::prepareAnswer(TW_UINT16 returnCode)
{
    // What a failed call left in the structure is no page to compress.
    if (yieldsImage(returnCode))
        compressAnswer();
    else
        m_compressionType = NoCompression;
}

} // namespace quillmere::packet
