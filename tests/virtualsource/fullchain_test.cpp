// The whole way of a scan: the console application on the host, the stand-in
// DSM, the virtual data source, zqnrelay, the add-in stand-in, zqnagent, the
// stand-in DSM of the client and the test scanner, each where it runs in
// production, as processes of their own.
#include "hostapplication.h"
#include "support/relayharness.h"
#include "support/twainsandbox.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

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

class FullChain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_environment.logRelayToConsole();
        m_environment.logWorkerToConsole();
        m_environment.adoptInThisProcess();
        m_client.addDsm();
    }

    void TearDown() override
    {
        m_application.reset();
        if (HasFailure())
            showOutputOf({m_relay.get(), m_addin.get()});
    }

    // The client's test scanner "Flatbed A" with these settings, served by the
    // add-in with a worker per connection, and the relay in touch with it.
    void start(const QString &scannerSettings)
    {
        m_client.addScanner("flatbed", "ProductName=Flatbed A\nCallLog=" + callLog() + "\n" + scannerSettings);
        m_addin = std::make_unique<ChildProcess>(
            buildProgram("zqnaddin-standin"),
            QStringList{"--lister", buildProgram("zqnenum"), "--worker", buildProgram("zqnagent")},
            onWindowsDirectory(m_client));
        ASSERT_TRUE(m_addin->waitForOutput("listening ZQNSCAN"));
        m_relay = std::make_unique<ChildProcess>(buildProgram("zqnrelay"), QStringList{},
                                                 onWindowsDirectory(m_host));
        ASSERT_TRUE(m_relay->waitForOutput("ConnectionServerPipe started on"));
    }

    QProcessEnvironment onWindowsDirectory(const TwainSandbox &sandbox) const
    {
        QProcessEnvironment environment = m_environment.environment();
        environment.insert("ZQN_WINDOWS_DIR", sandbox.windowsDirectory());
        return environment;
    }

    // The console application on the DSM of that Windows directory; what it printed.
    QString runApplication(const TwainSandbox &sandbox, const QString &source, int expectedExitCode = 0)
    {
        ChildProcess application(buildProgram("zqntwainapp-standin"), {source}, onWindowsDirectory(sandbox));
        EXPECT_EQ(application.waitForExit(60000), expectedExitCode) << application.output().toStdString();
        return application.output();
    }

    QString callLog() const { return m_client.windowsDirectory() + "/calls.log"; }

    // The scanner's calls since the last take, but the identity questions of
    // the DSMs and the lister and the events of a message loop, whose number
    // depends on who asks and on timing.
    QStringList takeScannerCalls() const
    {
        const QStringList calls = loggedCalls(callLog(), {"1/0x3/0x1 ", "1/0x2/0x601 "});
        QFile::resize(callLog(), 0);
        return calls;
    }

    bool scannerCalled(const QString &call, int timeoutMs = 20000) const
    {
        return m_relay->waitUntil([&] { return loggedCalls(callLog()).contains(call); }, timeoutMs);
    }

    // The process id of the worker that the add-in started first.
    pid_t workerProcessId() const
    {
        const QRegularExpression started("worker started id=\\d+ pid=(\\d+)");
        return static_cast<pid_t>(started.match(m_addin->output()).captured(1).toLongLong());
    }

    RelayEnvironment m_environment;
    TwainSandbox m_client;
    // Made last, so that this process has the host's Windows directory. The
    // relay puts the DSM and the virtual data sources there when it starts.
    TwainSandbox m_host;
    std::unique_ptr<ChildProcess> m_addin;
    std::unique_ptr<ChildProcess> m_relay;
    std::unique_ptr<HostApplication> m_application;
};

// A scanner with a page (the transfer is ready) and one without (it asks to be closed).
class FullChainSession : public FullChain, public ::testing::WithParamInterface<const char *>
{
};

} // namespace

TEST_P(FullChainSession, TheApplicationThroughTheTunnelDoesWhatItDoesOnTheClient)
{
    start(GetParam());
    const QString direct = runApplication(m_client, "Flatbed A");
    const QStringList directCalls = takeScannerCalls();
    const QString tunnelled = runApplication(m_host, "[ZQN] Flatbed A");
    EXPECT_TRUE(QRegularExpression("\nsource \\d+: \\[ZQN\\] Flatbed A\n").match(tunnelled).hasMatch())
        << tunnelled.toStdString();
    // Every triplet's result and condition, and every container got.
    EXPECT_EQ(sessionLines(tunnelled).join('\n').toStdString(), sessionLines(direct).join('\n').toStdString());
    EXPECT_GT(sessionLines(direct).size(), 12);
    // The scanner saw the same calls in the same order.
    EXPECT_EQ(takeScannerCalls().join('\n').toStdString(), directCalls.join('\n').toStdString());
    // The source ended its tunnel, and the worker its process.
    EXPECT_TRUE(m_addin->waitForOutput("worker ended id=501 code=0"));
}

INSTANTIATE_TEST_SUITE_P(Pages, FullChainSession, ::testing::Values("Pages=1\n", "Pages=0\n"));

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
