#include "threads/entrypointforwarderthreadwriter.h"

#include "appcontext/appcontexttunnelentrypoint.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <log4cplus/ndc.h>

using quillmere::common::SharedPtr;
using quillmere::packet::BasePacket;
using quillmere::zqnscan::AppContextTunnelEntryPoint;

namespace {

quillmere::common::SyncedPacketQueue &tunnelQueue()
{
    return *AppContextTunnelEntryPoint::instance().getForwarderQueue();
}

} // namespace

EntryPointForwarderThreadWriter::EntryPointForwarderThreadWriter(
    std::unique_ptr<quillmere::connection::ConnectionBase> connection, std::uint32_t tunnelConnectionId,
    SharedPtr<quillmere::common::ConnectionThreadContext> ownContext, platform::EventHandle startedEvent,
    SharedPtr<quillmere::common::ConnectionThreadContext> peerContext)
    : ThreadWriteBase(std::move(connection), static_cast<int>(tunnelConnectionId), std::move(ownContext),
                      std::move(startedEvent), std::move(peerContext))
    , m_tunnelConnectionId(tunnelConnectionId)
{}

bool EntryPointForwarderThreadWriter::hasPacket()
{
    return tunnelQueue().hasPacketForOwner(m_tunnelConnectionId);
}

void EntryPointForwarderThreadWriter::takePacket(SharedPtr<BasePacket> &packet)
{
    packet = tunnelQueue().takePacketByOwner(m_tunnelConnectionId);
}

void EntryPointForwarderThreadWriter::addListener(const platform::EventHandle &event)
{
    tunnelQueue().addListener(event, m_tunnelConnectionId);
}

void EntryPointForwarderThreadWriter::removeListener(const platform::EventHandle &event)
{
    tunnelQueue().removeListener(event, m_tunnelConnectionId);
    while (tunnelQueue().takePacketByOwner(m_tunnelConnectionId)) {
    }
}

void EntryPointForwarderThreadWriter::beforeWrite(SharedPtr<BasePacket> &) {}

void EntryPointForwarderThreadWriter::pushThreadName()
{
    log4cplus::getNDC().push("forwarder write");
}

void EntryPointForwarderThreadWriter::finish()
{
    ThreadWriteBase::finish();
    log4cplus::getNDC().pop();
}
