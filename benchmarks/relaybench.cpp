// Streams 1 MiB triplet packets from a virtual data source through zqnrelay to
// the add-in stand-in, which echoes them, and back; beside it, a raw copy of the
// same bytes there and back over a stand-in virtual channel. Prints both
// throughputs, the relay's peak memory, which its back-pressure bounds, and what
// each MiB that the relay passes on costs it: CPU time and system calls (these
// counted only where the benchmark may trace, as root).
//
// Usage: relaybench [packets]   (default 256)
#include "support/processprobe.h"
#include "support/relayharness.h"
#include "support/systemcallcounter.h"
#include "support/wirebytes.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t PayloadLength = 1024 * 1024;
constexpr std::uint32_t TripletType = 0x2;

// Sends `count` packets on one thread while this one takes the echoes; MiB/s of
// payload that went there and back.
double roundTrip(int count, const std::function<bool()> &send, const std::function<bool()> &receive)
{
    QElapsedTimer timer;
    timer.start();
    std::thread sender([&] {
        for (int i = 0; i < count && send(); ++i) {
        }
    });
    int received = 0;
    while (received < count && receive())
        ++received;
    sender.join();
    const double seconds = timer.nsecsElapsed() / 1e9;
    return received == count ? count * (PayloadLength / 1048576.0) / seconds : 0.0;
}

struct RelayResult
{
    double throughput = 0;
    double peakMemory = 0;
    // Over the round trips: every packet passes the relay twice, there and back.
    double mibRelayed = 0;
    double cpuSeconds = 0;
    bool callsCounted = false;
    std::uint64_t calls = 0;
    std::vector<std::uint64_t> namedCalls;
};

// The relay's CPU time and system calls while `work` runs.
void measureRelay(qint64 relayId, RelayResult &result, const std::function<void()> &work)
{
    const testing_support::ProcessProbe probe(static_cast<pid_t>(relayId));
    const testing_support::SystemCallCounter counter(static_cast<pid_t>(relayId));
    const double cpuBefore = probe.cpuSeconds();
    const std::uint64_t callsBefore = counter.total();
    const std::vector<std::uint64_t> namedBefore = counter.named();
    work();
    result.cpuSeconds = probe.cpuSeconds() - cpuBefore;
    result.callsCounted = counter.isCounting();
    result.calls = counter.total() - callsBefore;
    result.namedCalls = counter.named();
    for (std::size_t i = 0; i < namedBefore.size(); ++i)
        result.namedCalls[i] -= namedBefore[i];
}

void printRelayCost(const RelayResult &relay)
{
    if (relay.mibRelayed <= 0)
        return;
    std::printf("relay CPU per MiB relayed: %7.2f ms (%.1f MiB relayed)\n",
                1000 * relay.cpuSeconds / relay.mibRelayed, relay.mibRelayed);
    if (!relay.callsCounted) {
        std::printf("relay system calls:        not counted (tracing not allowed)\n");
        return;
    }
    std::printf("relay system calls per MiB relayed: %8.1f\n", relay.calls / relay.mibRelayed);
    const auto &names = testing_support::SystemCallCounter::namedCalls();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (relay.namedCalls[i] != 0)
            std::printf("  %-10s %8.1f\n", names[i].c_str(), relay.namedCalls[i] / relay.mibRelayed);
}

RelayResult throughRelay(const RelayEnvironment &environment, int count)
{
    ChildProcess addin(buildProgram(QStringLiteral("zqnaddin-standin")),
                       {QStringLiteral("--source"), QStringLiteral("Bench/Bench/Bench")}, environment.environment());
    if (!addin.waitForOutput(QStringLiteral("listening ZQNSCAN")))
        return {};
    ChildProcess relay(buildProgram(QStringLiteral("zqnrelay")), {}, environment.environment());
    if (!relay.waitForOutput(QStringLiteral("ConnectionServerPipe started on")))
        return {};
    std::unique_ptr<PacketPeer> dataSource = connectDataSource();
    if (!dataSource || !dataSource->write(wire::tunnelRequest(1)))
        return {};
    const wire::Bytes granted = dataSource->read();
    wire::Header header;
    header.type = TripletType;
    header.tunnelConnectionId = wire::field(granted, wire::TunnelConnectionIdOffset);
    const wire::Bytes packet = wire::packet(header, wire::Bytes(PayloadLength, 0x5A));

    RelayResult result;
    measureRelay(relay.processId(), result, [&] {
        result.throughput =
            roundTrip(count, [&] { return dataSource->write(packet); },
                      [&] { return dataSource->read().size() == packet.size(); });
    });
    result.mibRelayed = 2.0 * count * PayloadLength / 1048576.0;
    result.peakMemory = testing_support::ProcessProbe(static_cast<pid_t>(relay.processId())).peakResidentKiB() / 1024.0;
    relay.terminate();
    relay.waitForExit();
    return result;
}

double overRawChannel(int count)
{
    const std::string channel = "ZQNBENCH";
    platform::PeerSocket listener = platform::PeerSocket::listenChannel(channel);
    platform::PeerSocket client = platform::PeerSocket::connectChannel(channel);
    platform::PeerSocket echo = listener.accept();
    std::thread echoing([&] {
        std::vector<char> bytes(PayloadLength + wire::HeaderLength);
        while (echo.receiveExact(bytes.data(), bytes.size()) && echo.sendAll(bytes.data(), bytes.size())) {
        }
    });
    const std::vector<char> sent(PayloadLength + wire::HeaderLength, 0x5A);
    std::vector<char> received(sent.size());
    const double throughput = roundTrip(
        count, [&] { return client.sendAll(sent.data(), sent.size()); },
        [&] { return client.receiveExact(received.data(), received.size()); });
    client.close();
    echoing.join();
    return throughput;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 256;
    RelayEnvironment environment;
    environment.logRelayToConsole(20000);
    environment.adoptInThisProcess();

    const RelayResult relay = throughRelay(environment, count);
    const double raw = overRawChannel(count);
    std::printf("%d packets of 1 MiB, there and back\n", count);
    std::printf("through the relay:        %8.1f MiB/s\n", relay.throughput);
    std::printf("raw stand-in channel:     %8.1f MiB/s\n", raw);
    std::printf("relay / raw:              %8.2f (target: at least 0.50)\n", raw > 0 ? relay.throughput / raw : 0);
    std::printf("relay peak memory (VmHWM): %7.1f MiB (target: under 64)\n", relay.peakMemory);
    printRelayCost(relay);
    return relay.throughput > 0 && raw > 0 ? 0 : 1;
}
