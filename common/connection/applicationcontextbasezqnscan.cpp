/*
 * Takes ownership of two packet queues and hands out plain pointers to them. The pointers are
 * valid as long as this object lives, so callers must neither delete them nor use them after it.
 */
#include "connection/applicationcontextbasezqnscan.h"

namespace quillmere::common {

ApplicationContextBaseZqnScan::ApplicationContextBaseZqnScan(std::unique_ptr<SyncedPacketQueue> forwarderQueue,
                                                             std::unique_ptr<SyncedPacketQueue> clientQueue)
    : m_forwarderQueue(std::move(forwarderQueue))
    , m_clientQueue(std::move(clientQueue))
{}

ApplicationContextBaseZqnScan::~ApplicationContextBaseZqnScan() = default;

SyncedPacketQueue *ApplicationContextBaseZqnScan::getForwarderQueue()
{
    return m_forwarderQueue.get();
}

SyncedPacketQueue *ApplicationContextBaseZqnScan::getClientQueue()
{
    return m_clientQueue.get();
}

} // namespace quillmere::common
