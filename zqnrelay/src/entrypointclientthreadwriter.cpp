/*
 * Writes to one data source the packets queued under its connection number, and picks out those
 * that change the connection's state. The answer to a tunnel request brings the client's
 * connection id, which goes into the registry entry shared with the reader. The reader stamps that
 * id on what it sends into the tunnel. A refusal or a destroy ends this thread.
 */
#include "threads/entrypointclientthreadwriter.h"

#include "appcontext/appcontexttunnelentrypoint.h"
#include "packet/tunneldestroypacket.h"
#include "packet/tunnelrequestpacket.h"
#include "utilities/componentlogger.h"
#include "utilities/loglevels.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <log4cplus/ndc.h>

using quillmere::common::SharedPtr;
using quillmere::packet::BasePacket;
using quillmere::zqnscan::AppContextTunnelEntryPoint;

namespace {

ZQN_COMPONENT_LOGGER("ClientThreadWriter")

AppContextTunnelEntryPoint &context()
{
    return AppContextTunnelEntryPoint::instance();
}

} // namespace

EntryPointClientThreadWriter::EntryPointClientThreadWriter(
    std::unique_ptr<quillmere::connection::ConnectionBase> connection, std::uint32_t connectionNumber,
    SharedPtr<quillmere::common::ConnectionThreadContext> ownContext,
    SharedPtr<quillmere::common::ConnectionThreadContext> peerContext)
    : QueueWriterBase(std::move(connection), static_cast<int>(connectionNumber), std::move(ownContext), nullptr,
                      std::move(peerContext), *context().getClientQueue(),
                      {quillmere::common::SyncedPacketQueue::Key::Field::TunnelConnectionId, connectionNumber})
    , m_connectionNumber(connectionNumber)
{}

void EntryPointClientThreadWriter::beforeWrite(SharedPtr<BasePacket> &packet)
{
    if (!packet)
        return;
    context().postGuiEvent();
    switch (packet->getType()) {
    case quillmere::packet::TunnelRequestPacket::TypeId:
        // A request the reader refused itself has no entry: nothing is recorded here, and the
        // reader ends that connection.
        if (const auto info = context().getConnectionRegistry().findConnection(m_connectionNumber)) {
            info->setRemoteConnectionId(packet->getRemoteConnectionID());
            // The client refused the connection: this answer is the last packet.
            if (packet->getRemoteConnectionID() == 0)
                m_stop = true;
        }
        break;
    case quillmere::packet::TunnelDestroyPacket::TypeId:
        quillmere::logging::logPkdbg(logger(), "TUNNEL_DESTORY_CONNECTION Packet received!");
        // Set before the destroy is written, as it is the last packet for this data source. A
        // reader that passed on a destroy waits for this thread to finish.
        m_stop = true;
        break;
    default:
        break;
    }
}

void EntryPointClientThreadWriter::pushThreadName()
{
    log4cplus::getNDC().push("client write " + std::to_string(m_connectionNumber));
}

void EntryPointClientThreadWriter::finish()
{
    // The base finishes first, so that whatever it logs still carries the thread's name.
    ThreadWriteBase::finish();
    log4cplus::getNDC().pop();
}
