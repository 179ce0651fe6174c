#include "packet/v1wrapperpacket.h"

#include "packet/littleendian.h"
#include "packet/packetv1.h"

namespace quillmere::packet {

std::unique_ptr<BasePacket> V1WrapperPacket::clone() const
{
    return copyAs<V1WrapperPacket>();
}

bool V1WrapperPacket::holdsOneVersion1Packet() const
{
    if (!isStreamed() || getPayloadLength() < common::PacketV1::HeaderLength)
        return false;
    // The version-1 header keeps its length field where ours has it, at offset 4.
    const std::uint8_t *wrapped = getPayloadData();
    return headerVersion(wrapped) == 1 && readLittleEndian<std::uint32_t>(wrapped + 4) == getPayloadLength();
}

} // namespace quillmere::packet
