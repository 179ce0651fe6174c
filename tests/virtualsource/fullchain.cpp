#include "fullchain.h"

#include <QFile>
#include <QRegularExpression>

void FullChain::SetUp()
{
    m_environment.logRelayToConsole();
    m_environment.logWorkerToConsole();
    m_environment.adoptInThisProcess();
    m_client.addDsm();
}

void FullChain::TearDown()
{
    m_application.reset();
    if (HasFailure())
        showOutputOf({m_relay.get(), m_addin.get()});
}

void FullChain::start(const QString &scannerSettings, const QStringList &addinArguments)
{
    m_client.addScanner("flatbed", "ProductName=Flatbed A\nCallLog=" + callLog() + "\n" + scannerSettings);
    m_addin = std::make_unique<ChildProcess>(
        buildProgram("zqnaddin-standin"),
        QStringList{"--lister", buildProgram("zqnenum"), "--worker", buildProgram("zqnagent")} + addinArguments,
        onWindowsDirectory(m_client));
    ASSERT_TRUE(m_addin->waitForOutput("listening ZQNSCAN"));
    m_relay = std::make_unique<ChildProcess>(buildProgram("zqnrelay"), QStringList{}, onWindowsDirectory(m_host));
    ASSERT_TRUE(m_relay->waitForOutput("ConnectionServerPipe started on"));
}

QProcessEnvironment FullChain::onWindowsDirectory(const TwainSandbox &sandbox) const
{
    QProcessEnvironment environment = m_environment.environment();
    environment.insert("ZQN_WINDOWS_DIR", sandbox.windowsDirectory());
    return environment;
}

QString FullChain::runApplication(const TwainSandbox &sandbox, const QStringList &arguments, int expectedExitCode)
{
    ChildProcess application(buildProgram("zqntwainapp-standin"), arguments, onWindowsDirectory(sandbox));
    EXPECT_EQ(application.waitForExit(60000), expectedExitCode) << application.output().toStdString();
    return application.output();
}

QStringList FullChain::takeScannerCalls() const
{
    const QStringList calls = loggedCalls(callLog(), {"1/0x3/0x1 ", "1/0x2/0x601 "});
    QFile::resize(callLog(), 0);
    return calls;
}

bool FullChain::scannerCalled(const QString &call, int timeoutMs) const
{
    return m_relay->waitUntil([&] { return loggedCalls(callLog()).contains(call); }, timeoutMs);
}

pid_t FullChain::workerProcessId() const
{
    const QRegularExpression started("worker started id=\\d+ pid=(\\d+)");
    return static_cast<pid_t>(started.match(m_addin->output()).captured(1).toLongLong());
}
