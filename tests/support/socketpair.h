#pragma once

#include "platform/handle.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace testing_support {

// Two connected ends of an anonymous socket, for tests and benchmarks that play
// the peer of a connection; Kind::Message gives the datagrams of a virtual
// channel. Transfer on them with platform::sendAll and platform::receiveAll.
std::pair<platform::Handle, platform::Handle> createSocketPair(platform::Handle::Kind kind);

// Sends the bytes as one datagram of a message socket, whatever their length:
// as a peer that is no channel's would.
bool sendOneMessage(const platform::Handle &handle, const std::vector<char> &bytes);
// The next datagram of a message socket, whole; nothing once the peer has gone.
std::optional<std::vector<char>> receiveOneMessage(const platform::Handle &handle);

} // namespace testing_support
