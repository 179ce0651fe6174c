/*
 * Blocks a producer while a packet queue is too full, with separate upper and lower marks so that
 * it does not stop and start on every packet. The two public functions only choose which events
 * end the wait early; waitUnlessEnded does the waiting.
 */
#include "connection/backpressure.h"

#include "connection/queuelistener.h"
#include "platform/wait.h"
#include "utilities/loglevels.h"

namespace quillmere::connection {

namespace {

// With 10 packets a producer still passes; with 11 it waits, and then goes on only at 5 or fewer.
constexpr int HighWater = 10;
constexpr int LowWater = 5;

// Waits until the queue has drained, or until one of `endsWaiting` is ready: false then.
bool waitUnlessEnded(common::SyncedPacketQueue &queue, const std::optional<common::SyncedPacketQueue::Key> &key,
                     std::vector<platform::Waitable> endsWaiting, const log4cplus::Logger &logger,
                     const char *waitingText, common::SourceLocation where)
{
    int count = queue.getPacketCountFor(key);
    // The ending events are not looked at here: a queue that is not too full gives true even if
    // the stop event is set.
    if (count <= HighWater)
        return true;
    const QueueListener drained(queue, key, {common::SyncedPacketQueue::Threshold::Direction::Falling, LowWater});
    endsWaiting.push_back(platform::Waitable::forEvent(drained.event()));
    // The drained event was pushed last, so its index is the number of entries before it: 1 after
    // the stop event alone, 2 after stop event and hang-up.
    const std::uint32_t drainedIndex = platform::WAIT_OBJECT_0 + static_cast<std::uint32_t>(endsWaiting.size() - 1);
    do {
        logging::logPkdbg(logger, waitingText + std::to_string(count), where);
        if (platform::waitForAny(endsWaiting, platform::INFINITE) != drainedIndex)
            return false;
        // The queue may have filled again since the event was set, so a fresh count decides
        // whether to wait once more.
        count = queue.getPacketCountFor(key);
    } while (count > LowWater);
    return true;
}

} // namespace

bool waitForQueue(common::SyncedPacketQueue &queue, const std::optional<common::SyncedPacketQueue::Key> &key,
                  const platform::Event &stopEvent, const log4cplus::Logger &logger, const char *waitingText,
                  common::SourceLocation where)
{
    return waitUnlessEnded(queue, key, {platform::Waitable::forEvent(stopEvent)}, logger, waitingText, where);
}

bool waitForQueueOrHangUp(common::SyncedPacketQueue &queue, const std::optional<common::SyncedPacketQueue::Key> &key,
                          const platform::Event &stopEvent, int connection, const log4cplus::Logger &logger,
                          const char *waitingText, common::SourceLocation where)
{
    return waitUnlessEnded(queue, key,
                           {platform::Waitable::forEvent(stopEvent), platform::Waitable::hungUp(connection)}, logger,
                           waitingText, where);
}

} // namespace quillmere::connection
