#include "platform/foregroundwindow.h"
#include "platform/namedmutex.h"
#include "platform/namedsection.h"
#include "support/relayharness.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

namespace {

// Both programs that keep to one instance per session and bring the first
// one's window to the front exit with 2 when they are the second.
constexpr int EXIT_ANOTHER_INSTANCE_RUNS = 2;

struct SingleInstanceCase
{
    const char *program;
    std::string mutex;
};

void PrintTo(const SingleInstanceCase &guarded, std::ostream *output)
{
    *output << guarded.program;
}

class SingleInstanceProgram : public ::testing::TestWithParam<SingleInstanceCase>
{};

// The handle a program published in the section; 0 when none came in 20 s.
std::uint32_t publishedHandle(const platform::NamedSection &section, ChildProcess &configurator)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000 && configurator.waitForExit(10) == -1) {
        if (const std::uint32_t handle = section.read().value_or(0))
            return handle;
    }
    return 0;
}

// This test is the first instance: it holds the guard and publishes its
// window; the program started second must ask for it and end.
TEST_P(SingleInstanceProgram, ASecondStartBringsTheFirstToTheFrontAndEndsWithTwo)
{
    const RelayEnvironment environment;
    environment.adoptInThisProcess();
    const platform::NamedMutex guard(GetParam().mutex);
    ASSERT_EQ(guard.error(), platform::ERROR_SUCCESS);
    platform::ForegroundTarget window;
    ASSERT_NE(window.handle(), 0u);
    ASSERT_TRUE(platform::NamedSection(GetParam().mutex + "_data").write(window.handle()));
    EXPECT_FALSE(window.takeRequest());

    ChildProcess second(buildProgram(GetParam().program), {}, environment.environment());

    EXPECT_EQ(second.waitForExit(), EXIT_ANOTHER_INSTANCE_RUNS) << second.output().toStdString();
    EXPECT_TRUE(window.takeRequest());
    EXPECT_FALSE(window.takeRequest());
}

TEST_P(SingleInstanceProgram, TheFirstPublishesAWindowThatASecondStartReachesAndKeepsRunning)
{
    const RelayEnvironment environment;
    environment.adoptInThisProcess();
    ChildProcess first(buildProgram(GetParam().program), {}, environment.environment());
    const platform::NamedSection section(GetParam().mutex + "_data");
    const std::uint32_t handle = publishedHandle(section, first);
    ASSERT_NE(handle, 0u) << first.output().toStdString();
    EXPECT_TRUE(platform::bringToForeground(handle));

    ChildProcess second(buildProgram(GetParam().program), {}, environment.environment());

    EXPECT_EQ(second.waitForExit(), EXIT_ANOTHER_INSTANCE_RUNS) << second.output().toStdString();
    EXPECT_EQ(first.waitForExit(100), -1) << first.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Programs, SingleInstanceProgram,
                         ::testing::Values(SingleInstanceCase{"zqnprefs", "ZQN-SCAN-CLIENT-CONFIG-SINGLE-INSTANCE"},
                                           SingleInstanceCase{"zqnprobe", "ZQN-SCAN-SCANNING-APP-SINGLE-INSTANCE"}),
                         [](const ::testing::TestParamInfo<SingleInstanceCase> &info) {
                             return std::string(info.param.program);
                         });

} // namespace
