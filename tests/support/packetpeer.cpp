/*
 * Reads and writes whole packets on a PeerSocket. Both read overloads go through readBy, which
 * takes the fixed header first and then as many bytes as its length field announces; they differ
 * only in the size bound and the deadline.
 */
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
    return readBy(quillmere::packet::MaxPacketLength,
                  [this](void *data, std::size_t size) { return m_socket.receiveExact(data, size); });
}

wire::Bytes PacketPeer::read(std::size_t longest, std::chrono::milliseconds limit)
{
    // One deadline covers header and body together, so a slow peer does not get the limit twice.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    return readBy(longest,
                  [this, deadline](void *data, std::size_t size) { return m_socket.receiveExact(data, size, deadline); });
}

template <typename Receive>
wire::Bytes PacketPeer::readBy(std::size_t longest, Receive receive)
{
    wire::Bytes bytes(wire::HeaderLength);
    if (!receive(bytes.data(), bytes.size()))
        return {};
    const std::size_t headerLength =
        wire::field(bytes, wire::VersionOffset) == 1 ? VersionOneHeaderLength : wire::HeaderLength;
    const std::uint32_t length = wire::field(bytes, wire::LengthOffset);
    // Checked before the resize, so that a length the peer announces cannot make the buffer larger
    // than `longest`.
    if (length < headerLength || length > longest)
        return {};
    bytes.resize(length);
    if (!receive(bytes.data() + wire::HeaderLength, length - wire::HeaderLength))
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
