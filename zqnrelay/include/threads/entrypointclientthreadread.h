#pragma once

#include "datasourcemanager/connectioninfo.h"
#include "datasourcemanager/datasourcemanagerentrypoint.h"
#include "zqntwaintunnel/syncedpacketqueue.h"
#include "zqntwaintunnel/threadreadbase.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace quillmere::packet {
class DataSourceInfoPacket;
class TunnelRequestPacket;
} // namespace quillmere::packet

// Reads the packets of one virtual data source. It answers identity requests
// itself, turns the tunnel request into a registered connection, numbers and
// stamps every packet with the connection's ids and forwards it to the tunnel,
// holding back while the tunnel queue is full or its own answers are not read.
// A large packet keeps its room for packets in progress while it waits for the
// tunnel's queue; every wait for the data source itself gives the room back
// first: a data source that does not read must not keep it from the others.
class EntryPointClientThreadRead : public quillmere::thread::ThreadReadBase
{
public:
    EntryPointClientThreadRead(std::unique_ptr<quillmere::connection::ConnectionBase> connection,
                               std::uint32_t connectionNumber,
                               quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> ownContext,
                               quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> peerContext);

    void handlePacket() override;
    void onConnectionClosed() override;
    void pushThreadName() override;

private:
    void answerIdentityRequest(const quillmere::common::SharedPtr<quillmere::packet::DataSourceInfoPacket> &request);
    bool acceptTunnelRequest(quillmere::packet::TunnelRequestPacket &request);
    DataSourceManagerEntryPoint::Record reconnectFor(std::uint32_t requestedId);
    void refuseTunnelRequest(const quillmere::common::SharedPtr<quillmere::packet::TunnelRequestPacket> &request);
    void endWithDestroy();
    void forwardToTunnel();
    // Back-pressure; false, and the loop ends after this packet, when the thread
    // was told to stop while it waited.
    bool waitUnlessStopped(quillmere::common::SyncedPacketQueue &queue,
                           const std::optional<quillmere::common::SyncedPacketQueue::Key> &key);
    // A data source that does not read its answers is held back alone: it is not
    // read from while more than 10 packets wait for it.
    bool holdBackWhileAnswersWait();
    // Queues a packet for this connection's writer and waits until it is written,
    // the writer has ended, or this thread is told to stop.
    void sendToDataSourceAndWait(const quillmere::common::SharedPtr<quillmere::packet::BasePacket> &packet);
    // Until the writer has ended, this thread is told to stop, or the data source hangs up.
    void waitForWriterOrStop();
    void endByItself();

    std::uint32_t m_connectionNumber;
    quillmere::common::SharedPtr<ConnectionInfo> m_connectionInfo;
    bool m_endedByItself = false;
};
