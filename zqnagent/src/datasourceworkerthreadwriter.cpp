/*
 * Adapts the general queue writer to the worker: the base takes packets from the forwarder queue,
 * and beforeWrite gets each one ahead of its sending. There it can still complete the packet or
 * mark it as the last one. The reader waits for this thread's finished event after it has queued
 * the echo of a destroy.
 */
#include "threads/datasourceworkerthreadwriter.h"

#include "appcontext/appcontextdatasourceworker.h"
#include "packet/loggingpacket.h"
#include "packet/tunneldestroypacket.h"
#include "utilities/componentlogger.h"
#include "utilities/loglevels.h"

#include <log4cplus/ndc.h>

using quillmere::common::SharedPtr;
using quillmere::common::SyncedPacketQueue;
using quillmere::packet::BasePacket;
using quillmere::zqnscan::AppContextDataSourceWorker;

namespace {

ZQN_COMPONENT_LOGGER("WriteThread")

// Nobody in the worker tags its packets, so this key selects every one of them.
constexpr SyncedPacketQueue::Key EveryPacket{SyncedPacketQueue::Key::Field::OwnerTag, 0};

} // namespace

DataSourceWorkerThreadWriter::DataSourceWorkerThreadWriter(
    std::unique_ptr<quillmere::connection::ConnectionBase> connection, int connectionId,
    SharedPtr<quillmere::common::ConnectionThreadContext> ownContext,
    SharedPtr<quillmere::common::ConnectionThreadContext> peerContext, platform::EventHandle startedEvent)
    : QueueWriterBase(std::move(connection), connectionId, std::move(ownContext), std::move(startedEvent),
                      std::move(peerContext), *AppContextDataSourceWorker::instance().getForwarderQueue(), EveryPacket)
{}

void DataSourceWorkerThreadWriter::beforeWrite(SharedPtr<BasePacket> &packet)
{
    if (!packet)
        return;
    if (packet->getType() == quillmere::packet::TunnelDestroyPacket::TypeId) {
        quillmere::logging::logPkdbg(logger(), "PACKET_TYPE_TUNNEL_DESTROY Packet received!");
        // Set while the destroy is still to be written, which makes the echo the last packet out.
        m_stop = true;
    } else if (packet->getType() == quillmere::packet::LoggingPacket::TypeId) {
        // NetworkAppender queues its packets without naming a connection, so the ids are filled in
        // here, from the state at the time of sending and not of logging.
        const auto state = AppContextDataSourceWorker::instance().getConnectionState();
        packet->setTunnelConnectionID(state.tunnelConnectionId);
        packet->setRemoteConnectionID(state.remoteConnectionId);
    }
}

void DataSourceWorkerThreadWriter::pushThreadName()
{
    log4cplus::getNDC().push("worker write");
}

void DataSourceWorkerThreadWriter::finish()
{
    // The base finishes first, so that what it logs still carries the name pushed by
    // pushThreadName. The pop must run on the same thread, as log4cplus keeps this context per
    // thread.
    ThreadWriteBase::finish();
    log4cplus::getNDC().pop();
}
