#pragma once

#include "platform/handle.h"

// Which process of this computer is at the other end of a connection, for a
// server that must serve only processes it knows.
namespace platform {

// Whether the process `processId` made the connection: on a Unix socket the
// process that connected, over TCP the one that holds the connecting socket,
// which must then be on this computer. False when it cannot be told.
bool peerIsProcess(const Handle &connection, int processId);

} // namespace platform
