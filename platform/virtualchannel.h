#pragma once

#include "platform/handle.h"

#include <cstdint>
#include <string>

// Static virtual channels of the Remote Desktop session (WTSVirtualChannelOpen
// and friends): the client add-in listens on the SOCK_SEQPACKET socket
// <runtime>/vc/session_<sid>/<name>. One channel message is one datagram of at
// most ChannelMessageLength bytes.
namespace platform {

// The socket path of a channel of the current session; empty for an unusable name.
std::string virtualChannelPath(const std::string &channelName);

// Opens the channel of the current session. Without a listener (no client
// add-in) the handle is invalid and the last error is ERROR_FILE_NOT_FOUND.
Handle virtualChannelOpen(const std::string &channelName);

// WTSVirtualChannelWrite of zero bytes: a probe that sends nothing and succeeds
// while the far end is there (otherwise ERROR_FILE_NOT_FOUND).
bool virtualChannelProbe(const Handle &channel);

// The listening end and its accept, for the stand-in add-in and tests.
Handle virtualChannelListen(const std::string &channelName);
// One waiting channel client of the same user; invalid when there is none.
Handle virtualChannelAccept(const Handle &listener);

} // namespace platform
