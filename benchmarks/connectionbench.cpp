// Measures what the connection layer costs beside plain sockets: packets of
// 1 MiB and small packets go through a writer thread and a reader thread over
// the named-pipe and virtual-channel stand-ins, and the same bytes are copied
// over a plain socket pair of the same kind. Prints throughput, round-trip
// time and the system calls per packet (where the benchmark may trace, as root)
// side by side.

#include "connection/backpressure.h"
#include "connection/connectiontcpip.h"
#include "packet/unkownpacket.h"
#include "platform/namedpipe.h"
#include "platform/peersocket.h"
#include "platform/thread.h"
#include "platform/virtualchannel.h"
#include "platform/wait.h"
#include "support/socketpair.h"
#include "support/systemcallcounter.h"
#include "support/testthreads.h"
#include "utilities/silentlogging.h"

#include <QTemporaryDir>
#include <QtGlobal>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include <unistd.h>

using namespace quillmere::connection;
using quillmere::common::ConnectionThreadContext;
using quillmere::common::SharedPtr;
using quillmere::common::SyncedPacketQueue;
using quillmere::packet::BasePacket;
using testing_support::QueueingReader;
using testing_support::QueueWriter;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int ConnectionId = 1;
// Packets made for a producer to send again and again: more than back-pressure
// lets wait and be written at once, so that none is on its way twice.
constexpr int Pool = 16;
const SyncedPacketQueue::Key OwnConnection{SyncedPacketQueue::Key::Field::TunnelConnectionId, ConnectionId};
constexpr int RoundTrips = 2000;

// What one measurement took: its time, and the system calls that every thread
// of this process entered meanwhile, per packet (negative when not counted).
struct Cost
{
    double value = 0;
    double callsPerPacket = -1;
};

// Counting starts before `work` starts its threads, which inherit the counters.
Cost measure(int packets, const std::function<double()> &work)
{
    const testing_support::SystemCallCounter counter(getpid());
    const std::uint64_t before = counter.total();
    Cost cost;
    cost.value = work();
    if (counter.isCounting())
        cost.callsPerPacket = double(counter.total() - before) / packets;
    return cost;
}

