#include "threads/entrypointclientthreadread.h"

#include "appcontext/appcontexttunnelentrypoint.h"
#include "connection/backpressure.h"
#include "helpers/logreplay.h"
#include "packet/datasourceinfopacket.h"
#include "packet/loggingpacket.h"
#include "packet/productnameprefix.h"
#include "packet/tunneldestroypacket.h"
#include "packet/tunnelrequestpacket.h"
#include "platform/wait.h"
#include "utilities/componentlogger.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <log4cplus/loggingmacros.h>
#include <log4cplus/ndc.h>

using quillmere::common::SharedPtr;
using quillmere::common::SharedPtrCast;
using quillmere::packet::BasePacket;
using quillmere::packet::DataSourceInfoPacket;
using quillmere::packet::TunnelDestroyPacket;
using quillmere::packet::TunnelRequestPacket;
using quillmere::zqnscan::AppContextTunnelEntryPoint;

namespace {

ZQN_COMPONENT_LOGGER("ClientThreadRead")

AppContextTunnelEntryPoint &context()
{
    return AppContextTunnelEntryPoint::instance();
}

} // namespace

EntryPointClientThreadRead::EntryPointClientThreadRead(
    std::unique_ptr<quillmere::connection::ConnectionBase> connection, std::uint32_t connectionNumber,
    SharedPtr<quillmere::common::ConnectionThreadContext> ownContext,
    SharedPtr<quillmere::common::ConnectionThreadContext> peerContext)
    : ThreadReadBase(std::move(connection), static_cast<int>(connectionNumber), std::move(ownContext),
                     std::move(peerContext), nullptr, true)
    , m_connectionNumber(connectionNumber)
{}

void EntryPointClientThreadRead::pushThreadName()
{
    log4cplus::getNDC().push("client read  " + std::to_string(m_connectionNumber));
    context().postConnectionEvent();
}

void EntryPointClientThreadRead::handlePacket()
{
    if (!m_currentPacket)
        return;
    BasePacket &packet = *m_currentPacket;
    packet.setTunnelConnectionID(m_connectionNumber);
    if (packet.getPacketNumber() == 0)
        packet.setPacketNumber(context().getConnectionRegistry().nextPacketNumber());

    if (auto identityRequest = SharedPtrCast<DataSourceInfoPacket>(m_currentPacket)) {
        answerIdentityRequest(identityRequest);
        return;
    }
    if (auto tunnelRequest = SharedPtrCast<TunnelRequestPacket>(m_currentPacket); tunnelRequest && !m_connectionInfo) {
        if (!acceptTunnelRequest(*tunnelRequest)) {
            refuseTunnelRequest(tunnelRequest);
            return;
        }
    }
    if (m_connectionInfo) {
        // Until the client has answered, the remote id is 0: whatever the data
        // source wrote there must not address another connection on the client.
        packet.setRemoteConnectionID(m_connectionInfo->getRemoteConnectionId());
        packet.setOwnerTag(m_connectionInfo->getTunnelConnectionId());
    }
    if (packet.getType() == TunnelDestroyPacket::TypeId)
        endWithDestroy();
    else if (auto log = SharedPtrCast<quillmere::packet::LoggingPacket>(m_currentPacket))
        replayLog(*log, *context().getForwarderQueue());
    else
        forwardToTunnel();
}

void EntryPointClientThreadRead::answerIdentityRequest(const SharedPtr<DataSourceInfoPacket> &request)
{
    request->unpackStream();
    context().getForwarderQueue()->countBytes(request->getLength());
    const auto record = context().getDataSourceManager().findByRequestId(request->getDataSourceRequestID());
    if (record && record->isActive()) {
        TW_IDENTITY identity;
        record->copyIdentity(identity);
        quillmere::packet::prefixProductName(identity, context().getDataSourceNamePrefix());
        const DataSourceInfoPacket::Md5Id identifier = record->getMd5Id();
        request->buildAnswer(record->getLocalId(), &identifier, 0, 0, 0, 0, &identity);
    } else {
        request->buildAnswer(0, nullptr, 0, 0, 0, 0, nullptr);
    }
    request->setOwnerTag(m_connectionNumber);
    if (!holdBackWhileAnswersWait())
        return;
    SharedPtr<BasePacket> answer = request;
    context().getClientQueue()->pushForConnection(answer, m_connectionNumber);
    context().postGuiEvent();
}

