#include "threads/entrypointforwarderthreadread.h"

#include "appcontext/appcontexttunnelentrypoint.h"
#include "helpers/logreplay.h"
#include "packet/loggingpacket.h"
#include "packet/tunneldestroypacket.h"
#include "utilities/componentlogger.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <log4cplus/loggingmacros.h>
#include <log4cplus/ndc.h>

using quillmere::common::SharedPtr;
using quillmere::packet::BasePacket;
using quillmere::packet::TunnelDestroyPacket;
using quillmere::zqnscan::AppContextTunnelEntryPoint;

namespace {

ZQN_COMPONENT_LOGGER("ThreadRead")

// What may wait for one data source: one packet of the largest size.
constexpr std::uint64_t MaxQueuedBytesPerConnection = quillmere::packet::MaxPacketLength;

AppContextTunnelEntryPoint &context()
{
    return AppContextTunnelEntryPoint::instance();
}

} // namespace

EntryPointForwarderThreadRead::EntryPointForwarderThreadRead(
    std::unique_ptr<quillmere::connection::ConnectionBase> connection, std::uint32_t tunnelConnectionId,
    SharedPtr<quillmere::common::ConnectionThreadContext> ownContext,
    SharedPtr<quillmere::common::ConnectionThreadContext> peerContext, platform::EventHandle startedEvent)
    : ThreadReadBase(std::move(connection), static_cast<int>(tunnelConnectionId), std::move(ownContext),
                     std::move(peerContext), std::move(startedEvent), false)
    , m_tunnelConnectionId(tunnelConnectionId)
{}

void EntryPointForwarderThreadRead::pushThreadName()
{
    log4cplus::getNDC().push("forwarder read ");
}

void EntryPointForwarderThreadRead::handlePacket()
{
    if (!m_currentPacket)
        return;
    if (auto log = quillmere::common::SharedPtrCast<quillmere::packet::LoggingPacket>(m_currentPacket)) {
        replayLog(*log, *context().getClientQueue());
        return;
    }
    const std::uint32_t connectionNumber = m_currentPacket->getTunnelConnectionID();
    const auto info = context().getConnectionRegistry().findConnection(connectionNumber);
    if (!info) {
        // A connection that ended on the host sent its destroy to the client,
        // whose echo finds it gone: the normal end, nothing lost.
        if (m_currentPacket->getType() == TunnelDestroyPacket::TypeId)
            LOG4CPLUS_DEBUG(logger(), "Echo of the destroy of ended connection (" << connectionNumber << ") dropped");
        else
            LOG4CPLUS_ERROR(logger(),
                            "Packet droped because connection (" << connectionNumber << ") is not registred any more!");
        return;
    }
    deliverToDataSource(*info);
}

void EntryPointForwarderThreadRead::deliverToDataSource(const ConnectionInfo &info)
{
    const std::uint32_t connectionNumber = info.getConnectionNumber();
    quillmere::common::SyncedPacketQueue &queue = *context().getClientQueue();
    // Waiting here would hold back every connection for one whose data source
    // does not read: a connection is bounded alone, and ended when it overflows.
    const std::uint64_t queuedBytes = queue.getByteCountForConnectionID(connectionNumber);
    if (queuedBytes > 0 && queuedBytes + m_currentPacket->getLength() > MaxQueuedBytesPerConnection) {
        LOG4CPLUS_ERROR(logger(), "Packet droped because connection (" << connectionNumber << ") does not read "
                                                                     << queuedBytes
                                                                     << " bytes queued for it! Ending it.");
        info.requestEnd();
        return;
    }
    m_currentPacket->setOwnerTag(m_tunnelConnectionId);
    // A connection that has ended since it was looked up has closed its key in
    // the queue: the packet is dropped at once instead of waiting for nobody.
    queue.pushForConnection(m_currentPacket, connectionNumber);
}

void EntryPointForwarderThreadRead::onConnectionClosed()
{
    context().getDataSourceManager().deactivate(m_tunnelConnectionId);
    for (const auto &info : context().getConnectionRegistry().snapshot(m_tunnelConnectionId)) {
        SharedPtr<BasePacket> destroy = std::make_shared<TunnelDestroyPacket>();
        static_cast<TunnelDestroyPacket &>(*destroy).build(info->getConnectionNumber(), info->getRemoteConnectionId());
        destroy->setOwnerTag(m_tunnelConnectionId);
        context().getClientQueue()->pushForConnection(destroy, info->getConnectionNumber());
    }
    stopPeer();
    m_connection->closeConnection();
    context().setTunnelState(false);
    log4cplus::getNDC().pop();
}
