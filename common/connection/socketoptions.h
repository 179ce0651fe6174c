#pragma once

#include "platform/handle.h"

// The options every tunnel socket gets, on the client's and on the server's side:
// no Nagle delay, 4 MiB buffers, non-blocking. A failure is logged and ignored.
namespace quillmere::connection {

void applyTunnelSocketOptions(const platform::Handle &socket, const char *loggerName);

} // namespace quillmere::connection
