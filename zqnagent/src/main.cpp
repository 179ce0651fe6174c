// zqnagent: the client's worker for one data-source connection of the tunnel.
// The add-in starts it with a connection method, a connection string and a
// connection id; it ends when the connection is destroyed or lost.
#include "appcontext/appcontextdatasourceworker.h"
#include "appcontext/networkappender.h"
#include "helpers/workerprogram.h"
#include "platform/terminationrequest.h"

#include <QString>
#include <iostream>
#include <log4cplus/initializer.h>
#include <log4cplus/ndc.h>

using quillmere::zqnscan::AppContextDataSourceWorker;

int main(int argc, char *argv[])
{
    // From the start: a worker told to end (SIGTERM) ends in order.
    platform::terminationRequestEvent();
    log4cplus::Initializer logging;
    log4cplus::registerNetworkAppender();
    AppContextDataSourceWorker &context = AppContextDataSourceWorker::instance();
    // Only now: an event logged while the context is built must not reach for it.
    log4cplus::NetworkAppender::setQueue(context.getForwarderQueue());
    context.init();
    log4cplus::getNDC().push("main");

    std::vector<std::wstring> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(QString::fromUtf8(argv[i]).toStdWString());
    const int exitCode = runWorker(arguments, std::cout);

    log4cplus::NetworkAppender::setQueue(nullptr);
    log4cplus::getNDC().remove();
    return exitCode;
}
