#pragma once

#include "connectionthreads.h"
#include "imageanswertap.h"
#include "support/packetpeer.h"
#include "twain/twaintypes.h"
#include "workerendpoint.h"
#include "workerpipewriter.h"
#include "workerwatch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The add-in's worker side for one tunnel: one zqnagent per accepted tunnel
// request, started with the method and connection string of the add-in's
// endpoint (its pipe, or a TCP port) and its connection id, served there, and
// the packets relayed both ways. A connection is served only when its first
// packet asks for the source of a worker started here, not yet served, and the
// connection is that worker's own (made by its process); any other is hung up
// on. Until it has said so, a connection has a few seconds and the length of
// that request, and only a few may wait at a time: one more is hung up on at
// once. A worker that ends without echoing a destroy, before it has connected or
// after, ends its connection on the host with a destroy; so does one that reads
// nothing while packets for it pile up. The watch reaps every worker as it
// ends. Going away ends every worker's connection: their connections close, and
// the workers end by themselves, reaped by the watch, which outlives the pool.
class WorkerPool
{
public:
    // What the tunnel request asked for and which source serves it.
    struct Request
    {
        std::uint32_t relayConnection;
        std::uint32_t connectionId;
        std::int32_t compression;
        std::int32_t jpegQuality;
        std::int32_t zipLevel;
        TW_IDENTITY identity;
        std::uint32_t dataSourceId;
    };
    using Send = std::function<bool(const wire::Bytes &)>;
    using Report = std::function<void(const std::string &)>;

    WorkerPool(std::string workerProgram, WorkerEndpoint::Settings endpoint,
               const ImageAnswerTap::Settings &imageAnswers, WorkerWatch &watch, Send toRelay, Report report);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Serves the endpoint; false when it cannot.
    bool listen();
    // The method and connection string that the workers are started with.
    std::string endpoint() const { return m_endpoint.description(); }
    // Starts the worker of an accepted request; false when it cannot be started.
    bool startWorker(const Request &request);
    // A packet from the relay for the worker of its connection; it waits until
    // that worker has connected. False when no worker serves the connection.
    bool deliver(const wire::Bytes &packet);

private:
    struct Worker
    {
        Request request;
        // Of the process started for the connection id: only a connection it
        // made is served.
        int processId = 0;
        WorkerPipeWriter toWorker;
        std::shared_ptr<PacketPeer> pipe;
        // The host has heard of the connection's end: the worker echoed its
        // destroy, or the add-in sent one.
        bool hostTold = false;
    };

    // The worker of a connection id, started where its end can be watched;
    // invalid when it could not be started, or not watched: nobody would
    // reap it then.
    platform::Process startWatchable(std::uint32_t connectionId);
    // Forgets the tickets of workers whose end has been handled.
    void pruneWatchTickets();
    void acceptWorkers();
    // Takes the connection as one that has yet to say whose it is, unless too
    // many wait so already.
    bool admit(const std::shared_ptr<PacketPeer> &pipe);
    void serveWorker(const std::shared_ptr<PacketPeer> &pipe);
    // The worker that the connection's first packet, within its time and
    // length, asks for and that is served on it; nothing for any other.
    std::shared_ptr<Worker> workerOf(const std::shared_ptr<PacketPeer> &pipe);
    // The worker that the request asks for, answered on its connection; nothing
    // when the request or the connection is not a waiting worker's.
    std::shared_ptr<Worker> attach(const wire::Bytes &request, const std::shared_ptr<PacketPeer> &pipe);
    // The worker whose source the request asks for, when it waits for its connection.
    std::shared_ptr<Worker> waitingWorker(const wire::Bytes &request);
    // The worker is served on this connection, unless another came first or it has ended.
    bool take(const std::shared_ptr<Worker> &worker, const std::shared_ptr<PacketPeer> &pipe);
    void relayFromWorker(Worker &worker, PacketPeer &pipe);
    // A worker that ended before it connected: nobody else ends its connection.
    void onWorkerEnded(std::uint32_t connectionId);
    // The connection is over: the host hears of it (once), the worker's pipe
    // is hung up and its record goes.
    void endConnection(const std::shared_ptr<Worker> &worker);

    std::string m_workerProgram;
    WorkerEndpoint m_endpoint;
    WorkerWatch &m_watch;
    Send m_toRelay;
    Report m_report;
    ImageAnswerTap m_imageAnswers;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    // By connection id.
    std::map<std::uint32_t, std::shared_ptr<Worker>> m_workers;
    // Of the workers this pool started whose end may still call into it: none
    // may once it has gone.
    std::vector<std::uint64_t> m_watchTickets;
    // Every connection, hung up when the pool goes.
    std::vector<std::shared_ptr<PacketPeer>> m_pipes;
    // The connections that have yet to say whose they are.
    std::size_t m_waiting = 0;
    std::thread m_acceptThread;
    // Last: its threads, which use the rest, have ended before the rest goes.
    ConnectionThreads m_connections;
};
