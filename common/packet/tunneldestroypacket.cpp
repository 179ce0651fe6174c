/*
 * Builds a packet without payload that carries a tunnel and a remote connection id, both set after
 * the base build.
 */
#include "packet/tunneldestroypacket.h"

namespace quillmere::packet {

std::unique_ptr<BasePacket> TunnelDestroyPacket::clone() const
{
    return copyAs<TunnelDestroyPacket>();
}

void TunnelDestroyPacket::build(std::uint32_t tunnelConnectionId, std::uint32_t remoteConnectionId)
{
    BasePacket::build(tunnelConnectionId, nullptr, 0, false);
    setRemoteConnectionID(remoteConnectionId);
    setTunnelConnectionID(tunnelConnectionId);
}

} // namespace quillmere::packet
