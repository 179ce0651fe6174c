/*
 * Sets up and runs the processes of a scan for the tests built on this fixture. SetUp prepares the
 * environment and the client's DSM, and start() must follow before anything uses the add-in or
 * relay. What the scanner did comes back through a log file, not through the processes' output.
 */
#include "fullchain.h"

#include <QFile>

void FullChain::SetUp()
{
    m_environment.logRelayToConsole();
    m_environment.logWorkerToConsole();
    m_environment.adoptInThisProcess();
    m_client.addDsm();
}

void FullChain::TearDown()
{
    // The application goes first, while the add-in and relay it talks to are still there.
    m_application.reset();
    if (HasFailure())
        showOutputOf({m_relay.get(), m_addin.get()});
}

void FullChain::start(const QString &scannerSettings, const QStringList &addinArguments)
{
    m_client.addScanner("flatbed", "ProductName=Flatbed A\nCallLog=" + callLog() + "\n" + scannerSettings);
    m_addin = startAddinWithWorkers(onWindowsDirectory(m_client), addinArguments);
    ASSERT_TRUE(m_addin);
    m_relay = startRelay(onWindowsDirectory(m_host));
    ASSERT_TRUE(m_relay);
}

QString FullChain::runApplication(const TwainSandbox &sandbox, const QStringList &arguments, int expectedExitCode)
{
    ChildProcess application(buildProgram("zqntwainapp-standin"), arguments, onWindowsDirectory(sandbox));
    EXPECT_EQ(application.waitForExit(60000), expectedExitCode) << application.output().toStdString();
    return application.output();
}

QStringList FullChain::takeScannerCalls() const
{
    // Leaves out entries with these prefixes, whose number varies from run to run.
    const QStringList calls = loggedCalls(callLog(), {"1/0x3/0x1 ", "1/0x2/0x601 "});
    // Empties the log so that the next take starts from here.
    QFile::resize(callLog(), 0);
    return calls;
}

bool FullChain::scannerCalled(const QString &call, int timeoutMs) const
{
    // Compares whole entries, so the call must include its result, as in "1/0x9/0x502 0".
    return m_relay->waitUntil([&] { return loggedCalls(callLog()).contains(call); }, timeoutMs);
}
