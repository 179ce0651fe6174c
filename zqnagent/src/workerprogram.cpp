#include "helpers/workerprogram.h"

#include "appcontext/appcontextdatasourceworker.h"
#include "connection/connectionclientbase.h"
#include "helpers/arguments.h"
#include "helpers/dsmcallbackforwarder.h"
#include "helpers/dsmwrapper.h"
#include "helpers/receivedpacket.h"
#include "helpers/triplethandler.h"
#include "helpers/workerendwatch.h"
#include "helpers/workermessageloop.h"
#include "helpers/workerwindow.h"
#include "platform/terminationrequest.h"
#include "platform/wait.h"
#include "threads/workermessages.h"
#include "utilities/baseexception.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <optional>

using quillmere::common::SyncedPacketQueue;
using quillmere::connection::ConnectionBase;
using quillmere::connection::ConnectionClientBase;
using quillmere::zqnscan::AppContextDataSourceWorker;

namespace {

ZQN_COMPONENT_LOGGER("initialization")

// The add-in's first message to the worker names the worker's own connection.
constexpr int InitialConnectionId = 1;

// A start-up step that failed and has said why: the worker cannot go on.
struct StartupFailed : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

HWND openWindow(AppContextDataSourceWorker &context)
{
    const HWND window = createWorkerWindow();
    if (window == 0)
        throw StartupFailed("The worker cannot run without its window");
    context.setWorkerWindow(window);
    LOG4CPLUS_INFO(logger(), "Creating Window OK");
    return window;
}

bool isSet(const platform::Event &event)
{
    return platform::waitForAny({platform::Waitable::forEvent(event)}, 0) == platform::WAIT_OBJECT_0;
}

// An answer queued now would never be sent: the reader has been asked to stop
// (which the writer does as it ends) or has ended, or the worker has been told
// to exit or to end.
bool answerCannotLeave(const ConnectionClientBase &client, HWND window)
{
    MSG exit{};
    if (PeekMessageW(&exit, window, WM_EXIT_WORKER, WM_EXIT_WORKER, PM_NOREMOVE))
        return true;
    const auto reader = client.getThreadContext();
    return reader->isFinished() || isSet(*reader->stopEvent()) || isSet(*platform::terminationRequestEvent());
}

void runMessageLoop(ConnectionClientBase &client, HWND window, DsmWrapper &dsm)
{
    AppContextDataSourceWorker &context = AppContextDataSourceWorker::instance();
    SyncedPacketQueue &forwarderQueue = *context.getForwarderQueue();
    // The reader ends, and is asked to stop as the writer ends, whenever an
    // answer can no longer leave; the exit message comes from the reader, or
    // from the end watch when the worker is told to end.
    const auto reader = client.getThreadContext();
    TripletHandler triplets(dsm, forwarderQueue, [&client, window] { return answerCannotLeave(client, window); },
                            {platform::Waitable::forEvent(*reader->stopEvent()),
                             platform::Waitable::forEvent(*reader->finishedEvent()),
                             platform::Waitable::forEvent(*platform::terminationRequestEvent())});
    DsmCallbackForwarder callbacks(dsm, forwarderQueue);
    WorkerMessageLoop(
        window, *context.getClientQueue(),
        [&triplets](const SyncedPacketQueue::PacketPtr &packet) { handleReceivedPacket(packet, triplets); },
        [&callbacks](const MSG &message) { return callbacks.passToSource(message); })
        .run();
}

void startAndRun(ConnectionClientBase &client, std::uint32_t connectionId, DsmWrapper &dsm,
                 std::optional<WorkerEndWatch> &endWatch)
{
    AppContextDataSourceWorker &context = AppContextDataSourceWorker::instance();
    client.initConnection(InitialConnectionId);
    LOG4CPLUS_INFO(logger(), "Physical connection OK");
    // A worker told to end while it waits for the add-in's answer ends at once.
    client.getConnection()->setShutdownEvent(platform::terminationRequestEvent());
    client.connectDataSource(static_cast<int>(connectionId));
    LOG4CPLUS_INFO(logger(), "Logical connection OK");
    const HWND window = openWindow(context);
    if (!dsm.start(window))
        throw StartupFailed("The worker cannot run without the DSM");
    client.startThreads();
    LOG4CPLUS_INFO(logger(), "Starting workerthreads OK");
    endWatch.emplace(window, client.getThreadContext()->finishedEvent(), dsm, context.getHungCallGracePeriod());
    LOG4CPLUS_INFO(logger(), "Entering message loop!");
    runMessageLoop(client, window, dsm);
    LOG4CPLUS_INFO(logger(), "Messageloop left!");
}

// Runs the worker after its command line was accepted; ExitStartupFailed when
// anything threw, after the reason is logged.
int startAndRunLogged(ConnectionClientBase &client, std::uint32_t connectionId, DsmWrapper &dsm,
                      std::optional<WorkerEndWatch> &endWatch)
{
    try {
        startAndRun(client, connectionId, dsm, endWatch);
        return ExitOk;
    } catch (const ConnectionBase::ConnectionInitializedException &exception) {
        LOG4CPLUS_FATAL(logger(), "Connection could not be initiated!");
        LOG4CPLUS_DEBUG(logger(), quillmere::common::exceptionText(exception));
    } catch (const std::exception &exception) {
        LOG4CPLUS_FATAL(logger(), quillmere::common::exceptionText(exception));
    } catch (...) {
        LOG4CPLUS_FATAL(logger(), "Exception with unknown type caugth!");
    }
    return ExitStartupFailed;
}

// The DSM first, with what the host left open, and the transfer file the
// source no longer writes; then the connection: threads first, then the
// handle; then the window, which no thread posts to any more.
void shutDown(DsmWrapper &dsm, std::unique_ptr<ConnectionClientBase> client)
{
    dsm.close();
    AppContextDataSourceWorker::instance().removeTemporaryTransferFile();
    LOG4CPLUS_INFO(logger(), "Unloading datasource OK");
    try {
        client->shutdown();
        client.reset();
    } catch (...) {
    }
    LOG4CPLUS_INFO(logger(), "Stopping worker threads OK");
    const HWND window = AppContextDataSourceWorker::instance().getWorkerWindow();
    if (IsWindow(window))
        DestroyWindow(window);
}

} // namespace

int runWorker(const std::vector<std::wstring> &arguments, std::ostream &out)
{
    std::unique_ptr<ConnectionClientBase> client;
    std::uint32_t connectionId = 0;
    const int parsed = parseArguments(arguments, out, client, connectionId);
    if (parsed != ExitOk)
        return parsed;
    DsmWrapper dsm;
    // Watches the shutdown too: closing the source may hang as well.
    std::optional<WorkerEndWatch> endWatch;
    const int exitCode = startAndRunLogged(*client, connectionId, dsm, endWatch);
    shutDown(dsm, std::move(client));
    return exitCode;
}
