/*
 * Pins down the queue that passes packets between threads: its counters, taking by connection or
 * owner, closing a key, and waking listeners. A listener's event is signalled as the number of
 * packets it follows reaches its threshold in the given direction. All tests but the last run on
 * one thread, and those about waking poll the event after each step, so a check sees just what
 * happened since the one before. The last sets four producers against four consumers to show that
 * no packet or wake-up is lost.
 */
#include "connectiontesting.h"
#include "packet/unkownpacket.h"
#include "platform/wait.h"
#include "zqntwaintunnel/syncedpacketqueue.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using quillmere::common::SharedPtr;
using quillmere::common::SyncedPacketQueue;
using quillmere::packet::BasePacket;
using namespace connectiontesting;

namespace {

// The type is the same for all packets, so tests tell them apart by connection and number. With no
// payload a packet is 32 bytes long, which the byte counts below rely on.
SyncedPacketQueue::PacketPtr makePacket(std::uint32_t connectionId, std::uint32_t number = 0,
                                        std::uint32_t payloadLength = 0)
{
    return packetFrom(packetBytes(0x00012345, payloadLength, connectionId, number));
}

// Polls with a zero timeout. A successful poll resets an auto-reset event, so asking twice after
// one signal gives true, then false; a manual-reset event stays set.
bool isSignalled(const platform::EventHandle &event)
{
    return platform::waitForAny({platform::Waitable::forEvent(*event)}, 0) == platform::WAIT_OBJECT_0;
}

TEST(SyncedPacketQueue, CountsWhatPassesThrough)
{
    SyncedPacketQueue queue;
    SyncedPacketQueue::PacketPtr empty;
    // An empty pointer is ignored: it is neither queued nor counted.
    queue.push(empty);
    EXPECT_EQ(queue.getPacketCount(), 0);
    EXPECT_EQ(queue.takePacketDelta(), 0u);

    auto first = makePacket(1, 0, 8);
    queue.push(first);
    EXPECT_FALSE(first) << "the queue takes over the caller's reference";
    auto second = makePacket(2);
    queue.push(second);
    // Adds 100 bytes and one packet to the deltas without queueing anything, hence a delta of 3
    // beside a count of 2.
    queue.countBytes(100);
    EXPECT_EQ(queue.getPacketCount(), 2);
    EXPECT_EQ(queue.takePacketDelta(), 3u);
    EXPECT_EQ(queue.takeByteDelta(), 40u + 32u + 100u);
    // Taking a delta resets it, so the 172 bytes are reported once.
    EXPECT_EQ(queue.takeByteDelta(), 0u);

    EXPECT_TRUE(queue.takePacketByConnectionID(2));
    EXPECT_EQ(queue.getPacketCount(), 1);
    // Deltas count what goes in; taking a packet out lowers the count alone.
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
    // Has to come before the push, which empties the caller's pointer.
    queued->setCompletionEvent(queuedEvent);
    queue.push(queued);
    auto other = makePacket(8);
    queue.push(other);

    queue.close(key);
    EXPECT_TRUE(isSignalled(queuedEvent));
    // The packet for connection 8 remains: closing a key leaves other keys alone.
    EXPECT_EQ(queue.getPacketCount(), 1);
    const auto laterEvent = platform::createEvent(platform::Event::Reset::Manual);
    auto later = makePacket(7);
    later->setCompletionEvent(laterEvent);
    queue.push(later);
    // The push itself signals completion, since no writer exists here that could.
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
    // Packets 1 to 4 go to connections 2, 1, 2, 1 and to owners A, A, B, B.
    for (std::uint32_t number = 1; number <= 4; ++number) {
        auto packet = makePacket(number % 2 + 1, number);
        packet->setOwnerTag(number <= 2 ? 0xA : 0xB);
        queue.push(packet);
    }
    // Connection 1 has packets 2 and 4, so 2 is the older. Owner B then has 3 and 4 and gives up
    // 3, which leaves 1 and 4 queued.
    EXPECT_EQ(queue.takePacketByConnectionID(1)->getPacketNumber(), 2u);
    EXPECT_EQ(queue.takePacketByOwner(0xB)->getPacketNumber(), 3u);
    EXPECT_TRUE(queue.hasPacketForConnectionID(2));
    EXPECT_FALSE(queue.hasPacketForOwner(0xC));
    EXPECT_FALSE(queue.takePacketByConnectionID(9));
    EXPECT_EQ(queue.getPacketCount(), 2);
}

// A writer's listener wakes when a packet of its own arrives where none of its
// own waited: not for every packet, not for other connections' packets. Each
// wake-up it does not need costs a writer a poll and an eventfd read.
TEST(SyncedPacketQueue, WakesAWriterOnlyWhenItsFirstPacketArrives)
{
    SyncedPacketQueue queue;
    const SyncedPacketQueue::Key key{SyncedPacketQueue::Key::Field::TunnelConnectionId, 7};
    const auto writer = platform::createEvent(platform::Event::Reset::Auto);
    queue.addListener(writer, key);
    EXPECT_FALSE(isSignalled(writer)) << "woken with nothing queued";

    auto other = makePacket(8);
    queue.push(other);
    EXPECT_FALSE(isSignalled(writer)) << "woken by another connection's packet";

    auto first = makePacket(7);
    queue.push(first);
    EXPECT_TRUE(isSignalled(writer));
    auto second = makePacket(7);
    queue.push(second);
    EXPECT_FALSE(isSignalled(writer)) << "woken again while its first packet still waited";

    // Two takes leave nothing for connection 7. The packet for 8 is still queued, so the next
    // wake-up shows that the listener counts its own key's packets and not the whole queue.
    ASSERT_TRUE(queue.takePacketFor(key));
    ASSERT_TRUE(queue.takePacketFor(key));
    auto third = makePacket(7);
    queue.push(third);
    EXPECT_TRUE(isSignalled(writer)) << "not woken when a packet came after it had taken all";

    queue.removeListener(writer);
    // Takes the third packet, so that the fourth would again be a first arrival and would wake a
    // listener still registered.
    ASSERT_TRUE(queue.takePacketFor(key));
    auto fourth = makePacket(7);
    queue.push(fourth);
    EXPECT_FALSE(isSignalled(writer)) << "a removed listener was woken";
}

struct ThresholdCase
{
    const char *name;
    SyncedPacketQueue::Threshold threshold;
    // Packets queued for the listener's connection before it comes.
    int queuedBefore;
    // Whether the count already meets the threshold at registration, in which case adding the
    // listener signals it.
    bool wokenAtOnce;
    // Pushes (positive) or takes (negative) after it came, and whether each wakes it.
    std::vector<std::pair<int, bool>> changes;
};

void PrintTo(const ThresholdCase &c, std::ostream *out)
{
    *out << c.name;
}

class ListenerThreshold : public ::testing::TestWithParam<ThresholdCase>
{};

TEST_P(ListenerThreshold, WakesAsTheCountReachesIt)
{
    const auto &c = GetParam();
    SyncedPacketQueue queue;
    const SyncedPacketQueue::Key key{SyncedPacketQueue::Key::Field::TunnelConnectionId, 3};
    for (int i = 0; i < c.queuedBefore; ++i) {
        auto packet = makePacket(3);
        queue.push(packet);
    }
    const auto listener = platform::createEvent(platform::Event::Reset::Auto);
    queue.addListener(listener, key, c.threshold);
    EXPECT_EQ(isSignalled(listener), c.wokenAtOnce);
    for (std::size_t step = 0; step < c.changes.size(); ++step) {
        const auto [change, wakes] = c.changes[step];
        // The sign alone matters: each step pushes or takes exactly one packet, whatever the
        // number.
        if (change > 0) {
            auto packet = makePacket(3);
            queue.push(packet);
        } else {
            ASSERT_TRUE(queue.takePacketFor(key));
        }
        // The poll also clears the event, so every step starts unsignalled.
        EXPECT_EQ(isSignalled(listener), wakes) << "step " << step;
    }
    queue.removeListener(listener);
}

using Direction = SyncedPacketQueue::Threshold::Direction;

// In the second case the count runs 10, 9, 8, 7, 6 without a wake-up, wakes at 5, then goes 4, 5,
// 6 in silence and wakes at 5 again: reaching 5 from below does not count. In the last, 2 is
// silent, 3 wakes and 4 is silent.
INSTANTIATE_TEST_SUITE_P(
    SyncedPacketQueue, ListenerThreshold,
    ::testing::Values(
        ThresholdCase{"arrival_comes_while_packets_wait", SyncedPacketQueue::Threshold::arrival(), 2, true,
                      {{+1, false}, {-1, false}, {-1, false}, {-1, false}, {+1, true}}},
        // A producer held back at 11 queued goes on at 5, not at 10 or 6.
        ThresholdCase{"drained_to_five", {Direction::Falling, 5}, 11, false,
                      {{-1, false}, {-1, false}, {-1, false}, {-1, false}, {-1, false}, {-1, true}, {-1, false},
                       {+1, false}, {+1, false}, {-1, true}}},
        ThresholdCase{"drained_comes_when_the_queue_is_low", {Direction::Falling, 5}, 5, true, {{-1, false}}},
        ThresholdCase{"third_packet", {Direction::Rising, 3}, 1, false, {{+1, false}, {+1, true}, {+1, false}}}),
    [](const auto &info) { return std::string(info.param.name); });

// A listener without a key follows every packet; a packet dropped for a closed
// key counts as gone.
TEST(SyncedPacketQueue, ListenerWithoutKeyFollowsEveryPacket)
{
    SyncedPacketQueue queue;
    const auto listener = platform::createEvent(platform::Event::Reset::Auto);
    queue.addListener(listener, std::nullopt, {Direction::Falling, 1});
    // An empty queue is already at or below 1, so registration signals at once.
    EXPECT_TRUE(isSignalled(listener));
    for (const std::uint32_t connection : {1u, 2u, 2u}) {
        auto packet = makePacket(connection);
        queue.push(packet);
    }
    EXPECT_FALSE(isSignalled(listener));
    // Drops two of the three packets; the count falls from 3 to 1 and meets the threshold.
    queue.close({SyncedPacketQueue::Key::Field::TunnelConnectionId, 2});
    EXPECT_TRUE(isSignalled(listener)) << "the dropped packets were not counted out";
    // One packet is left, which would satisfy the old threshold of 1 but not the new one of 0.
    queue.addListener(listener, std::nullopt, {Direction::Falling, 0});
    EXPECT_FALSE(isSignalled(listener)) << "adding an event again did not replace its listener";
    ASSERT_TRUE(queue.takePacketByConnectionID(1));
    EXPECT_TRUE(isSignalled(listener));
    queue.removeListener(listener);
}

// Producers and consumers on many threads: every packet comes out once, and a
// consumer that sleeps whenever it finds nothing of its own is always woken
// for what comes after (a lost wake-up hangs it until the watchdog fires).
TEST(SyncedPacketQueue, LosesNothingUnderContention)
{
    Watchdog watchdog;
    constexpr int Producers = 4;
    constexpr int Consumers = 4;
    constexpr std::uint32_t PerProducer = 5000;
    constexpr std::size_t PerConsumer = Producers * PerProducer / Consumers;
    SyncedPacketQueue queue;
    // Each consumer touches its own set, and the main thread reads them after the joins, so they
    // need no lock.
    std::vector<std::set<std::uint32_t>> seen(Consumers);

    std::vector<std::thread> threads;
    for (int c = 0; c < Consumers; ++c) {
        threads.emplace_back([&, c] {
            const auto wake = platform::createEvent(platform::Event::Reset::Auto);
            // Registered before the first take: a packet that arrives between an empty take and
            // the wait leaves the event signalled, so the wait returns at once.
            queue.addListener(wake, SyncedPacketQueue::Key{SyncedPacketQueue::Key::Field::TunnelConnectionId,
                                                           static_cast<std::uintptr_t>(c)});
            while (seen[c].size() < PerConsumer) {
                if (auto packet = queue.takePacketByConnectionID(c))
                    seen[c].insert(packet->getPacketNumber());
                else
                    platform::waitForAny({platform::Waitable::forEvent(*wake)}, platform::INFINITE);
            }
            queue.removeListener(wake);
        });
    }
    for (int p = 0; p < Producers; ++p) {
        threads.emplace_back([&, p] {
            for (std::uint32_t i = 0; i < PerProducer; ++i) {
                // Unique across producers: the first makes 1 to 5000, the second 5001 to 10000.
                // Modulo 4, every producer gives each consumer 1250 packets, which adds up to the
                // 5000 it waits for.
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
