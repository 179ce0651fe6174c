#include "connection/backpressure.h"

#include "platform/wait.h"
#include "utilities/loglevels.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

namespace quillmere::connection {

namespace {
constexpr int HighWater = 10;
constexpr int LowWater = 5;
constexpr std::uint32_t PollMs = 50;
} // namespace

void waitForQueue(common::SyncedPacketQueue &queue, const platform::Event &stopEvent, const log4cplus::Logger &logger,
                  const char *waitingText, common::SourceLocation where)
{
    int count = queue.getPacketCount();
    if (count <= HighWater)
        return;
    do {
        logging::logPkdbg(logger, waitingText + std::to_string(count), where);
        if (platform::waitForAny({platform::Waitable::forEvent(stopEvent)}, PollMs) == platform::WAIT_OBJECT_0)
            return;
        count = queue.getPacketCount();
    } while (count > LowWater);
}

} // namespace quillmere::connection
