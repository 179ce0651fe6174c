#pragma once

#include "connection/connectionclientsessionpipe.h"

class RelayConnection;

// The virtual data source's pipe to the relay of its own session. Its threads
// hand what they read to the relay connection that owns the client.
class SourcePipeClient : public quillmere::connection::ConnectionClientSessionPipe
{
public:
    explicit SourcePipeClient(RelayConnection &relay);

    // The opening exchanges are the relay connection's, on the connection itself.
    bool connectDataSource(int) override { return true; }

protected:
    void startThreadPair() override;

private:
    RelayConnection &m_relay;
};
