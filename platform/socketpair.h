#pragma once

#include "platform/handle.h"

#include <cstddef>
#include <utility>

// Connected socket pairs and plain blocking transfers: for tests, and for
// measuring what the sockets alone can do beside the connection layer.
namespace platform {

// Two connected ends; Kind::Message gives the datagrams of a virtual channel.
std::pair<Handle, Handle> createSocketPair(Handle::Kind kind);

// Blocking send of every byte (in messages of at most ChannelMessageLength bytes
// on a message socket); false when the peer has gone.
bool sendAll(const Handle &handle, const void *data, std::size_t size);
// Blocking receive of exactly `size` bytes of a stream socket; false when the
// peer closed first.
bool receiveAll(const Handle &handle, void *data, std::size_t size);

} // namespace platform
