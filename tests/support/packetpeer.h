#pragma once

#include "platform/peersocket.h"
#include "support/wirebytes.h"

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
    bool write(const wire::Bytes &bytes);
    bool write(const void *bytes, std::size_t size);
    void close() { m_socket.close(); }
    // Also ends a write that another thread has blocked in.
    void hangUp() { m_socket.hangUp(); }

private:
    platform::PeerSocket m_socket;
};