// A source of a tunnel that has gone may come back with one reconnect.
DataSourceManagerEntryPoint::Record EntryPointClientThreadRead::reconnectFor(std::uint32_t requestedId)
{
    LOG4CPLUS_INFO(logger(), "Trying to reconnect ...");
    if (!context().tryReconnect())
        LOG4CPLUS_ERROR(logger(), "Failed to reconnect, Endpoint still not reachable!");
    return context().getDataSourceManager().findByRequestId(requestedId);
}

bool EntryPointClientThreadRead::acceptTunnelRequest(TunnelRequestPacket &request)
{
    request.unpackStream();
    TunnelRequestPacket::Configuration &configuration = request.getConfig();
    const std::uint32_t requestedId = configuration.dataSourceId;
    auto record = context().getDataSourceManager().findByRequestId(requestedId);
    if (record && !record->isActive())
        record = reconnectFor(requestedId);
    if (!record || !record->isActive()) {
        LOG4CPLUS_DEBUG(logger(), "TUNNEL_REQUEST_CONNECTION Packet received! Request was for tunnel DS ID '"
                                      << requestedId << "' but was not registered");
        return false;
    }
    m_connectionInfo = std::make_shared<ConnectionInfo>(m_connectionNumber, requestedId, record->getRemoteId(),
                                                        record->getOwner(), m_ownContext->stopEvent());
    context().getConnectionRegistry().addConnection(m_connectionNumber, m_connectionInfo);
    context().postConnectionEvent();
    configuration.compressionMethod = static_cast<std::uint32_t>(context().getCompressionMethod());
    configuration.dataSourceId = record->getRemoteId();
    configuration.jpegQualityLevel = static_cast<std::uint32_t>(context().getJpegQualityLevel());
    configuration.gzipCompressionLevel = static_cast<std::uint32_t>(context().getGzipCompressionLevel());
    request.updatePayload();
    LOG4CPLUS_DEBUG(logger(), "Client connected with ConnectionId '" << m_connectionNumber << "'");
    return true;
}

void EntryPointClientThreadRead::refuseTunnelRequest(const SharedPtr<TunnelRequestPacket> &request)
{
    request->getConfig().dataSourceId = 0;
    request->updatePayload();
    request->setRemoteConnectionID(0);
    context().getForwarderQueue()->countBytes(request->getLength());
    sendToDataSourceAndWait(request);
    endByItself();
}

void EntryPointClientThreadRead::endWithDestroy()
{
    LOG4CPLUS_DEBUG(logger(), "Client disconnected with ConnectionId '" << m_connectionNumber << "'");
    if (m_connectionInfo) {
        context().getForwarderQueue()->pushForConnection(m_currentPacket, m_connectionInfo->getTunnelConnectionId());
    } else {
        // Nobody in the tunnel knows the connection: the data source gets its echo from here.
        context().getForwarderQueue()->countBytes(m_currentPacket->getLength());
        m_currentPacket->setOwnerTag(m_connectionNumber);
        context().getClientQueue()->pushForConnection(m_currentPacket, m_connectionNumber);
    }
    waitForWriterOrStop();
    endByItself();
}

