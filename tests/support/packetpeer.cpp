#include "support/packetpeer.h"

#include "packet/basepacket.h"

namespace {
constexpr std::size_t VersionOneHeaderLength = 40;
}

PacketPeer::PacketPeer(platform::PeerSocket socket)
    : m_socket(std::move(socket))
{}

wire::Bytes PacketPeer::read()
{
    wire::Bytes bytes(wire::HeaderLength);
    if (!m_socket.receiveExact(bytes.data(), bytes.size()))
        return {};
    const std::size_t headerLength =
        wire::field(bytes, wire::VersionOffset) == 1 ? VersionOneHeaderLength : wire::HeaderLength;
    const std::uint32_t length = wire::field(bytes, wire::LengthOffset);
    if (length < headerLength || length > quillmere::packet::MaxPacketLength)
        return {};
    bytes.resize(length);
    if (!m_socket.receiveExact(bytes.data() + wire::HeaderLength, length - wire::HeaderLength))
        return {};
    return bytes;
}

bool PacketPeer::write(const wire::Bytes &bytes)
{
    return write(bytes.data(), bytes.size());
}

bool PacketPeer::write(const void *bytes, std::size_t size)
{
    return m_socket.sendAll(bytes, size);
}
