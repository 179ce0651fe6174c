/*
 * Checks how holds share one bounded budget of bytes for packets in progress: who gets room, who
 * queues, what wakes a blocked reader and when a holder falls due. The first suite replays admits
 * and releases on one thread with a zero timeout, so their order is exact. The second blocks a
 * reader on a thread of its own, and the remaining tests use real sleeps to drive the stall
 * period. Each test builds its own budget, so nothing carries over between them.
 */
#include "connection/partialpacketbudget.h"
#include "connection/partialpackethold.h"
#include "platform/event.h"
#include "platform/wait.h"
#include "support/watchdog.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <thread>

using quillmere::connection::PartialPacketBudget;
using quillmere::connection::PartialPacketHold;
using Admission = PartialPacketHold::Admission;

namespace {

constexpr std::size_t Bound = 100;
// A length up to this is admitted even when the budget is full and is not counted: 100 + 10 still
// leaves 100 reserved. Small + 1 is therefore the shortest length that can be made to wait.
constexpr std::size_t Small = 10;
// A step's length that stands for giving the packet up, or having it whole.
constexpr std::size_t Release = 0;

struct Step
{
    // Index into the test's array of three holds, so it must be 0, 1 or 2; nothing checks it.
    int hold;
    // The whole length of the packet, not an increment: asking for 60 three times leaves 60
    // reserved.
    std::size_t length;
    // What an admit that does not wait answers.
    Admission expected = Admission::Admitted;
};

struct AdmissionCase
{
    const char *name;
    std::vector<Step> steps;
    std::size_t reservedAfter;
    std::size_t waitingAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const AdmissionCase &c, std::ostream *out)
{
    *out << c.name;
}

class BudgetAdmission : public ::testing::TestWithParam<AdmissionCase>
{};

// Several readers ask in turn, none of them waiting: a packet that gets no room
// at once keeps its place in the queue, and asking again shows whether room
// came for it meanwhile.
TEST_P(BudgetAdmission, AdmitsWhatFitsInTheOrderAsked)
{
    // Declared before the holds, so it is destroyed after them.
    PartialPacketBudget budget(Bound, Small);
    PartialPacketHold first(budget), second(budget), third(budget);
    const std::array<PartialPacketHold *, 3> holds{&first, &second, &third};
    int index = 0;
    for (const Step &step : GetParam().steps) {
        SCOPED_TRACE(index++);
        if (step.length == Release)
            holds[step.hold]->release();
        else
            EXPECT_EQ(holds[step.hold]->admit(step.length, nullptr, 0), step.expected);
    }
    // The holds are still alive here, so whatever they have not released is counted.
    EXPECT_EQ(budget.reserved(), GetParam().reservedAfter);
    EXPECT_EQ(budget.waiting(), GetParam().waitingAfter);
}

// With a zero timeout this answer means that the hold is now queued, not that it has given up its
// place.
constexpr Admission Waits = Admission::TimedOut;

// In the third case 60 is held, 50 queues because 110 exceeds 100, and 30 queues behind it
// although 90 would fit. After the release the 30 is let in before the 50 has asked again, so a
// grant does not depend on the first waiter coming back. In the fifth, 150 gets in once the 20 is
// gone, and the last 20 stays queued.
INSTANTIATE_TEST_SUITE_P(
    Sequences, BudgetAdmission,
    ::testing::Values(
        AdmissionCase{"small_packets_never_wait", {{0, Bound}, {1, Small}}, Bound, 0},
        AdmissionCase{"a_packet_that_does_not_fit_waits_until_room_comes_back",
                      {{0, 60}, {1, 50, Waits}, {1, 50, Waits}, {0, Release}, {1, 50}},
                      50,
                      0},
        AdmissionCase{"a_later_packet_that_would_fit_does_not_pass_one_that_waits",
                      {{0, 60}, {1, 50, Waits}, {2, 30, Waits}, {0, Release}, {2, 30}, {1, 50}},
                      80,
                      0},
        AdmissionCase{"a_packet_longer_than_the_bound_is_admitted_alone",
                      {{0, 150}, {1, 20, Waits}, {0, Release}, {1, 20}},
                      20,
                      0},
        AdmissionCase{"a_packet_longer_than_the_bound_waits_for_the_others",
                      {{0, 20}, {1, 150, Waits}, {2, 20, Waits}, {0, Release}, {1, 150}, {2, 20, Waits}},
                      150,
                      1},
        AdmissionCase{"a_packet_given_up_while_waiting_lets_the_next_in",
                      {{0, 60}, {1, 50, Waits}, {2, 40, Waits}, {1, Release}, {2, 40}},
                      100,
                      0},
        AdmissionCase{"every_read_of_an_admitted_packet_passes_and_it_counts_once", {{0, 60}, {0, 60}, {0, 60}}, 60, 0},
        AdmissionCase{"a_released_hold_asks_anew_for_its_next_packet", {{0, 60}, {0, Release}, {0, Bound}}, Bound, 0}),
    [](const auto &info) { return std::string(info.param.name); });

struct WakeCase
{
    const char *name;
    // Ends the wait of a reader that asked for room while `other` held it all.
    void (*wake)(PartialPacketHold &other, platform::Event &stop);
    Admission expected;
    // Read before either hold is released: 50 if the reader got its room, 100 if it was stopped
    // and `other` still holds everything.
    std::size_t reservedAfter;
};

void PrintTo(const WakeCase &c, std::ostream *out)
{
    *out << c.name;
}

class WaitingReader : public ::testing::TestWithParam<WakeCase>
{};

TEST_P(WaitingReader, WakesWhenRoomComesBackOrWhenToldToStop)
{
    testing_support::Watchdog watchdog;
    PartialPacketBudget budget(Bound, Small);
    PartialPacketHold other(budget);
    PartialPacketHold reader(budget);
    platform::Event stop(platform::Event::Reset::Manual);
    ASSERT_EQ(other.admit(Bound, nullptr, 0), Admission::Admitted);

    // The future's destructor waits for the task, and as the last local declared it is destroyed
    // first, so the references the lambda captured stay valid.
    auto admission = std::async(std::launch::async, [&] { return reader.admit(50, &stop, platform::INFINITE); });
    // Without this wait the release could come first, and the reader would be admitted without
    // ever having slept.
    while (budget.waiting() == 0)
        std::this_thread::yield();
    GetParam().wake(other, stop);
    EXPECT_EQ(admission.get(), GetParam().expected);
    EXPECT_EQ(budget.reserved(), GetParam().reservedAfter);
    reader.release();
    other.release();
    EXPECT_EQ(budget.reserved(), 0u);
    EXPECT_EQ(budget.waiting(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Wakes, WaitingReader,
    ::testing::Values(WakeCase{"room_comes_back", [](PartialPacketHold &other, platform::Event &) { other.release(); },
                               Admission::Admitted, 50},
                      WakeCase{"told_to_stop", [](PartialPacketHold &, platform::Event &stop) { stop.set(); },
                               Admission::Stopped, Bound}),
    [](const auto &info) { return std::string(info.param.name); });

using std::chrono::milliseconds;

// A packet that holds room is due to be whole only while another waits: a
// stall period after the other began to wait or after its own admission,
// whichever came later.
TEST(HeldPacket, IsDueOnlyWhileAnotherWaits)
{
    // Far longer than the test runs, so no hold falls due in it and only the time left is
    // compared.
    constexpr milliseconds Hour = std::chrono::hours(1);
    constexpr milliseconds Pause(300);
    PartialPacketBudget budget(Bound, Small, Hour);
    PartialPacketHold first(budget), second(budget), third(budget);
    ASSERT_EQ(first.admit(60, nullptr, 0), Admission::Admitted);
    EXPECT_FALSE(first.isOverdue());
    EXPECT_EQ(first.msUntilDue(), static_cast<std::uint32_t>(Hour.count())) << "it looks again a period later";

    // 60 + 50 exceeds 100, so this hold queues, and that starts the first hold's period.
    ASSERT_EQ(second.admit(50, nullptr, 0), Admission::TimedOut);
    ASSERT_EQ(third.admit(50, nullptr, 0), Admission::TimedOut);
    std::this_thread::sleep_for(Pause);
    const std::uint32_t firstLeft = first.msUntilDue();
    EXPECT_LE(firstLeft, static_cast<std::uint32_t>((Hour - Pause).count()));
    EXPECT_EQ(second.msUntilDue(), platform::INFINITE) << "a waiting packet holds no room";

    // The second is let in while the third still waits: it has a whole period.
    first.release();
    ASSERT_EQ(second.admit(50, nullptr, 0), Admission::Admitted);
    // A fresh period exceeds firstLeft by about 300 ms; asking for 150 leaves slack for a slow
    // scheduler.
    EXPECT_GT(second.msUntilDue(), firstLeft + Pause.count() / 2);

    third.release();
    EXPECT_EQ(second.msUntilDue(), static_cast<std::uint32_t>(Hour.count())) << "nobody waits any more";
}

TEST(HeldPacket, IsOverdueOnceTheStallPeriodHasPassedWhileAnotherWaits)
{
    testing_support::Watchdog watchdog;
    PartialPacketBudget budget(Bound, Small, milliseconds(20));
    PartialPacketHold holding(budget), waiting(budget);
    ASSERT_EQ(holding.admit(Bound, nullptr, 0), Admission::Admitted);
    // Twice the stall period: time spent holding room does not count while nobody waits.
    std::this_thread::sleep_for(milliseconds(40));
    EXPECT_FALSE(holding.isOverdue()) << "nobody waited";

    ASSERT_EQ(waiting.admit(Small + 1, nullptr, 0), Admission::TimedOut);
    while (!holding.isOverdue())
        std::this_thread::yield();
    // Past its due time the answer stays at 0 and does not wrap round, the type being unsigned.
    EXPECT_EQ(holding.msUntilDue(), 0u);
    holding.release();
    EXPECT_EQ(waiting.admit(Small + 1, nullptr, 0), Admission::Admitted);
}

// Outside a budget a hold never waits and is never due: its reader has a
// bound of its own.
TEST(HoldOutsideABudget, NeitherWaitsNorIsEverDue)
{
    PartialPacketBudget budget(Bound, Small, milliseconds(1));
    PartialPacketHold other(budget), waiting(budget), outside(budget);
    ASSERT_EQ(other.admit(Bound, nullptr, 0), Admission::Admitted);
    ASSERT_EQ(waiting.admit(Small + 1, nullptr, 0), Admission::TimedOut);
    outside.moveTo(nullptr);
    // Ten times the bound, while the budget is full and has a waiter: neither matters to a
    // detached hold.
    EXPECT_EQ(outside.admit(10 * Bound, nullptr, 0), Admission::Admitted);
    // Five stall periods, with another hold waiting all the while.
    std::this_thread::sleep_for(milliseconds(5));
    EXPECT_FALSE(outside.isOverdue());
    EXPECT_EQ(outside.msUntilDue(), platform::INFINITE);
    // The 100 belongs to `other` alone; the 1000 admitted outside was not charged.
    EXPECT_EQ(budget.reserved(), Bound);
}

} // namespace
