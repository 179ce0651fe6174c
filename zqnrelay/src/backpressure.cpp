/*
 * Holds a caller back while a packet queue is too long, polling its count until it has drained or
 * the stop event is set.
 */
#include "helpers/backpressure.h"

#include "helpers/pkdbglog.h"
#include "platform/wait.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

namespace {
constexpr int HighWater = 10;
constexpr int LowWater = 5;
constexpr std::uint32_t PollMs = 50;
} // namespace

void waitForQueue(quillmere::common::SyncedPacketQueue &queue, const platform::Event &stopEvent,
                  const log4cplus::Logger &logger, const char *waitingText)
{
    int count = queue.getPacketCount();
    if (count <= HighWater)
        return;
    // Two limits prevent constant switching: 11 packets start the wait, 6 still hold it, and 5 end
    // it.
    do {
        logPkdbg(logger, waitingText + std::to_string(count));
        if (platform::waitForAny({platform::Waitable::forEvent(stopEvent)}, PollMs) == platform::WAIT_OBJECT_0)
            return;
        count = queue.getPacketCount();
    } while (count > LowWater);
}
