#include "helpers/workerprogram.h"

#include "appcontext/appcontextdatasourceworker.h"
#include "connection/connectionclientbase.h"
#include "helpers/arguments.h"
#include "helpers/workermessageloop.h"
#include "helpers/workerwindow.h"
#include "utilities/baseexception.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

using quillmere::connection::ConnectionBase;
using quillmere::connection::ConnectionClientBase;
using quillmere::zqnscan::AppContextDataSourceWorker;

namespace {

ZQN_COMPONENT_LOGGER("initialization")

// The add-in's first message to the worker names the worker's own connection.
constexpr int InitialConnectionId = 1;

struct NoWindow : std::runtime_error
{
    NoWindow()
        : std::runtime_error("The worker cannot run without its window")
    {}
};

HWND openWindow(AppContextDataSourceWorker &context)
{
    const HWND window = createWorkerWindow();
    if (window == 0)
        throw NoWindow();
    context.setWorkerWindow(window);
    LOG4CPLUS_INFO(logger(), "Creating Window OK");
    return window;
}

void startAndRun(ConnectionClientBase &client, std::uint32_t connectionId)
{
    AppContextDataSourceWorker &context = AppContextDataSourceWorker::instance();
    client.initConnection(InitialConnectionId);
    LOG4CPLUS_INFO(logger(), "Physical connection OK");
    client.connectDataSource(static_cast<int>(connectionId));
    LOG4CPLUS_INFO(logger(), "Logical connection OK");
    const HWND window = openWindow(context);
    client.startThreads();
    LOG4CPLUS_INFO(logger(), "Starting workerthreads OK");
    LOG4CPLUS_INFO(logger(), "Entering message loop!");
    WorkerMessageLoop(window).run();
    LOG4CPLUS_INFO(logger(), "Messageloop left!");
}

// Runs the worker after its command line was accepted; ExitStartupFailed when
// anything threw, after the reason is logged.
int startAndRunLogged(ConnectionClientBase &client, std::uint32_t connectionId)
{
    try {
        startAndRun(client, connectionId);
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

// Threads first, then the handle; then the window, which no thread posts to any more.
void shutDown(std::unique_ptr<ConnectionClientBase> client)
{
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
    const int exitCode = startAndRunLogged(*client, connectionId);
    shutDown(std::move(client));
    return exitCode;
}
