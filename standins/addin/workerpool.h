#pragma once

#include "connectionthreads.h"
#include "imageanswertap.h"
#include "support/packetpeer.h"
#include "twain/twaintypes.h"
#include "workerendpoint.h"
#include "workerpipewriter.h"
#include "workerwatch.h"

#include <atomic>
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
// the packets relayed both ways. A connection is taken only when the process
// that made it is a worker started here and not yet served, and only one for
// each worker; any other is hung up on at once. The one taken has a few seconds
// and the length of a request to ask for that worker's source, and is served
// then; otherwise it is hung up on, and the worker's connection ends. A worker
// that ends without echoing a destroy, before it has been served or after, ends
// its connection on the host with a destroy; so does one that reads nothing
// while packets for it pile up. The watch reaps every worker as it ends. Going
// away ends every worker's connection: their connections close, and the
// workers end by themselves, reaped by the watch, which outlives the pool.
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
        // A connection its process made has been taken for it: no other is.
        bool claimed = false;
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
    // The worker, started here and neither served nor taken yet, whose process
    // made the connection: the connection is taken for it. Nothing for any other.
    std::shared_ptr<Worker> claim(const std::shared_ptr<PacketPeer> &pipe);
    // Of the workers that no connection has been taken for yet.
    std::vector<int> unclaimedWorkerProcesses();
    // The worker of the process when no connection has been taken for it yet;
    // under the mutex.
    std::shared_ptr<Worker> unclaimedWorkerOfProcess(int processId) const;
    void serveWorker(const std::shared_ptr<Worker> &worker, const std::shared_ptr<PacketPeer> &pipe);
    // Whether the connection's first packet, within its time and length, asks
    // for the worker's source: it is answered then, and the worker served on
    // this connection.
    bool answered(const std::shared_ptr<Worker> &worker, const std::shared_ptr<PacketPeer> &pipe);
    // The worker is served on this connection, unless it has ended.
    bool take(const std::shared_ptr<Worker> &worker, const std::shared_ptr<PacketPeer> &pipe);
    void relayFromWorker(Worker &worker, PacketPeer &pipe);
    // A worker that ended before it was served: nobody else ends its connection.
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
    // Every connection taken, hung up when the pool goes.
    std::vector<std::shared_ptr<PacketPeer>> m_pipes;
    std::thread m_acceptThread;
    // Last: its threads, which use the rest, have ended before the rest goes.
    ConnectionThreads m_connections;
};