void EntryPointClientThreadRead::forwardToTunnel()
{
    if (!m_stop) {
        if (m_connectionInfo) {
            quillmere::common::SyncedPacketQueue &tunnelQueue = *context().getForwarderQueue();
            // The packet keeps its room for packets in progress until the
            // tunnel's queue takes it, however long the client takes: this
            // wait is every data source's alike. Only then is the data source
            // held back for its own answers, with no room kept.
            if (waitUnlessStopped(tunnelQueue, std::nullopt)) {
                tunnelQueue.pushForConnection(m_currentPacket, m_connectionInfo->getTunnelConnectionId());
                holdBackWhileAnswersWait();
            }
        } else {
            LOG4CPLUS_ERROR(logger(), "Connection Info not found for ConnectionId '"
                                          << m_currentPacket->getTunnelConnectionID() << "' for packet with type '"
                                          << m_currentPacket->getType() << "'. Dropping Packet!");
        }
    }
    context().postGuiEvent();
}

bool EntryPointClientThreadRead::waitUnlessStopped(
    quillmere::common::SyncedPacketQueue &queue, const std::optional<quillmere::common::SyncedPacketQueue::Key> &key)
{
    if (quillmere::connection::waitForQueue(queue, key, *m_ownContext->stopEvent(), logger(), "Waiting client "))
        return true;
    // A read finds the stop only when it would block: without this the thread
    // would go on reading whatever the data source has sent meanwhile.
    m_stop = true;
    return false;
}

bool EntryPointClientThreadRead::holdBackWhileAnswersWait()
{
    m_connection->releasePacketRoom();
    return waitUnlessStopped(*context().getClientQueue(),
                             quillmere::common::SyncedPacketQueue::Key{
                                 quillmere::common::SyncedPacketQueue::Key::Field::TunnelConnectionId,
                                 m_connectionNumber});
}

void EntryPointClientThreadRead::sendToDataSourceAndWait(const SharedPtr<BasePacket> &packet)
{
    m_connection->releasePacketRoom();
    // The packet shares the event: the writer may still signal it after this
    // thread gave up and is gone.
    const platform::EventHandle written = platform::createEvent(platform::Event::Reset::Manual);
    packet->setCompletionEvent(written);
    packet->setOwnerTag(m_connectionNumber);
    SharedPtr<BasePacket> queued = packet;
    context().getClientQueue()->pushForConnection(queued, m_connectionNumber);
    platform::waitForAny({platform::Waitable::forEvent(*written),
                          platform::Waitable::forEvent(*m_ownContext->stopEvent()),
                          platform::Waitable::forEvent(*m_peerContext->finishedEvent())},
                         platform::INFINITE);
}

void EntryPointClientThreadRead::waitForWriterOrStop()
{
    m_connection->releasePacketRoom();
    // The data source said goodbye: once it also hangs up there is nobody left
    // to wait for. Data it sends meanwhile does not end the wait, or the echo
    // of the destroy would be lost.
    platform::waitForAny({platform::Waitable::forEvent(*m_peerContext->finishedEvent()),
                          platform::Waitable::forEvent(*m_ownContext->stopEvent()),
                          platform::Waitable::hungUp(m_connection->handle().descriptor())},
                         platform::INFINITE);
}

void EntryPointClientThreadRead::endByItself()
{
    m_stop = true;
    m_endedByItself = true;
}

void EntryPointClientThreadRead::onConnectionClosed()
{
    ConnectionRegistry &registry = context().getConnectionRegistry();
    if (const auto info = registry.findConnection(m_connectionNumber)) {
        // Gone from the registry before the client hears of the end: its echo of
        // the destroy can come back at once, and must find the connection ended.
        registry.removeConnection(m_connectionNumber);
        if (!m_endedByItself) {
            SharedPtr<BasePacket> destroy = std::make_shared<TunnelDestroyPacket>();
            static_cast<TunnelDestroyPacket &>(*destroy).build(m_connectionNumber, info->getRemoteConnectionId());
            destroy->setOwnerTag(info->getTunnelConnectionId());
            context().getForwarderQueue()->push(destroy);
        }
    }
    ThreadReadBase::onConnectionClosed();
    context().postConnectionEvent();
    log4cplus::getNDC().pop();
}
