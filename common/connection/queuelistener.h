#pragma once

#include "platform/event.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <optional>

namespace quillmere::connection {

// An auto-reset event that `queue` signals as `threshold` says for the packets
// of `key` (every packet without a key), for as long as this lives.
class QueueListener
{
public:
    QueueListener(common::SyncedPacketQueue &queue, const std::optional<common::SyncedPacketQueue::Key> &key,
                  common::SyncedPacketQueue::Threshold threshold);
    ~QueueListener();
    QueueListener(const QueueListener &) = delete;
    QueueListener &operator=(const QueueListener &) = delete;

    const platform::Event &event() const { return *m_event; }

private:
    common::SyncedPacketQueue &m_queue;
    platform::EventHandle m_event;
};

} // namespace quillmere::connection
