#include "platform/foregroundwindow.h"
#include "platform/namedmutex.h"
#include "platform/namedsection.h"
#include "support/relayharness.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

namespace {

const std::string SINGLE_INSTANCE = "ZQN-SCAN-CLIENT-CONFIG-SINGLE-INSTANCE";
constexpr int EXIT_ANOTHER_CONFIGURATOR_RUNS = 2;

// The handle a configurator published in the section; 0 when none came in 20 s.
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

// This test is the first configurator: it holds the guard and publishes its
// window; the program started second must ask for it and end.
TEST(ConfiguratorProcess, ASecondStartBringsTheFirstToTheFrontAndEndsWithTwo)
{
    const RelayEnvironment environment;
    environment.adoptInThisProcess();
    const platform::NamedMutex guard(SINGLE_INSTANCE);
    ASSERT_EQ(guard.error(), platform::ERROR_SUCCESS);
    platform::ForegroundTarget window;
    ASSERT_NE(window.handle(), 0u);
    ASSERT_TRUE(platform::NamedSection(SINGLE_INSTANCE + "_data").write(window.handle()));
    EXPECT_FALSE(window.takeRequest());

    ChildProcess second(buildProgram(QStringLiteral("zqnprefs")), {}, environment.environment());

    EXPECT_EQ(second.waitForExit(), EXIT_ANOTHER_CONFIGURATOR_RUNS) << second.output().toStdString();
    EXPECT_TRUE(window.takeRequest());
    EXPECT_FALSE(window.takeRequest());
}

TEST(ConfiguratorProcess, TheFirstPublishesAWindowThatASecondStartReachesAndKeepsRunning)
{
    const RelayEnvironment environment;
    environment.adoptInThisProcess();
    ChildProcess first(buildProgram(QStringLiteral("zqnprefs")), {}, environment.environment());
    const platform::NamedSection section(SINGLE_INSTANCE + "_data");
    const std::uint32_t handle = publishedHandle(section, first);
    ASSERT_NE(handle, 0u) << first.output().toStdString();
    EXPECT_TRUE(platform::bringToForeground(handle));

    ChildProcess second(buildProgram(QStringLiteral("zqnprefs")), {}, environment.environment());

    EXPECT_EQ(second.waitForExit(), EXIT_ANOTHER_CONFIGURATOR_RUNS) << second.output().toStdString();
    EXPECT_EQ(first.waitForExit(100), -1) << first.output().toStdString();
}

} // namespace
