#pragma once

#include "zqntwaintunnel/syncedpacketqueue.h"

#include <memory>

namespace quillmere::common {

// The two packet queues of a tunnel program, owned for the program's life.
// In the relay the forwarder queue leads towards the tunnel and the client
// queue towards the data sources.
class ApplicationContextBaseZqnScan
{
public:
    virtual ~ApplicationContextBaseZqnScan();
    ApplicationContextBaseZqnScan(const ApplicationContextBaseZqnScan &) = delete;
    ApplicationContextBaseZqnScan &operator=(const ApplicationContextBaseZqnScan &) = delete;

    virtual SyncedPacketQueue *getForwarderQueue();
    virtual SyncedPacketQueue *getClientQueue();

protected:
    // The program context chooses the queues; plain ones unless it says otherwise.
    explicit ApplicationContextBaseZqnScan(
        std::unique_ptr<SyncedPacketQueue> forwarderQueue = std::make_unique<SyncedPacketQueue>(),
        std::unique_ptr<SyncedPacketQueue> clientQueue = std::make_unique<SyncedPacketQueue>());

private:
    std::unique_ptr<SyncedPacketQueue> m_forwarderQueue;
    std::unique_ptr<SyncedPacketQueue> m_clientQueue;
};

} // namespace quillmere::common
