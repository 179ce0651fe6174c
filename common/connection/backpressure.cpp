#include "connection/backpressure.h"

#include "platform/wait.h"
#include "utilities/loglevels.h"

namespace quillmere::connection {

namespace {
constexpr int HighWater = 10;
constexpr int LowWater = 5;

// Listens on a queue for as long as it lives.
class QueueListener
{
public:
    QueueListener(common::SyncedPacketQueue &queue, const std::optional<common::SyncedPacketQueue::Key> &key,
                  common::SyncedPacketQueue::Threshold threshold)
        : m_queue(queue)
        , m_event(platform::createEvent(platform::Event::Reset::Auto))
    {
        m_queue.addListener(m_event, key, threshold);
    }
    ~QueueListener() { m_queue.removeListener(m_event); }
    QueueListener(const QueueListener &) = delete;
    QueueListener &operator=(const QueueListener &) = delete;

    const platform::Event &event() const { return *m_event; }

private:
    common::SyncedPacketQueue &m_queue;
    platform::EventHandle m_event;
};

} // namespace

bool waitForQueue(common::SyncedPacketQueue &queue, const std::optional<common::SyncedPacketQueue::Key> &key,
                  const platform::Event &stopEvent, const log4cplus::Logger &logger, const char *waitingText,
                  common::SourceLocation where)
{
    int count = queue.getPacketCountFor(key);
    if (count <= HighWater)
        return true;
    const QueueListener drained(queue, key, {common::SyncedPacketQueue::Threshold::Direction::Falling, LowWater});
    const std::vector<platform::Waitable> stopOrDrained{platform::Waitable::forEvent(stopEvent),
                                                        platform::Waitable::forEvent(drained.event())};
    do {
        logging::logPkdbg(logger, waitingText + std::to_string(count), where);
        if (platform::waitForAny(stopOrDrained, platform::INFINITE) == platform::WAIT_OBJECT_0)
            return false;
        count = queue.getPacketCountFor(key);
    } while (count > LowWater);
    return true;
}

} // namespace quillmere::connection
