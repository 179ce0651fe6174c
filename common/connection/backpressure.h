#pragma once

#include "platform/event.h"
#include "utilities/sourcelocation.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <log4cplus/logger.h>

#include <optional>

namespace quillmere::connection {

// Holds a producer back while `queue` holds more than 10 packets for `key`
// (every packet without a key), until 5 or fewer remain, logging `waitingText`
// and the count at PKDBG (as written at the calling line) each time it finds it
// still too high. It sleeps until the queue reports that it has drained, not in
// steps. It also ends as soon as `stopEvent` is set, so a thread that is told
// to stop never waits on a queue that nobody drains: false then.
bool waitForQueue(common::SyncedPacketQueue &queue, const std::optional<common::SyncedPacketQueue::Key> &key,
                  const platform::Event &stopEvent, const log4cplus::Logger &logger, const char *waitingText,
                  common::SourceLocation where = common::SourceLocation::current());

// The same for a reader whose queue may never drain (its consumer may be stuck
// for good): it also gives up, with false, once the peer on `connection` (a
// socket descriptor) has hung up, so that the reader sees the connection end.
bool waitForQueueOrHangUp(common::SyncedPacketQueue &queue, const std::optional<common::SyncedPacketQueue::Key> &key,
                          const platform::Event &stopEvent, int connection, const log4cplus::Logger &logger,
                          const char *waitingText, common::SourceLocation where = common::SourceLocation::current());

} // namespace quillmere::connection
