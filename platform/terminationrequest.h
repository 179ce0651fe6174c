#pragma once

#include "platform/event.h"

// A request to end the program from outside (SIGTERM, SIGINT, SIGHUP: the session ends,
// or a test stops the program), as an event: a blocked read that watches it
// ends, and an event loop can watch its descriptor.
namespace platform {

// Installs the handlers on first use; the event is set, never reset, once a
// request has come.
const EventHandle &terminationRequestEvent();

} // namespace platform
