#pragma once

#include "platform/event.h"

#include <log4cplus/logger.h>

namespace quillmere::common {
class SyncedPacketQueue;
}

// Holds a producer back while `queue` has more than 10 packets, until 5 or fewer
// remain, checking every 50 ms. It also ends as soon as `stopEvent` is set, so a
// thread that is told to stop never waits on a queue that nobody drains.
void waitForQueue(quillmere::common::SyncedPacketQueue &queue, const platform::Event &stopEvent,
                  const log4cplus::Logger &logger, const char *waitingText);
