#pragma once

#include "zqntwaintunnel/threadreadbase.h"

class RelayConnection;

// Reads what the relay sends on a virtual data source's tunnel connection and
// hands each packet to the relay connection: answers, the worker's
// notifications, and the destroy that ends the connection. The connection's
// end, for whatever reason, is reported there too.
class SourceThreadRead : public quillmere::thread::ThreadReadBase
{
public:
    SourceThreadRead(std::unique_ptr<quillmere::connection::ConnectionBase> connection, int id,
                     quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> ownContext,
                     quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> peerContext,
                     platform::EventHandle startedEvent, RelayConnection &relay);

    void handlePacket() override;
    void onConnectionClosed() override;
    void pushThreadName() override;

private:
    RelayConnection &m_relay;
};
