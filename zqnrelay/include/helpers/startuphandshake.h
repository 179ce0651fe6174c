#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace quillmere::connection {
class ConnectionBase;
}

// The relay's version, announced to the client and printed in version messages.
inline constexpr std::uint16_t RelayVersion[4] = {1, 1, 376, 0};

// The start-up handshake on a freshly opened tunnel: agrees versions with the
// client add-in and registers the client's data sources under the tunnel's
// connection id. Runs before any tunnel thread, as the tunnel's only user.
//
// Returns true when every data source has been received, or when the client
// redirected the tunnel (then `redirection` holds "host:port"). Refused or
// outdated versions end in ConnectionInitializedException; a broken tunnel in
// the connection's exception.
bool receiveDS(quillmere::connection::ConnectionBase &tunnel, std::uint32_t tunnelConnectionId,
               std::optional<QString> &redirection);
