#pragma once

#include "zqntwaintunnel/syncedpacketqueue.h"
#include "zqntwaintunnel/threadwritebase.h"

namespace quillmere::thread {

// A writer that serves the packets of one queue selected by one key. When it
// ends, what is still queued for it is dropped and completed.
class QueueWriterBase : public ThreadWriteBase
{
public:
    // What becomes of packets pushed for the key after this writer has ended.
    enum class LaterPackets {
        // Completed and dropped at once: nobody will ever write them.
        Dropped,
        // Kept for the next writer of the key (the tunnel's, after a reconnect).
        Kept,
    };

    QueueWriterBase(std::unique_ptr<connection::ConnectionBase> connection, int id,
                    SharedPtr<ConnectionThreadContext> ownContext, platform::EventHandle startedEvent,
                    SharedPtr<ConnectionThreadContext> peerContext, common::SyncedPacketQueue &queue,
                    common::SyncedPacketQueue::Key key, LaterPackets laterPackets = LaterPackets::Dropped);

    bool hasPacket() override;
    void takePacket(SharedPtr<packet::BasePacket> &packet) override;
    void addListener(const platform::EventHandle &event) override;
    void removeListener(const platform::EventHandle &event) override;

private:
    common::SyncedPacketQueue &m_queue;
    common::SyncedPacketQueue::Key m_key;
    LaterPackets m_laterPackets;
};

} // namespace quillmere::thread
