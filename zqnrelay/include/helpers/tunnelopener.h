#pragma once

#include "helpers/startuphandshake.h"

#include <memory>

namespace quillmere::connection {
class ConnectionClientBase;
}

// Opens a tunnel client and runs the handshake on it, and follows the client
// add-in's redirections to TCP: at start-up the first one, in a reconnect
// every one. One engine for both, so that they cannot drift apart.
class TunnelOpener
{
public:
    using ClientPtr = std::unique_ptr<quillmere::connection::ConnectionClientBase>;

    explicit TunnelOpener(HandshakeOccasion occasion);

    // Opens `client`, which a redirection replaces by a TCP client. False, with
    // `client` empty, when that TCP client cannot be created (logged). The
    // handshake's exceptions pass through.
    bool open(ClientPtr &client);

private:
    void openAndHandshake(quillmere::connection::ConnectionClientBase &client, std::optional<QString> &redirection);

    HandshakeOccasion m_occasion;
};
