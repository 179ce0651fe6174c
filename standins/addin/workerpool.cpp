#include "workerpool.h"

#include "datasourceanswer.h"
#include "packetreport.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// A worker asks for its source as soon as it has connected.
constexpr auto RequestTime = std::chrono::seconds(5);
// That request, the only first packet served: the header and three bytes.
constexpr std::size_t RequestLength = wire::HeaderLength + 3;

std::uint32_t packetType(const wire::Bytes &bytes)
{
    return wire::field(bytes, wire::TypeOffset);
}

} // namespace

WorkerPool::WorkerPool(std::string workerProgram, WorkerEndpoint::Settings endpoint,
                       const ImageAnswerTap::Settings &imageAnswers, WorkerWatch &watch, Send toRelay, Report report)
    : m_workerProgram(std::move(workerProgram))
    , m_endpoint(std::move(endpoint))
    , m_watch(watch)
    , m_toRelay(std::move(toRelay))
    , m_report(std::move(report))
    , m_imageAnswers(imageAnswers)
{}

WorkerPool::~WorkerPool()
{
    m_stopping = true;
    m_endpoint.stop();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    m_endpoint.close();
    // Every connection ends, and its thread with it (m_connections waits for them).
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &pipe : m_pipes)
            pipe->hangUp();
    }
    // The workers end on their own, without a pipe; the watch reaps them.
    std::vector<std::uint64_t> tickets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tickets = m_watchTickets;
    }
    for (const std::uint64_t ticket : tickets)
        m_watch.forget(ticket);
}

bool WorkerPool::listen()
{
    if (!m_endpoint.listen())
        return false;
    m_acceptThread = std::thread([this] { acceptWorkers(); });
    return true;
}

bool WorkerPool::startWorker(const Request &request)
{
    const std::uint32_t connectionId = request.connectionId;
    auto worker = std::make_shared<Worker>();
    worker->request = request;
    {
        // Known before it runs: a worker may connect at once, and its
        // connection, told apart under this mutex, must not find it unknown.
        std::lock_guard<std::mutex> lock(m_mutex);
        platform::Process process = startWatchable(connectionId);
        if (process.isValid()) {
            worker->processId = process.id();
            m_workers[connectionId] = worker;
            pruneWatchTickets();
            m_watchTickets.push_back(m_watch.watch(std::move(process), "id=" + std::to_string(connectionId),
                                                   [this, connectionId](int) { onWorkerEnded(connectionId); }));
        }
    }
    if (worker->processId == 0) {
        m_report("worker not started id=" + std::to_string(connectionId));
        return false;
    }
    m_report("worker started id=" + std::to_string(connectionId) + " pid=" + std::to_string(worker->processId));
    return true;
}

platform::Process WorkerPool::startWatchable(std::uint32_t connectionId)
{
    platform::Process process = platform::Process::start(m_workerProgram, m_endpoint.workerArguments(connectionId));
    if (process.isValid() && process.endedDescriptor() < 0)
        process.terminate();
    return process;
}

void WorkerPool::pruneWatchTickets()
{
    m_watchTickets.erase(std::remove_if(m_watchTickets.begin(), m_watchTickets.end(),
                                        [this](std::uint64_t ticket) { return !m_watch.watches(ticket); }),
                         m_watchTickets.end());
}

bool WorkerPool::deliver(const wire::Bytes &packet)
{
    const std::uint32_t relayConnection = wire::field(packet, wire::TunnelConnectionIdOffset);
    std::shared_ptr<Worker> worker;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = std::find_if(m_workers.begin(), m_workers.end(), [&](const auto &entry) {
            return entry.second->request.relayConnection == relayConnection;
        });
        if (found == m_workers.end())
            return false;
        worker = found->second;
    }
    if (!worker->toWorker.queue(packet)) {
        m_report("worker id=" + std::to_string(worker->request.connectionId) + " reads nothing: connection ended");
        endConnection(worker);
    }
    return true;
}

void WorkerPool::acceptWorkers()
{
    for (;;) {
        platform::PeerSocket client = m_endpoint.accept();
        if (m_stopping || !client.isValid())
            return;
        auto pipe = std::make_shared<PacketPeer>(std::move(client));
        if (const std::shared_ptr<Worker> worker = claim(pipe))
            m_connections.start([this, worker, pipe] { serveWorker(worker, pipe); });
        else
            pipe->hangUp();
    }
}

