#include "connection/partialpacketbudget.h"
#include "connection/partialpackethold.h"
#include "platform/event.h"
#include "platform/wait.h"
#include "support/watchdog.h"

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <thread>

using quillmere::connection::PartialPacketBudget;
using quillmere::connection::PartialPacketHold;
using Admission = PartialPacketHold::Admission;

namespace {

constexpr std::size_t Bound = 100;
constexpr std::size_t Small = 10;
// A step's length that stands for giving the packet up, or having it whole.
constexpr std::size_t Release = 0;

struct Step
{
    int hold;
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
    EXPECT_EQ(budget.reserved(), GetParam().reservedAfter);
    EXPECT_EQ(budget.waiting(), GetParam().waitingAfter);
}

constexpr Admission Waits = Admission::TimedOut;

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

    auto admission = std::async(std::launch::async, [&] { return reader.admit(50, &stop, platform::INFINITE); });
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

} // namespace
