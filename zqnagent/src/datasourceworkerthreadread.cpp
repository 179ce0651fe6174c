#include "threads/datasourceworkerthreadread.h"

#include "appcontext/appcontextdatasourceworker.h"
#include "connection/backpressure.h"
#include "packet/tunneldestroypacket.h"
#include "platform/wait.h"
#include "platform/windowserror.h"
#include "threads/workermessages.h"
#include "utilities/componentlogger.h"
#include "utilities/loglevels.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <log4cplus/loggingmacros.h>
#include <log4cplus/ndc.h>

using quillmere::common::SharedPtr;
using quillmere::zqnscan::AppContextDataSourceWorker;

namespace {

ZQN_COMPONENT_LOGGER("ThreadRead")

// How long the echo of a destroy may take to leave: a writer stuck on a peer
// that reads nothing must not keep the worker alive.
constexpr std::uint32_t EchoWaitMs = 5000;

} // namespace

DataSourceWorkerThreadRead::DataSourceWorkerThreadRead(
    std::unique_ptr<quillmere::connection::ConnectionBase> connection, int connectionId,
    SharedPtr<quillmere::common::ConnectionThreadContext> ownContext,
    SharedPtr<quillmere::common::ConnectionThreadContext> peerContext, std::uint32_t workerWindow,
    platform::EventHandle startedEvent)
    : ThreadReadBase(std::move(connection), connectionId, std::move(ownContext), std::move(peerContext),
                     std::move(startedEvent), true)
    , m_workerWindow(workerWindow)
{}

void DataSourceWorkerThreadRead::pushThreadName()
{
    log4cplus::getNDC().push("worker read");
}

void DataSourceWorkerThreadRead::handlePacket()
{
    if (!m_currentPacket)
        return;
    if (m_currentPacket->getType() == quillmere::packet::TunnelDestroyPacket::TypeId) {
        echoDestroy();
        return;
    }
    quillmere::common::SyncedPacketQueue &clientQueue = *AppContextDataSourceWorker::instance().getClientQueue();
    // The main thread may be held up in a call of its data source: what the
    // add-in sends meanwhile waits in the connection, not in this process.
    if (!quillmere::connection::waitForQueueOrHangUp(clientQueue, std::nullopt, *m_ownContext->stopEvent(),
                                                     m_connection->handle().descriptor(), logger(), "Waiting ")) {
        // The next read would find the stop only when it had to wait.
        m_stop = true;
        return;
    }
    clientQueue.push(m_currentPacket);
    LOG4CPLUS_TRACE(logger(), "Posting message WM_PACKET_RECEIVED");
    PostMessageW(m_workerWindow, WM_PACKET_RECEIVED, 0, 0);
}

void DataSourceWorkerThreadRead::echoDestroy()
{
    quillmere::logging::logPkdbg(logger(), "TUNNEL_DESTORY_CONNECTION Packet received!");
    const platform::EventHandle writerFinished = m_peerContext->finishedEvent();
    AppContextDataSourceWorker::instance().getForwarderQueue()->pushForConnection(m_currentPacket,
                                                                                  static_cast<std::uint32_t>(m_id));
    // The writer ends after sending the echo; this thread's own stop ends the wait too.
    const std::vector<platform::Waitable> finishedOrStop{platform::Waitable::forEvent(*writerFinished),
                                                         platform::Waitable::forEvent(*m_ownContext->stopEvent())};
    if (platform::waitForAny(finishedOrStop, EchoWaitMs) == platform::WAIT_TIMEOUT)
        LOG4CPLUS_WARN(logger(), "The echo of the destroy was not sent in time; ending anyway");
    LOG4CPLUS_TRACE(logger(), "Posting message WM_EXIT_WORKER");
    PostMessageW(m_workerWindow, WM_EXIT_WORKER, 0, 0);
    m_stop = true;
}

void DataSourceWorkerThreadRead::onConnectionClosed()
{
    // The base stops the writer before it closes the handle: nobody uses it then.
    ThreadReadBase::onConnectionClosed();
    PostMessageW(m_workerWindow, WM_EXIT_WORKER, 0, 0);
}