std::shared_ptr<WorkerPool::Worker> WorkerPool::claim(const std::shared_ptr<PacketPeer> &pipe)
{
    // startWorker records a worker before it lets go of the mutex it took
    // before it started the worker: a worker that made this connection is
    // among the candidates, which are read under that mutex. Which of them made
    // it is told outside, as it may read the kernel's socket diagnostics and
    // every candidate's descriptors, while packets for workers wait for the mutex.
    const platform::PeerProcess peer = pipe->peerProcessAmong(unclaimedWorkerProcesses());
    std::shared_ptr<Worker> worker;
    if (peer.answer == platform::PeerProcess::Answer::OneOfThem) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Gone when it ended meanwhile.
        worker = unclaimedWorkerOfProcess(peer.processId);
        if (worker) {
            worker->claimed = true;
            m_pipes.push_back(pipe);
        }
    }
    if (peer.answer == platform::PeerProcess::Answer::CannotTell)
        m_report("worker hung up on: which process made it cannot be told");
    else if (!worker)
        m_report("worker hung up on: made by no worker started here and not yet served");
    return worker;
}

std::vector<int> WorkerPool::unclaimedWorkerProcesses()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int> processes;
    for (const auto &entry : m_workers)
        if (!entry.second->claimed)
            processes.push_back(entry.second->processId);
    return processes;
}

std::shared_ptr<WorkerPool::Worker> WorkerPool::unclaimedWorkerOfProcess(int processId) const
{
    const auto found = std::find_if(m_workers.begin(), m_workers.end(), [processId](const auto &entry) {
        return entry.second->processId == processId && !entry.second->claimed;
    });
    return found == m_workers.end() ? nullptr : found->second;
}

void WorkerPool::serveWorker(const std::shared_ptr<Worker> &worker, const std::shared_ptr<PacketPeer> &pipe)
{
    if (answered(worker, pipe))
        relayFromWorker(*worker, *pipe);
    else
        pipe->hangUp();
    endConnection(worker);
    // The pipe closes with its last user, the worker's writer among them.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pipes.erase(std::find(m_pipes.begin(), m_pipes.end(), pipe));
}

bool WorkerPool::answered(const std::shared_ptr<Worker> &worker, const std::shared_ptr<PacketPeer> &pipe)
{
    const wire::Bytes request = pipe->read(RequestLength, RequestTime);
    if (request.empty()) {
        m_report("worker hung up on: no request for a source");
        return false;
    }
    m_report("worker " + packetReport(request));
    const Request &settings = worker->request;
    if (packetType(request) != wire::DataSourceInfoType
        || wire::field(request, wire::TunnelConnectionIdOffset) != settings.connectionId || !take(worker, pipe)) {
        m_report("worker refused");
        return false;
    }
    wire::Header header = wire::headerOf(request);
    header.tunnelConnectionId = settings.relayConnection;
    header.remoteConnectionId = settings.connectionId;
    const wire::Bytes answer =
        wire::packet(header, dataSourceAnswerPayload(settings.dataSourceId, {},
                                                     {settings.compression, settings.jpegQuality, settings.zipLevel, 0},
                                                     settings.identity));
    // A worker whose pipe fails here has its connection ended as its pipe is read.
    if (pipe->write(answer))
        m_report("worker answer " + packetReport(answer));
    worker->toWorker.connect(pipe);
    return true;
}

bool WorkerPool::take(const std::shared_ptr<Worker> &worker, const std::shared_ptr<PacketPeer> &pipe)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_workers.find(worker->request.connectionId);
    if (found == m_workers.end() || found->second != worker)
        return false;
    worker->pipe = pipe;
    return true;
}

void WorkerPool::relayFromWorker(Worker &worker, PacketPeer &pipe)
{
    for (wire::Bytes packet = pipe.read(); !packet.empty(); packet = pipe.read()) {
        // Every packet of the worker belongs to the relay's connection.
        wire::setField(packet, wire::TunnelConnectionIdOffset, worker.request.relayConnection);
        if (packetType(packet) == wire::TunnelDestroyType) {
            std::lock_guard<std::mutex> lock(m_mutex);
            worker.hostTold = true;
        }
        if (!m_imageAnswers.pass(packet)) {
            m_report("hung up on worker id=" + std::to_string(worker.request.connectionId) + " in an image answer");
            pipe.hangUp();
            return;
        }
        m_report("from worker " + packetReport(packet));
        m_toRelay(packet);
    }
}

void WorkerPool::onWorkerEnded(std::uint32_t connectionId)
{
    std::shared_ptr<Worker> worker;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_workers.find(connectionId);
        // A worker that connected ends its connection as its pipe closes,
        // after the packets it sent before have been relayed.
        if (found == m_workers.end() || found->second->pipe)
            return;
        worker = found->second;
    }
    endConnection(worker);
}

void WorkerPool::endConnection(const std::shared_ptr<Worker> &worker)
{
    bool hostTold = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workers.erase(worker->request.connectionId);
        hostTold = std::exchange(worker->hostTold, true);
        if (worker->pipe)
            worker->pipe->hangUp();
    }
    if (!hostTold && !m_stopping)
        m_toRelay(wire::tunnelDestroy(worker->request.relayConnection, worker->request.connectionId));
}
