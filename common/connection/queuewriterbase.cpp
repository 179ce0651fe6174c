/*
 * Feeds a writer thread from a shared packet queue, using the one key given at construction for
 * every call.
 */
#include "zqntwaintunnel/queuewriterbase.h"

namespace quillmere::thread {

QueueWriterBase::QueueWriterBase(std::unique_ptr<connection::ConnectionBase> connection, int id,
                                 SharedPtr<ConnectionThreadContext> ownContext, platform::EventHandle startedEvent,
                                 SharedPtr<ConnectionThreadContext> peerContext, common::SyncedPacketQueue &queue,
                                 common::SyncedPacketQueue::Key key, LaterPackets laterPackets)
    : ThreadWriteBase(std::move(connection), id, std::move(ownContext), std::move(startedEvent), std::move(peerContext))
    , m_queue(queue)
    , m_key(key)
    , m_laterPackets(laterPackets)
{}

bool QueueWriterBase::hasPacket()
{
    return m_queue.hasPacketFor(m_key);
}

void QueueWriterBase::takePacket(SharedPtr<packet::BasePacket> &packet)
{
    packet = m_queue.takePacketFor(m_key);
}

void QueueWriterBase::addListener(const platform::EventHandle &event)
{
    // Opened first: if the key was closed before, push would discard its packets.
    m_queue.open(m_key);
    m_queue.addListener(event, m_key);
}

void QueueWriterBase::removeListener(const platform::EventHandle &event)
{
    m_queue.removeListener(event);
    // Both ways discard what is queued. After close, push also discards later packets until the
    // key is opened again; after dropPacketsFor they queue up for the next writer.
    if (m_laterPackets == LaterPackets::Dropped)
        m_queue.close(m_key);
    else
        m_queue.dropPacketsFor(m_key);
}

} // namespace quillmere::thread