std::string callsText(const Cost &cost)
{
    if (cost.callsPerPacket < 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", cost.callsPerPacket);
    return text;
}

struct Transport
{
    const char *name;
    platform::Handle::Kind kind;
    std::function<std::pair<platform::Handle, platform::Handle>()> connect;
};

std::pair<platform::Handle, platform::Handle> connectPipe()
{
    const std::wstring name = L"\\\\.\\pipe\\zqnbench\\session_1";
    const platform::Handle listener = platform::createNamedPipeListener(name);
    platform::Handle client = platform::openNamedPipe(name);
    return {client, platform::acceptNamedPipeClient(listener)};
}

std::pair<platform::Handle, platform::Handle> connectChannel()
{
    const platform::Handle listener = platform::virtualChannelListen("ZQNBENCH");
    platform::Handle client = platform::virtualChannelOpen("ZQNBENCH");
    return {client, platform::virtualChannelAccept(listener)};
}

SharedPtr<BasePacket> makePacket(std::uint32_t payloadLength)
{
    auto packet = quillmere::packet::UnkownPacket::create();
    packet->initPacket(32 + payloadLength);
    packet->setVersion(2);
    packet->setType(0x00012345);
    packet->setTunnelConnectionID(ConnectionId);
    return SharedPtr<BasePacket>(std::move(packet));
}

// The far end's reader: counts what arrives and, for round trips, sends every
// packet straight back through its own writer.
class FarReader : public quillmere::thread::ThreadReadBase
{
public:
    FarReader(std::unique_ptr<ConnectionBase> connection, SharedPtr<ConnectionThreadContext> own,
              SharedPtr<ConnectionThreadContext> peer, SyncedPacketQueue &echo, platform::Event &counted)
        : ThreadReadBase(std::move(connection), ConnectionId, std::move(own), std::move(peer), nullptr, true)
        , m_echo(echo)
        , m_counted(counted)
    {}

    void expect(int packets, bool echo)
    {
        m_remaining = packets;
        m_echoing = echo;
    }
    void handlePacket() override
    {
        if (m_echoing)
            m_echo.push(m_currentPacket);
        if (--m_remaining == 0)
            m_counted.set();
    }
    void pushThreadName() override {}

private:
    SyncedPacketQueue &m_echo;
    platform::Event &m_counted;
    std::atomic<int> m_remaining{0};
    std::atomic<bool> m_echoing{false};
};

// Both ends of one tunnel, each with its reader and writer.
class Tunnel
{
public:
    explicit Tunnel(const Transport &transport)
    {
        auto [near, far] = transport.connect();
        ConnectionTcpIp nearConnection;
        nearConnection.initConnection(near);
        ConnectionTcpIp farConnection;
        farConnection.initConnection(far);
        testing_support::startQueuePair(nearConnection, ConnectionId, m_nearContext, m_nearReceived, m_nearOutgoing);
        auto farWriterContext = std::make_shared<ConnectionThreadContext>();
        auto farReader = std::make_unique<FarReader>(farConnection.clone(), m_farContext, farWriterContext,
                                                     m_farOutgoing, m_counted);
        // The reader's thread owns it; this tunnel stops that thread before it goes.
        m_farReader = farReader.get();
        quillmere::thread::startThreadPair(std::move(farReader), m_farContext,
                                           std::make_unique<QueueWriter>(farConnection.clone(), ConnectionId,
                                                                         farWriterContext, m_farContext, m_farOutgoing),
                                           farWriterContext);
    }

    ~Tunnel()
    {
        for (const auto &context : {m_nearContext, m_farContext}) {
            context->requestStop();
            context->waitForEnd();
        }
    }

    // Seconds to move `count` packets of `payload` bytes to the far end.
    double send(int count, std::uint32_t payload)
    {
        m_farReader->expect(count, false);
        // The producer sends the same few packets again and again: what is
        // measured is the way through, not making packets. It is held back as a
        // program's producer is, by the queue's back-pressure.
        std::vector<SharedPtr<BasePacket>> packets;
        for (int i = 0; i < Pool; ++i)
            packets.push_back(makePacket(payload));
        const platform::Event neverStopped(platform::Event::Reset::Manual);
        const auto logger = log4cplus::Logger::getInstance("connectionbench");
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            quillmere::connection::waitForQueue(m_nearOutgoing, OwnConnection, neverStopped, logger, "Waiting ");
            auto packet = packets[i % Pool];
            m_nearOutgoing.push(packet);
        }
        platform::waitForAny({platform::Waitable::forEvent(m_counted)}, platform::INFINITE);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Microseconds of one round trip of a small packet.
    double roundTrip()
    {
        m_farReader->expect(RoundTrips, true);
        // As a program's consumer waits: one listener for all its answers.
        const auto arrived = platform::createEvent(platform::Event::Reset::Auto);
        m_nearReceived.addListener(arrived, OwnConnection);
        const auto start = Clock::now();
        for (int i = 0; i < RoundTrips; ++i) {
            auto packet = makePacket(64);
            m_nearOutgoing.push(packet);
            while (!m_nearReceived.takePacketByConnectionID(ConnectionId))
                platform::waitForAny({platform::Waitable::forEvent(*arrived)}, platform::INFINITE);
        }
        const double microseconds = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        m_nearReceived.removeListener(arrived);
        return microseconds / RoundTrips;
    }

private:
    SharedPtr<ConnectionThreadContext> m_nearContext = std::make_shared<ConnectionThreadContext>();
    SharedPtr<ConnectionThreadContext> m_farContext = std::make_shared<ConnectionThreadContext>();
    SyncedPacketQueue m_nearReceived;
    SyncedPacketQueue m_nearOutgoing;
    SyncedPacketQueue m_farOutgoing;
    platform::Event m_counted{platform::Event::Reset::Auto};
    FarReader *m_farReader = nullptr;
};

// The same bytes over a plain socket pair: one thread sends, one receives.
double rawSend(platform::Handle::Kind kind, int count, std::uint32_t payload)
{
    auto [near, far] = testing_support::createSocketPair(kind);
    const std::size_t size = 32 + payload;
    const auto start = Clock::now();
    platform::Thread receiver([far = far, count, size] {
        std::vector<char> buffer(size);
        for (int i = 0; i < count; ++i)
            platform::receiveAll(far, buffer.data(), size);
    });
    std::vector<char> bytes(size, 'r');
    for (int i = 0; i < count; ++i)
        platform::sendAll(near, bytes.data(), size);
    receiver.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double rawRoundTrip(platform::Handle::Kind kind)
{
    auto [near, far] = testing_support::createSocketPair(kind);
    std::vector<char> message(32 + 64, 'p');
    platform::Thread echo([far = far, size = message.size()] {
        std::vector<char> buffer(size);
        for (int i = 0; i < RoundTrips; ++i) {
            platform::receiveAll(far, buffer.data(), size);
            platform::sendAll(far, buffer.data(), size);
        }
    });
    const auto start = Clock::now();
    for (int i = 0; i < RoundTrips; ++i) {
        platform::sendAll(near, message.data(), message.size());
        platform::receiveAll(near, message.data(), message.size());
    }
    echo.join();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / RoundTrips;
}

void report(const Transport &transport, const char *label, int count, std::uint32_t payload)
{
    const double megabytes = double(count) * (32 + payload) / (1024.0 * 1024.0);
    const Cost tunnel = measure(count, [&] {
        Tunnel pair(transport);
        return pair.send(count, payload);
    });
    const Cost raw = measure(count, [&] { return rawSend(transport.kind, count, payload); });
    std::printf("%-8s %-14s %12.1f %12.1f %8.2f %10s %10s\n", transport.name, label, megabytes / tunnel.value,
                megabytes / raw.value, raw.value / tunnel.value, callsText(tunnel).c_str(), callsText(raw).c_str());
}

void reportRoundTrip(const Transport &transport)
{
    const Cost tunnel = measure(RoundTrips, [&] {
        Tunnel pair(transport);
        return pair.roundTrip();
    });
    const Cost raw = measure(RoundTrips, [&] { return rawRoundTrip(transport.kind); });
    std::printf("%-8s %12.1f %12.1f %8.2f %10s %10s\n", transport.name, tunnel.value, raw.value,
                tunnel.value / raw.value, callsText(tunnel).c_str(), callsText(raw).c_str());
}

} // namespace

// Optional argument: "pipe" or "channel" measures that path alone.
int main(int argc, char **argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    // The connections log, and nothing here is to be read but the figures.
    quillmere::logging::silenceUnconfiguredLogging();
    // Pipes and channels of the measurement live in a folder of their own.
    QTemporaryDir runtime(QStringLiteral("/tmp/zqnbench-XXXXXX"));
    qputenv("ZQN_RUNTIME_DIR", runtime.path().toUtf8());
    qputenv("ZQN_SESSION_ID", "1");

    const Transport transports[] = {
        {"pipe", platform::Handle::Kind::Stream, connectPipe},
        {"channel", platform::Handle::Kind::Message, connectChannel},
    };
    std::printf("Throughput in MiB/s (tunnel: writer and reader threads; raw: a plain socket pair),\n"
                "and system calls per packet, both ends together\n");
    std::printf("%-8s %-14s %12s %12s %8s %10s %10s\n", "path", "packets", "tunnel", "raw", "ratio", "calls", "raw calls");
    for (const Transport &transport : transports) {
        if (!only.empty() && only != transport.name)
            continue;
        report(transport, "512 x 1 MiB", 512, 1024 * 1024);
        report(transport, "100000 x 64 B", 100000, 64);
    }
    std::printf("\nRound trip of a 64-byte packet in microseconds, and system calls per round trip\n");
    std::printf("%-8s %12s %12s %8s %10s %10s\n", "path", "tunnel", "raw", "ratio", "calls", "raw calls");
    for (const Transport &transport : transports) {
        if (!only.empty() && only != transport.name)
            continue;
        reportRoundTrip(transport);
    }
    return 0;
}
