#pragma once

#include "platform/handle.h"

#include <string>

// Named pipes "\\.\pipe\<name>": Unix stream sockets <runtime>/pipe/<name>, with
// the backslashes of the name as folder separators. Only processes of the same
// user reach each other through them.
namespace platform {

// The socket path of a pipe name; empty for a name outside "\\.\pipe\" or one
// with empty, "." or ".." parts.
std::string namedPipePath(const std::wstring &pipeName);

// The listening end (CreateNamedPipeW with FILE_FLAG_FIRST_PIPE_INSTANCE): fails
// with ERROR_ACCESS_DENIED while another server serves the name. Later instances
// share this listener, so only the first is made.
Handle createNamedPipeListener(const std::wstring &pipeName);

// ConnectNamedPipe once the listener is readable: the connected pipe end, or an
// invalid handle when the waiting client is gone or belongs to another user.
Handle acceptNamedPipeClient(const Handle &listener);

// The client end (CreateFileW on the pipe name); ERROR_FILE_NOT_FOUND when no
// server listens.
Handle openNamedPipe(const std::wstring &pipeName);

} // namespace platform
