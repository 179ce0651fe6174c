// A session through the whole chain does what it does on the client, and
// survives either end going away.
#include "fullchain.h"

#include "platform/namedpipe.h"
#include "support/strangers.h"
#include "support/watchdog.h"
#include "support/wirebytes.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// What the application printed of its triplets, containers and
// notifications: all but the sources' ids and names, and what a library logs.
QStringList sessionLines(const QString &output)
{
    static const QRegularExpression session("^([A-Z]+ \\d+/0x|capability |notification )");
    QStringList lines;
    for (const QString &line : output.split('\n', Qt::SkipEmptyParts))
        if (session.match(line).hasMatch())
            lines << line;
    return lines;
}

// A scanner with a page (the transfer is ready) and one without (it asks to be closed).
class FullChainSession : public FullChain, public ::testing::WithParamInterface<const char *>
{
};

// The worker as a program that, once started, waits to become zqnagent in the
// same process until the test lets it: then it connects.
class GatedWorker
{
public:
    GatedWorker()
    {
        QFile script(program());
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.01; done\nexec '%2' \"$@\"\n")
                         .arg(gate(), buildProgram("zqnagent"))
                         .toUtf8());
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString program() const { return m_folder.filePath("worker"); }
    void letConnect() const { QFile(gate()).open(QIODevice::WriteOnly); }

private:
    QString gate() const { return m_folder.filePath("gate"); }

    QTemporaryDir m_folder;
};

// The parameter: how the workers reach the add-in.
class StrangerFirst : public FullChain, public ::testing::WithParamInterface<const char *>
{
protected:
    // The console application scans through the chain, and waits for the
    // worker that the add-in has started but not yet let connect.
    void startScan()
    {
        start("Pages=1\n", {"--worker", m_worker.program(), "--worker-method", GetParam()});
        m_scan = std::make_unique<ChildProcess>(buildProgram("zqntwainapp-standin"),
                                                QStringList{"[ZQN] Flatbed A", "native", m_saved.path()},
                                                onWindowsDirectory(m_host));
        ASSERT_TRUE(m_addin->waitForOutput("worker started id=501"));
    }

    // Once the worker connects, the application saves the scanner's page.
    void expectThePageOnceTheWorkerConnects()
    {
        m_worker.letConnect();
        EXPECT_EQ(m_scan->waitForExit(60000), 0) << m_scan->output().toStdString();
        EXPECT_TRUE(m_scan->output().contains("page 1: 850x1100 24-bit")) << m_scan->output().toStdString();
        EXPECT_TRUE(QFile::exists(m_saved.filePath("page1.bmp")));
        EXPECT_TRUE(m_addin->waitForOutput("worker ended id=501 code=0"));
    }

    const GatedWorker m_worker;
    const QTemporaryDir m_saved;
    std::unique_ptr<ChildProcess> m_scan;
};

} // namespace

TEST_P(FullChainSession, TheApplicationThroughTheTunnelDoesWhatItDoesOnTheClient)
{
    start(GetParam());
    const QString direct = runApplication(m_client, {"Flatbed A"});
    const QStringList directCalls = takeScannerCalls();
    const QString tunnelled = runApplication(m_host, {"[ZQN] Flatbed A"});
    EXPECT_TRUE(QRegularExpression("\nsource \\d+: \\[ZQN\\] Flatbed A\n").match(tunnelled).hasMatch())
        << tunnelled.toStdString();
    // The application configured no logging: the libraries it loaded keep
    // theirs to themselves.
    EXPECT_FALSE(tunnelled.contains("log4cplus:")) << tunnelled.toStdString();
    // Every triplet's result and condition, and every container got.
    EXPECT_EQ(sessionLines(tunnelled).join('\n').toStdString(), sessionLines(direct).join('\n').toStdString());
    EXPECT_GT(sessionLines(direct).size(), 12);
    // The scanner saw the same calls in the same order.
    EXPECT_EQ(takeScannerCalls().join('\n').toStdString(), directCalls.join('\n').toStdString());
    // The source ended its tunnel, and the worker its process.
    EXPECT_TRUE(m_addin->waitForOutput("worker ended id=501 code=0"));
}

INSTANTIATE_TEST_SUITE_P(Pages, FullChainSession, ::testing::Values("Pages=1\n", "Pages=0\n"));

