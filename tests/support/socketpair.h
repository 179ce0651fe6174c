#pragma once

#include "platform/handle.h"

#include <utility>

namespace testing_support {

// Two connected ends of an anonymous socket, for tests and benchmarks that play
// the peer of a connection; Kind::Message gives the datagrams of a virtual
// channel. Transfer on them with platform::sendAll and platform::receiveAll.
std::pair<platform::Handle, platform::Handle> createSocketPair(platform::Handle::Kind kind);

} // namespace testing_support
