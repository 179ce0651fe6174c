#include "connection/backpressure.h"

#include "connection/queuelistener.h"
#include "platform/wait.h"
#include "utilities/loglevels.h"

namespace quillmere::connection {

namespace {
constexpr int HighWater = 10;
constexpr int LowWater = 5;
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