// Another process of the client that knows a worker's connection id (its
// command line shows it) and asks for its source before the worker does is hung
// up on unanswered; the worker is served, and the scanner's page is saved.
TEST_P(StrangerFirst, IsHungUpOnAndTheWorkerStartedForTheIdScans)
{
    ASSERT_NO_FATAL_FAILURE(startScan());
    const auto stranger = connectToWorkerEndpoint(*m_addin);
    ASSERT_TRUE(stranger);
    // Hung up on as it comes, it may find its request refused.
    stranger->write(wire::dataSourceInfoRequest(501, 501));
    EXPECT_TRUE(stranger->read().empty()) << "the stranger got the worker's answer";
    EXPECT_TRUE(m_addin->waitForOutput("worker hung up on: made by no worker started here"));
    expectThePageOnceTheWorkerConnects();
}

// Local processes that keep more connections on the workers' endpoint than
// there are workers, each made again as soon as it is hung up on, keep no
// worker from connecting meanwhile.
TEST_P(StrangerFirst, StrangersThatKeepReconnectingKeepNoWorkerFromScanning)
{
    ASSERT_NO_FATAL_FAILURE(startScan());
    const Strangers strangers(workerEndpoint(*m_addin), 20);
    ASSERT_TRUE(strangers.waitUntilHungUpOn(100));
    expectThePageOnceTheWorkerConnects();
}

INSTANTIATE_TEST_SUITE_P(Method, StrangerFirst, ::testing::Values("Pipe", "TcpIp"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return info.param; });

TEST_F(FullChain, AWorkerKilledWhileTheSourceIsEnabledFailsTheApplicationsCallAndLetsItClose)
{
    start("Pages=1\n");
    m_application = std::make_unique<HostApplication>();
    ASSERT_EQ(m_application->open("[ZQN] Flatbed A"), TWRC_SUCCESS);
    TW_USERINTERFACE userInterface{0, 0, m_application->window()};
    ASSERT_EQ(m_application->enable(userInterface), TWRC_SUCCESS);
    ASSERT_EQ(m_application->waitForNotification(), MSG_XFERREADY);

    ASSERT_GT(workerProcessId(), 0);
    ASSERT_EQ(::kill(workerProcessId(), SIGKILL), 0);
    ASSERT_TRUE(m_addin->waitForOutput("worker ended id=501"));
    TW_PENDINGXFERS pending{1, 0};
    EXPECT_EQ(m_application->toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_FAILURE);
    EXPECT_EQ(m_application->condition(), TWCC_CHECKDEVICEONLINE);
    EXPECT_EQ(m_application->waitForNotification(), MSG_CLOSEDSREQ);
    EXPECT_EQ(m_application->disable(), TWRC_SUCCESS);
    EXPECT_EQ(m_application->close(), TWRC_SUCCESS);
}

TEST_F(FullChain, AWorkerThatEndsBeforeItConnectsFailsTheApplicationsOpenWithAConditionCode)
{
    start("Pages=1\n");
    // The add-in's pipe for its workers is gone: a worker cannot reach the add-in and ends at once.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(platform::namedPipePath(L"\\\\.\\pipe\\zqnaddin\\session_1"))));
    const testing_support::Watchdog watchdog(120);
    m_application = std::make_unique<HostApplication>();
    EXPECT_EQ(m_application->open("[ZQN] Flatbed A"), TWRC_FAILURE);
    EXPECT_EQ(m_application->condition(false), TWCC_CHECKDEVICEONLINE);
    EXPECT_TRUE(m_addin->waitForOutput("worker ended id=501 code=6"));
}

TEST_F(FullChain, AnApplicationKilledWhileTheSourceIsEnabledLeavesTheWorkerEndingTheSourceInOrder)
{
    // No notification reaches the host: the application waits in its loop until it is killed.
    start("Pages=1\nFailTriplets=1/2/0x601\n");
    ChildProcess application(buildProgram("zqntwainapp-standin"), {"[ZQN] Flatbed A"}, onWindowsDirectory(m_host));
    ASSERT_TRUE(scannerCalled("1/0x9/0x502 0"));
    application.kill();
    EXPECT_TRUE(m_addin->waitForOutput("worker ended id=501 code=0"));
    const QStringList calls = takeScannerCalls();
    const int enabled = calls.indexOf("1/0x9/0x502 0");
    ASSERT_GE(enabled, 0) << calls.join("\n").toStdString();
    // What the worker does with the transfer that was ready is its own affair;
    // the source is disabled and closed, in this order.
    EXPECT_EQ(calls.mid(enabled + 1).filter(QRegularExpression("^1/0x(9|3)/")).join(' ').toStdString(),
              "1/0x9/0x501 0 1/0x3/0x402 0")
        << calls.join("\n").toStdString();
}
