// Watches idle relays: zqnrelay with its tunnel up to the add-in stand-in,
// which lists one test scanner, and no data source connected, as a relay
// spends most of a session. Prints how often each relay's threads woke while
// it was watched (their voluntary context switches in /proc: a thread that
// wakes gives the processor up again when it waits again), and its memory:
// resident (VmRSS) and its proportional share (PSS, where each shared page is
// divided among the processes that map it), with this relay alone and with a
// host's worth of relays, one per session, beside it.
//
// Without a system tray the relay shows its window, as it does with no
// display at all (Qt's offscreen platform): that relay paints its statistics.
// Given an X display with a tray, the relays run there, their windows hidden
// in the tray as a user's relay is (target: no wake-up at all); a relay
// without a display is watched beside them.
//
// Usage: relayidlebench [seconds] [relays] [display]   (default 60, 100, none)
#include "scanchain.h"
#include "support/processprobe.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const QString Scanner = QStringLiteral("PixelType=RGB\nWidth=850\nHeight=1100\nResolution=100\nPages=1\n");
constexpr int CompressionMethod = 2;
constexpr int JpegQuality = 80;
// What the relay still does once its start-up handshake has ended (the last
// log lines, the first paint of nothing) is not idling yet.
constexpr std::chrono::seconds Settling{2};

std::unique_ptr<ScanChain> startIdleRelay(const QString &display)
{
    auto chain = std::make_unique<ScanChain>(Scanner, CompressionMethod, JpegQuality, display);
    return chain->isRunning() ? std::move(chain) : nullptr;
}

// The waits of each thread between two readings; a thread that came or went
// in between counts from 0.
long long printWakeUps(const std::map<std::string, long long> &before, const std::map<std::string, long long> &after)
{
    long long total = 0;
    for (const auto &[thread, waits] : after) {
        const auto earlier = before.find(thread);
        const long long woke = waits - (earlier != before.end() ? earlier->second : 0);
        total += woke;
        if (woke != 0)
            std::printf("  %-32s woke %lld times\n", thread.c_str(), woke);
    }
    return total;
}

void printMemory(const char *when, const testing_support::ProcessProbe &relay)
{
    std::printf("relay memory %s: resident %.1f MiB, proportional share %.1f MiB\n", when,
                relay.residentKiB() / 1024.0, relay.proportionalKiB() / 1024.0);
}

// The relays, each under its title, watched over the same time.
void watchWakeUps(const std::vector<std::pair<QString, const ScanChain *>> &watched, int seconds)
{
    std::vector<std::map<std::string, long long>> before;
    for (const auto &relay : watched)
        before.push_back(testing_support::ProcessProbe(relay.second->relayProcessId()).waitsByThread());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (std::size_t i = 0; i < watched.size(); ++i) {
        std::printf("idle relay, tunnel up, %s, watched for %d s (%zu threads):\n", qPrintable(watched[i].first),
                    seconds, before[i].size());
        const long long wakeUps = printWakeUps(
            before[i], testing_support::ProcessProbe(watched[i].second->relayProcessId()).waitsByThread());
        std::printf("  wake-ups: %lld, %.1f a minute\n\n", wakeUps, wakeUps * 60.0 / seconds);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int relays = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const QString display = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();

    const std::unique_ptr<ScanChain> offscreen = startIdleRelay(QString());
    const std::unique_ptr<ScanChain> inTray = display.isEmpty() ? nullptr : startIdleRelay(display);
    if (!offscreen || (!display.isEmpty() && !inTray)) {
        std::fprintf(stderr, "a relay did not start (what the programs printed went to standard error)\n");
        return 1;
    }
    std::this_thread::sleep_for(Settling);
    std::vector<std::pair<QString, const ScanChain *>> watched{
        {QStringLiteral("no display (window shown)"), offscreen.get()}};
    if (inTray)
        watched.emplace_back(QStringLiteral("window in the tray of display ") + display, inTray.get());
    watchWakeUps(watched, seconds);

    const testing_support::ProcessProbe relay(watched.back().second->relayProcessId());
    printMemory("alone", relay);
    std::vector<std::unique_ptr<ScanChain>> others;
    while (static_cast<int>(others.size()) + 1 < relays) {
        others.push_back(startIdleRelay(display));
        if (!others.back()) {
            std::fprintf(stderr, "relay %zu did not start\n", others.size() + 1);
            return 1;
        }
    }
    std::this_thread::sleep_for(Settling);
    printMemory(qPrintable(QStringLiteral("with %1 relays").arg(relays)), relay);
    long long shares = relay.proportionalKiB();
    for (const auto &other : others)
        shares += testing_support::ProcessProbe(other->relayProcessId()).proportionalKiB();
    std::printf("proportional share of all %d relays together: %.1f MiB, %.1f MiB each\n", relays, shares / 1024.0,
                shares / 1024.0 / relays);
    return 0;
}
