#include "connection/backpressure.h"

#include "platform/wait.h"
#include "utilities/loglevels.h"

namespace quillmere::connection {

namespace {
constexpr int HighWater = 10;
constexpr int LowWater = 5;
constexpr std::uint32_t PollMs = 50;
} // namespace

bool waitForQueue(const std::function<int()> &queuedCount, const platform::Event &stopEvent,
                  const log4cplus::Logger &logger, const char *waitingText, common::SourceLocation where)
{
    int count = queuedCount();
    if (count <= HighWater)
        return true;
    do {
        logging::logPkdbg(logger, waitingText + std::to_string(count), where);
        if (platform::waitForAny({platform::Waitable::forEvent(stopEvent)}, PollMs) == platform::WAIT_OBJECT_0)
            return false;
        count = queuedCount();
    } while (count > LowWater);
    return true;
}

} // namespace quillmere::connection
