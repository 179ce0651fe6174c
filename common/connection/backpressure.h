#pragma once

#include "platform/event.h"
#include "utilities/sourcelocation.h"

#include <log4cplus/logger.h>

#include <functional>

namespace quillmere::connection {

// Holds a producer back while `queuedCount` reports more than 10 packets, until
// 5 or fewer remain, checking every 50 ms and logging `waitingText` and the count
// at PKDBG (as written at the calling line) each time. It also ends as soon as
// `stopEvent` is set, so a thread that is told to stop never waits on a queue
// that nobody drains: false then.
bool waitForQueue(const std::function<int()> &queuedCount, const platform::Event &stopEvent,
                  const log4cplus::Logger &logger, const char *waitingText,
                  common::SourceLocation where = common::SourceLocation::current());

} // namespace quillmere::connection
