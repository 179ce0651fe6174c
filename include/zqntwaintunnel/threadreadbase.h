#pragma once

#include "connection/connectionbase.h"
#include "packet/basepacket.h"
#include "packet/packetv1.h"
#include "platform/event.h"
#include "utilities/sharedptr.h"
#include "zqntwaintunnel/connectionthreadcontext.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quillmere::thread {

using common::ConnectionThreadContext;
using common::SharedPtr;

// The reader of a connection's thread pair: turns the bytes into packets and hands
// each to `handlePacket`. Its stop event is its connection's shutdown event, so
// stopping it ends a blocked read at once. It ends its writer (the peer) when it
// ends itself.
//
// A packet that took room in the process's budget for packets in progress keeps
// it until `handlePacket` returns, also while the handler waits to pass it on:
// the whole packets that readers hold so stay within the budget, however many
// connections there are. A handler that waits for something its own peer may
// withhold gives the room back first (m_connection->releasePacketRoom()).
class ThreadReadBase
{
public:
    ThreadReadBase(std::unique_ptr<connection::ConnectionBase> connection, int id,
                   SharedPtr<ConnectionThreadContext> ownContext, SharedPtr<ConnectionThreadContext> peerContext,
                   platform::EventHandle startedEvent, bool ownsConnection);
    virtual ~ThreadReadBase();
    ThreadReadBase(const ThreadReadBase &) = delete;
    ThreadReadBase &operator=(const ThreadReadBase &) = delete;

    // Reads packets until stopped, in its connection's read mode: from a byte
    // stream header first, then the payload; from a channel, messages of up to
    // 1800 bytes joined into packets. Returns 1.
    virtual int processLoop();
    // Works on the current packet.
    virtual void handlePacket() = 0;
    // A version-1 packet in stream mode: by default the peer is refused.
    virtual void handleV1Packet();
    // Stops the writer, then closes the handle when this thread owns it.
    virtual void onConnectionClosed();
    virtual void pushThreadName() = 0;

    // Stops the writer and waits until it has ended.
    void stopPeer();
    int getId() const { return m_id; }

protected:
    bool m_ownsConnection;
    int m_id;
    SharedPtr<ConnectionThreadContext> m_ownContext;
    bool m_finishedSignalled = false;
    SharedPtr<ConnectionThreadContext> m_peerContext;
    std::unique_ptr<connection::ConnectionBase> m_connection;
    // Message mode: the bytes received and not yet parsed.
    std::vector<char> m_buffer;
    SharedPtr<packet::BasePacket> m_currentPacket;
    bool m_stop = false;
    bool m_namePushed = false;
    bool m_closed = false;
    platform::EventHandle m_startedEvent;
    std::unique_ptr<common::PacketV1> m_currentPacketV1;

private:
    template <class Body>
    int runLoop(Body body);
    void readStreamPacket();
    // Message mode: the length of the packet at the front of the buffer; 0 while
    // its header is incomplete.
    std::size_t frontPacketLength() const;
    void readChunk();
    void processBuffer();
    void consume(std::size_t n);
    void deliverCurrentPacket();
};

} // namespace quillmere::thread
