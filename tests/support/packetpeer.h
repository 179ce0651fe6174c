#pragma once

#include "platform/peersocket.h"
#include "support/wirebytes.h"

#include <chrono>
#include <cstddef>
#include <vector>

// One end of a packet connection as the outside peers see it: whole packets
// read from and written to a stand-in socket, with the lengths bounded as the
// relay bounds them.
class PacketPeer
{
public:
    explicit PacketPeer(platform::PeerSocket socket);

    // The bytes of one packet (a version-1 packet with its 40-byte header); empty
    // when the peer closed or announced a length outside the header size and the
    // project's maximum packet length.
    wire::Bytes read();
    // One packet of a stream that comes whole within `limit` and is at most
    // `longest` bytes long; empty otherwise, with no more than the header of
    // a longer one read.
    wire::Bytes read(std::size_t longest, std::chrono::milliseconds limit);
    bool write(const wire::Bytes &bytes);
    bool write(const void *bytes, std::size_t size);
    void close() { m_socket.close(); }
    // Also ends a write that another thread has blocked in.
    void hangUp() { m_socket.hangUp(); }
    // Which of `candidates` made this connection.
    platform::PeerProcess peerProcessAmong(const std::vector<int> &candidates) const
    {
        return m_socket.peerProcessAmong(candidates);
    }

private:
    // One packet of at most `longest` bytes, its bytes taken by `receive`.
    template <typename Receive>
    wire::Bytes readBy(std::size_t longest, Receive receive);

    platform::PeerSocket m_socket;
};
