#include "support/processprobe.h"
#include "support/relayharness.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <signal.h>

namespace {

// The process's view of the -1 the program returns.
constexpr int EXIT_WRONG_ARGUMENT_COUNT = 255;
// Long enough for a window that would close by itself to have done so.
constexpr int StillShownAfterMs = 1000;

struct ArgumentCase
{
    const char *name;
    QStringList arguments;
    bool shown;
};

void PrintTo(const ArgumentCase &parameters, std::ostream *output)
{
    *output << parameters.name;
}

class StatusWindowProcess : public testing::TestWithParam<ArgumentCase>
{};

TEST_P(StatusWindowProcess, RunsUntilEndedWithTwoOrThreeArgumentsAndEndsWithMinusOneOtherwise)
{
    const RelayEnvironment environment;
    ChildProcess window(buildProgram(QStringLiteral("zqnprogress")), GetParam().arguments, environment.environment());
    ASSERT_TRUE(window.started());

    if (GetParam().shown) {
        EXPECT_EQ(window.waitForExit(StillShownAfterMs), -1) << window.output().toStdString();
    } else {
        EXPECT_EQ(window.waitForExit(), EXIT_WRONG_ARGUMENT_COUNT) << window.output().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    ArgumentCounts, StatusWindowProcess,
    testing::Values(ArgumentCase{"None", {}, false}, ArgumentCase{"TextOnly", {"Compressing"}, false},
                    ArgumentCase{"TextAndTitle", {"Compressing", "Scanner"}, true},
                    ArgumentCase{"WithParent", {"Compressing", "Scanner", "65538"}, true},
                    ArgumentCase{"WithParentThatIsNoNumber", {"Compressing", "Scanner", "client"}, true},
                    ArgumentCase{"Four", {"Compressing", "Scanner", "65538", "more"}, false}),
    [](const testing::TestParamInfo<ArgumentCase> &info) { return std::string(info.param.name); });

// The status window that the starter (a worker) reports having started.
pid_t startedWindow(ChildProcess &worker)
{
    if (!worker.waitForOutput(QStringLiteral("started ")))
        return 0;
    return QRegularExpression(QStringLiteral("started (\\d+)")).match(worker.output()).captured(1).toInt();
}

// Whether the window ends within a time that no start-up under load takes; one
// that does not is killed.
bool endsByItself(pid_t window)
{
    const testing_support::ProcessProbe probe(window);
    QElapsedTimer timer;
    timer.start();
    while (!probe.hasEnded() && timer.elapsed() < 20000)
        QThread::msleep(10);
    if (probe.hasEnded())
        return true;
    ::kill(window, SIGKILL);
    return false;
}

// The worker ends the window; a worker that is gone cannot, and the user cannot
// close it: the window ends with the process that started it.
TEST(StatusWindowProcess, EndsWhenItsWorkerIsGone)
{
    const RelayEnvironment environment;
    ChildProcess worker(
        QStringLiteral(CHILD_STARTER),
        {buildProgram(QStringLiteral("zqnprogress")), QStringLiteral("Compressing"), QStringLiteral("Scanner")},
        environment.environment());
    const pid_t window = startedWindow(worker);
    ASSERT_GT(window, 0);
    // Once the window watches its worker, the worker goes.
    EXPECT_TRUE(worker.waitUntil([&] { return testing_support::ProcessProbe(window).watchesAProcess(); }));
    worker.kill();
    EXPECT_TRUE(endsByItself(window));
}

// A worker that ends right after it started the window is gone before the
// window could watch it: the window has been handed to another parent meanwhile.
TEST(StatusWindowProcess, EndsWhenItsWorkerWasGoneBeforeItCouldWatchIt)
{
    const RelayEnvironment environment;
    ChildProcess worker(QStringLiteral(CHILD_STARTER),
                        {QStringLiteral("--leave"), buildProgram(QStringLiteral("zqnprogress")),
                         QStringLiteral("Compressing"), QStringLiteral("Scanner")},
                        environment.environment());
    const pid_t window = startedWindow(worker);
    ASSERT_GT(window, 0);
    EXPECT_TRUE(endsByItself(window));
}

} // namespace
