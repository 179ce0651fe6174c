/*
 * Writes the packets bound for the client into one tunnel. From the forwarder queue it takes those
 * whose owner tag is this tunnel's id, so a packet has to be tagged before it is pushed. The
 * thread's name is pushed at the start and popped in finish.
 */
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
    : QueueWriterBase(std::move(connection), static_cast<int>(tunnelConnectionId), std::move(ownContext),
                      std::move(startedEvent), std::move(peerContext), tunnelQueue(),
                      {quillmere::common::SyncedPacketQueue::Key::Field::OwnerTag, tunnelConnectionId},
                      LaterPackets::Kept)
{}

// Nothing is left to do here: the data source's reader has already set the remote id and the owner
// tag.
void EntryPointForwarderThreadWriter::beforeWrite(SharedPtr<BasePacket> &) {}

void EntryPointForwarderThreadWriter::pushThreadName()
{
    log4cplus::getNDC().push("forwarder write");
}

void EntryPointForwarderThreadWriter::finish()
{
    // The name is popped last, so the base can still log under it.
    ThreadWriteBase::finish();
    log4cplus::getNDC().pop();
}
