#include "connectiontesting.h"
#include "packet/unkownpacket.h"
#include "platform/wait.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using quillmere::common::SharedPtr;
using quillmere::common::SyncedPacketQueue;
using quillmere::packet::BasePacket;
using namespace connectiontesting;

namespace {

SyncedPacketQueue::PacketPtr makePacket(std::uint32_t connectionId, std::uint32_t number = 0,
                                        std::uint32_t payloadLength = 0)
{
    return packetFrom(packetBytes(0x00012345, payloadLength, connectionId, number));
}

bool isSignalled(const platform::EventHandle &event)
{
    return platform::waitForAny({platform::Waitable::forEvent(*event)}, 0) == platform::WAIT_OBJECT_0;
}

TEST(SyncedPacketQueue, CountsWhatPassesThrough)
{
    SyncedPacketQueue queue;
    SyncedPacketQueue::PacketPtr empty;
    queue.push(empty);
    EXPECT_EQ(queue.getPacketCount(), 0);
    EXPECT_EQ(queue.takePacketDelta(), 0u);

    auto first = makePacket(1, 0, 8);
    queue.push(first);
    EXPECT_FALSE(first) << "the queue takes over the caller's reference";
    auto second = makePacket(2);
    queue.push(second);
    queue.countBytes(100);
    EXPECT_EQ(queue.getPacketCount(), 2);
    EXPECT_EQ(queue.takePacketDelta(), 3u);
    EXPECT_EQ(queue.takeByteDelta(), 40u + 32u + 100u);
    EXPECT_EQ(queue.takeByteDelta(), 0u);

    EXPECT_TRUE(queue.takePacketByConnectionID(2));
    EXPECT_EQ(queue.getPacketCount(), 1);
    EXPECT_EQ(queue.takePacketDelta(), 0u);
}

// A writer that has ended takes nothing any more: its packets, queued or pushed
// later, are completed at once, so that nobody waits for a write that never comes.
TEST(SyncedPacketQueue, ClosedKeyCompletesQueuedAndLaterPackets)
{
    SyncedPacketQueue queue;
    const SyncedPacketQueue::Key key{SyncedPacketQueue::Key::Field::TunnelConnectionId, 7};
    const auto queuedEvent = platform::createEvent(platform::Event::Reset::Manual);
    auto queued = makePacket(7);
    queued->setCompletionEvent(queuedEvent);
    queue.push(queued);
    auto other = makePacket(8);
    queue.push(other);

    queue.close(key);
    EXPECT_TRUE(isSignalled(queuedEvent));
    EXPECT_EQ(queue.getPacketCount(), 1);
    const auto laterEvent = platform::createEvent(platform::Event::Reset::Manual);
    auto later = makePacket(7);
    later->setCompletionEvent(laterEvent);
    queue.push(later);
    EXPECT_TRUE(isSignalled(laterEvent));
    EXPECT_FALSE(queue.hasPacketFor(key));

    // A new writer for the key takes its packets again.
    queue.open(key);
    auto again = makePacket(7);
    queue.push(again);
    EXPECT_TRUE(queue.takePacketFor(key));
    EXPECT_TRUE(queue.takePacketByConnectionID(8));
}

TEST(SyncedPacketQueue, TakesTheOldestMatchAndLeavesOthers)
{
    SyncedPacketQueue queue;
    for (std::uint32_t number = 1; number <= 4; ++number) {
        auto packet = makePacket(number % 2 + 1, number);
        packet->setOwnerTag(number <= 2 ? 0xA : 0xB);
        queue.push(packet);
    }
    EXPECT_EQ(queue.takePacketByConnectionID(1)->getPacketNumber(), 2u);
    EXPECT_EQ(queue.takePacketByOwner(0xB)->getPacketNumber(), 3u);
    EXPECT_TRUE(queue.hasPacketForConnectionID(2));
    EXPECT_FALSE(queue.hasPacketForOwner(0xC));
    EXPECT_FALSE(queue.takePacketByConnectionID(9));
    EXPECT_EQ(queue.getPacketCount(), 2);
}

TEST(SyncedPacketQueue, SignalsListeners)
{
    SyncedPacketQueue queue;
    const auto early = platform::createEvent(platform::Event::Reset::Auto);
    queue.addListener(early, 1);
    queue.addListener(early, 1);
    auto packet = makePacket(7);
    queue.push(packet);
    EXPECT_TRUE(isSignalled(early)) << "every push wakes every listener, whatever its key";
    EXPECT_FALSE(isSignalled(early)) << "a listener event resets when its waiter wakes";

    const auto late = platform::createEvent(platform::Event::Reset::Auto);
    queue.addListener(late, 2);
    EXPECT_TRUE(isSignalled(late)) << "a listener that comes while packets wait is woken at once";

    queue.removeListener(early, 1);
    auto another = makePacket(7);
    queue.push(another);
    EXPECT_FALSE(isSignalled(early));
    EXPECT_TRUE(isSignalled(late));
}

// Producers and consumers on many threads: every packet comes out once.
TEST(SyncedPacketQueue, LosesNothingUnderContention)
{
    Watchdog watchdog;
    constexpr int Producers = 4;
    constexpr int Consumers = 4;
    constexpr std::uint32_t PerProducer = 5000;
    SyncedPacketQueue queue;
    std::atomic<std::uint32_t> taken{0};
    std::vector<std::set<std::uint32_t>> seen(Consumers);

    std::vector<std::thread> threads;
    for (int c = 0; c < Consumers; ++c) {
        threads.emplace_back([&, c] {
            const auto wake = platform::createEvent(platform::Event::Reset::Auto);
            queue.addListener(wake, c);
            while (taken.load() < Producers * PerProducer) {
                if (auto packet = queue.takePacketByConnectionID(c)) {
                    seen[c].insert(packet->getPacketNumber());
                    ++taken;
                } else {
                    platform::waitForAny({platform::Waitable::forEvent(*wake)}, 10);
                }
            }
            queue.removeListener(wake, c);
        });
    }
    for (int p = 0; p < Producers; ++p) {
        threads.emplace_back([&, p] {
            for (std::uint32_t i = 0; i < PerProducer; ++i) {
                const std::uint32_t number = p * PerProducer + i + 1;
                auto packet = makePacket(number % Consumers, number);
                queue.pushForConnection(packet, number % Consumers);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();

    std::size_t total = 0;
    for (int c = 0; c < Consumers; ++c) {
        total += seen[c].size();
        for (const std::uint32_t number : seen[c])
            EXPECT_EQ(number % Consumers, static_cast<std::uint32_t>(c));
    }
    EXPECT_EQ(total, std::size_t(Producers) * PerProducer);
    EXPECT_EQ(queue.getPacketCount(), 0);
}

} // namespace
