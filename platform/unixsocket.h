#pragma once

#include "platform/handle.h"

#include <string>

// Unix-domain sockets under the runtime folder: the named pipes and virtual
// channels of the platform. Internal to platform/.
namespace platform::unixsocket {

// Connects to the socket file; an invalid handle and the last error when nobody
// listens there (ERROR_FILE_NOT_FOUND), the listener is another user's
// (ERROR_ACCESS_DENIED) or the path is unusable.
Handle connectTo(const std::string &path, Handle::Kind kind);

// Listens on the socket file (mode 0600, in a folder of ours with mode 0700;
// another user's folder is refused with ERROR_ACCESS_DENIED). A file left behind
// by a process that is gone is replaced; a live listener makes this fail with
// ERROR_ACCESS_DENIED, as a second first instance of a pipe does.
Handle listenOn(const std::string &path, Handle::Kind kind);

// Takes one waiting connection of a listening handle; an invalid handle when
// none is waiting or it comes from another user.
Handle acceptSameUser(const Handle &listener);

} // namespace platform::unixsocket
