/*
 * Refuses to be copied: clone() throws PacketNotImplementedException each time.
 */
#include "packet/unkownpacket.h"

namespace quillmere::packet {

std::unique_ptr<BasePacket> UnkownPacket::clone() const
{
    ZQN_THROW(PacketNotImplementedException, L"clone()");
}

} // namespace quillmere::packet
