/*
 * Starts the reader and writer threads that serve one connection, once for the forwarder side and
 * once for the data source side. In both cases the two threads work on separate connection objects
 * and each is given both contexts, its own and its partner's. Ownership of the finished pair then
 * passes to startThreadPair.
 */
#include "threads/relaythreads.h"

#include "appcontext/appcontexttunnelentrypoint.h"
#include "connection/connectionclientbase.h"
#include "threads/entrypointclientthreadread.h"
#include "threads/entrypointclientthreadwriter.h"
#include "threads/entrypointforwarderthreadread.h"
#include "threads/entrypointforwarderthreadwriter.h"

using quillmere::common::ConnectionThreadContext;

// The reader runs under the client's own context, the writer under a new one. The client keeps its
// connection, since both threads get clones.
void startForwarderThreads(quillmere::connection::ConnectionClientBase &client,
                           const platform::EventHandle &readerStarted, const platform::EventHandle &writerStarted)
{
    const auto readerContext = client.getThreadContext();
    const auto writerContext = std::make_shared<ConnectionThreadContext>();
    const auto tunnelConnectionId = static_cast<std::uint32_t>(client.getConnectionId());
    // The two constructors order their arguments differently: the reader takes its started event
    // last, the writer takes it between its own context and the reader's.
    auto reader = std::make_unique<EntryPointForwarderThreadRead>(client.getConnection()->clone(), tunnelConnectionId,
                                                                  readerContext, writerContext, readerStarted);
    auto writer = std::make_unique<EntryPointForwarderThreadWriter>(client.getConnection()->clone(), tunnelConnectionId,
                                                                    writerContext, writerStarted, readerContext);
    quillmere::thread::startThreadPair(std::move(reader), readerContext, std::move(writer), writerContext);
}

void startDataSourceThreads(quillmere::connection::ConnectionServerBase &server,
                            std::unique_ptr<quillmere::connection::ServerClientRecord> record)
{
    const std::uint32_t connectionNumber =
        quillmere::zqnscan::AppContextTunnelEntryPoint::instance().getConnectionRegistry().nextConnectionId();
    std::unique_ptr<quillmere::connection::ConnectionBase> connection = server.createConnection();
    connection->initConnection(record->handle);
    // Cloned after initConnection, so that the handle is already in place, and before the original
    // is moved into the reader, which leaves this pointer null.
    auto writerConnection = connection->clone();

    // The context that came with the record becomes the reader's; the writer gets a new one.
    const auto readerContext = record->context;
    const auto writerContext = std::make_shared<ConnectionThreadContext>();
    auto reader = std::make_unique<EntryPointClientThreadRead>(std::move(connection), connectionNumber, readerContext,
                                                               writerContext);
    auto writer = std::make_unique<EntryPointClientThreadWriter>(std::move(writerConnection), connectionNumber,
                                                                 writerContext, readerContext);
    // A data source that goes away is an ordinary event, logged at INFO.
    quillmere::thread::startThreadPair(std::move(reader), readerContext, std::move(writer), writerContext,
                                       log4cplus::INFO_LOG_LEVEL);
}
