#pragma once

#include "platform/handle.h"

#include <log4cplus/logger.h>

// The options every tunnel socket gets, on the client's and on the server's side:
// no Nagle delay, 4 MiB buffers, non-blocking. A failure is logged to the
// caller's `logger` and ignored.
namespace quillmere::connection {

void applyTunnelSocketOptions(const platform::Handle &socket, const log4cplus::Logger &logger);

} // namespace quillmere::connection
