/*
 * Builds the client connection a worker uses, agrees the data source with the add-in over it, and
 * starts the two threads that then carry the packets. connectWorkerDataSource sends the request,
 * waits for a checked answer and stores its values in the AppContextDataSourceWorker singleton.
 * createWorkerWindow later reads a window handle from that state, and the reader thread is given
 * the worker window, so the order is: answer, window, threads.
 */
#include "helpers/workerconnection.h"

#include "appcontext/appcontextdatasourceworker.h"
#include "connection/connectionbase.h"
#include "connection/connectionclassregistry.h"
#include "helpers/connectiondatasourceworkerclientpipe.h"
#include "helpers/connectiondatasourceworkerclienttcpip.h"
#include "packet/datasourceinfopacket.h"
#include "threads/datasourceworkerthreadread.h"
#include "threads/datasourceworkerthreadwriter.h"
#include "zqntwaintunnel/threadprocedures.h"

#include <algorithm>

using quillmere::common::ConnectionThreadContext;
using quillmere::common::SharedPtr;
using quillmere::connection::ConnectionBase;
using quillmere::connection::ConnectionClassRegistry;
using quillmere::connection::ConnectionClientBase;
using quillmere::packet::DataSourceInfoPacket;
using quillmere::zqnscan::AppContextDataSourceWorker;

namespace {

// The add-in's answer, or an exception: another packet type, a request, or an
// answer too short to hold every field are refused before anything is read.
SharedPtr<DataSourceInfoPacket> readAnswer(ConnectionBase &connection)
{
    // The wait has no time limit. startAndRun sets the connection's shutdown event beforehand, so
    // that a request to terminate can end it.
    quillmere::connection::ReadPacketResult result = connection.readPacket(platform::INFINITE);
    auto answer = quillmere::common::SharedPtrCast<DataSourceInfoPacket>(result.packet);
    if (!answer)
        ZQN_THROW(ConnectionBase::ConnectionInitializedException,
                  L"The add-in did not answer the data-source request with a data-source packet!");
    answer->unpackStream();
    // A request comes back as kind 0; its getters throw.
    answer->getDataSourceID();
    return answer;
}

// The request and the add-in's answer. A peer that hangs up before it has
// answered is named as such: the bare read would only say "Disconnected!".
SharedPtr<DataSourceInfoPacket> askForDataSource(ConnectionBase &connection,
                                                 const SharedPtr<DataSourceInfoPacket> &request)
{
    try {
        // The write is inside the try too, since the peer may already be gone when the request is
        // sent. Other exceptions pass through unchanged.
        connection.writePacket(request);
        return readAnswer(connection);
    } catch (const ConnectionBase::ConnectionDisconnectException &) {
        ZQN_THROW(ConnectionBase::ConnectionDisconnectException,
                  L"The add-in closed the connection before it answered the data-source request!");
    }
}

template <class Class>
std::unique_ptr<ConnectionClientBase> create()
{
    return std::make_unique<Class>();
}

} // namespace

std::unique_ptr<ConnectionClientBase> createConnectionByName(const std::wstring &method)
{
    // Built on the first call and reused afterwards. The key is a fixed prefix plus the method, so
    // "Pipe" selects ConnectionDataSourceWorkerClientPipe.
    static const ConnectionClassRegistry<ConnectionClientBase> registry({
        {L"ConnectionDataSourceWorkerClientPipe", create<ConnectionDataSourceWorkerClientPipe>},
        {L"ConnectionDataSourceWorkerClientTcpIp", create<ConnectionDataSourceWorkerClientTcpIp>},
    });
    return registry.create(L"ConnectionDataSourceWorkerClient" + method);
}

void connectWorkerDataSource(ConnectionBase &connection, std::uint32_t connectionId)
{
    SharedPtr<DataSourceInfoPacket> request = std::make_shared<DataSourceInfoPacket>();
    // The second argument keeps only the low 16 bits of the id: 70000 becomes 4464, while ids up
    // to 65535 stay as they are.
    request->buildRequest(connectionId, static_cast<std::uint16_t>(connectionId & 0xFFFF));
    const SharedPtr<DataSourceInfoPacket> answer = askForDataSource(connection, request);

    // Filled as a local first, so a getter that throws on the way leaves the context's connection
    // state as it was.
    quillmere::zqnscan::WorkerConnectionState state;
    state.compression = answer->getCompression();
    state.tunnelConnectionId = answer->getTunnelConnectionID();
    state.remoteConnectionId = answer->getRemoteConnectionID();
    state.jpegQuality = answer->getJpegQualityLevel();
    // Clamped as an int before it is narrowed, so the stored level lies between -1 and 9: 12
    // becomes 9 and -5 becomes -1.
    state.zipLevel = static_cast<std::int8_t>(std::clamp<int>(answer->getZipCompressionLevel(), -1, 9));
    state.rdpClientWindow = answer->getRDPClientHWND();
    AppContextDataSourceWorker &context = AppContextDataSourceWorker::instance();
    context.setConnectionState(state);
    context.getDataSourceIdentity() = answer->getIdentity();
}

void startWorkerThreads(ConnectionClientBase &client, const platform::EventHandle &readerStarted,
                        const platform::EventHandle &writerStarted)
{
    const SharedPtr<ConnectionThreadContext> readerContext = client.getThreadContext();
    // Each thread gets its own context first and the other's second, so either can see or stop its
    // partner. The client's context is the reader's, which is the one the message loop and the end
    // watch look at.
    const auto writerContext = std::make_shared<ConnectionThreadContext>();
    const int connectionId = client.getConnectionId();
    auto reader = std::make_unique<DataSourceWorkerThreadRead>(
        client.getConnection()->clone(), connectionId, readerContext, writerContext,
        AppContextDataSourceWorker::instance().getWorkerWindow(), readerStarted);
    auto writer = std::make_unique<DataSourceWorkerThreadWriter>(client.getConnection()->clone(), connectionId,
                                                                 writerContext, readerContext, writerStarted);
    quillmere::thread::startThreadPair(std::move(reader), readerContext, std::move(writer), writerContext,
                                       log4cplus::ERROR_LOG_LEVEL, {"WorkerThreadRead", "WorkerThreadWrite"});
}
