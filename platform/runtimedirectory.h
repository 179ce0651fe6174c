#pragma once

#include <cstdint>
#include <string>

// Where named pipes and virtual channels live, and which Remote Desktop session
// this process belongs to: ZQN_RUNTIME_DIR and ZQN_SESSION_ID.
namespace platform {

// ZQN_RUNTIME_DIR, else $XDG_RUNTIME_DIR/zqnscan, else /tmp/zqnscan-<uid>.
std::string runtimeDirectory();

// ZQN_SESSION_ID (ProcessIdToSessionId), 1 when unset or not a number.
std::uint32_t currentSessionId();

// Creates the folder and its missing parents with mode 0700; false, with errno
// set, when it cannot be made or is not a folder.
bool makePrivateDirectory(const std::string &path);

} // namespace platform
