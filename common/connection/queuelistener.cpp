/*
 * Registers an auto-reset event with a queue on construction and removes it on destruction; the
 * queue is held by reference, so it must outlive this object.
 */
#include "connection/queuelistener.h"

namespace quillmere::connection {

QueueListener::QueueListener(common::SyncedPacketQueue &queue,
                             const std::optional<common::SyncedPacketQueue::Key> &key,
                             common::SyncedPacketQueue::Threshold threshold)
    : m_queue(queue)
    , m_event(platform::createEvent(platform::Event::Reset::Auto))
{
    m_queue.addListener(m_event, key, threshold);
}

QueueListener::~QueueListener()
{
    m_queue.removeListener(m_event);
}

} // namespace quillmere::connection
