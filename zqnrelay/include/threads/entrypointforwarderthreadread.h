#pragma once

#include "datasourcemanager/connectioninfo.h"
#include "zqntwaintunnel/threadreadbase.h"

#include <cstdint>
#include <memory>

// Reads the packets that the client sends through the tunnel and routes each to
// the data-source connection its tunnel connection ID names. When the tunnel
// goes, it deactivates the client's data sources and ends every connection that
// ran through it. It never waits for one data source: a connection that leaves
// more than a largest packet's worth unread is ended instead.
class EntryPointForwarderThreadRead : public quillmere::thread::ThreadReadBase
{
public:
    EntryPointForwarderThreadRead(std::unique_ptr<quillmere::connection::ConnectionBase> connection,
                                  std::uint32_t tunnelConnectionId,
                                  quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> ownContext,
                                  quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> peerContext,
                                  platform::EventHandle startedEvent);

    void handlePacket() override;
    void onConnectionClosed() override;
    void pushThreadName() override;

private:
    void deliverToDataSource(const ConnectionInfo &info);

    std::uint32_t m_tunnelConnectionId;
};
