#pragma once

#include "connection/connectionbase.h"

#include <QString>
#include <cstdint>
#include <optional>

// The relay's version, announced to the client and printed in version messages.
inline constexpr std::uint16_t RelayVersion[4] = {1, 1, 376, 0};

// A refused or outdated version of either side: the tunnel must not be used.
using TunnelInitializedException = quillmere::connection::ConnectionBase::ConnectionInitializedException;
ZQN_DECLARE_EXCEPTION(VersionRefusedException, TunnelInitializedException);

// When the handshake runs, which changes how it reports: at start-up it logs
// through "main" and counts the data sources; in a reconnect through
// "appContextLR", without the count.
enum class HandshakeOccasion { StartUp, Reconnect };

// The start-up handshake on a freshly opened tunnel: agrees versions with the
// client add-in and registers the client's data sources under the tunnel's
// connection id. Runs before any tunnel thread, as the tunnel's only user.
//
// Returns true when every data source has been received, or when the client
// redirected the tunnel (then `redirection` holds "host:port"). Refused or
// outdated versions end in VersionRefusedException; a broken tunnel in the
// connection's exception.
bool receiveDS(quillmere::connection::ConnectionBase &tunnel, std::uint32_t tunnelConnectionId,
               std::optional<QString> &redirection, HandshakeOccasion occasion = HandshakeOccasion::StartUp);
