#pragma once

// The whole way of a scan: the console application on the host, the stand-in
// DSM, the virtual data source, zqnrelay, the add-in stand-in, zqnagent, the
// stand-in DSM of the client and the test scanner, each where it runs in
// production, as processes of their own.
#include "hostapplication.h"
#include "support/relayharness.h"
#include "support/twainsandbox.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <sys/types.h>

class FullChain : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The client's test scanner "Flatbed A" with these settings, served by the
    // add-in with a worker per connection (and these further arguments), and
    // the relay in touch with it.
    void start(const QString &scannerSettings, const QStringList &addinArguments = {});

    QProcessEnvironment onWindowsDirectory(const TwainSandbox &sandbox) const
    {
        return m_environment.onWindowsDirectory(sandbox.windowsDirectory());
    }
    // The console application on the DSM of that Windows directory, with these
    // arguments; what it printed.
    QString runApplication(const TwainSandbox &sandbox, const QStringList &arguments, int expectedExitCode = 0);

    QString callLog() const { return m_client.windowsDirectory() + "/calls.log"; }
    // The scanner's calls since the last take, but the identity questions of
    // the DSMs and the lister and the events of a message loop, whose number
    // depends on who asks and on timing.
    QStringList takeScannerCalls() const;
    bool scannerCalled(const QString &call, int timeoutMs = 20000) const;
    // The process id of the worker that the add-in started first.
    pid_t workerProcessId() const { return startedWorkers(*m_addin).value(0); }

    RelayEnvironment m_environment;
    TwainSandbox m_client;
    // Made last, so that this process has the host's Windows directory. The
    // relay puts the DSM and the virtual data sources there when it starts.
    TwainSandbox m_host;
    std::unique_ptr<ChildProcess> m_addin;
    std::unique_ptr<ChildProcess> m_relay;
    std::unique_ptr<HostApplication> m_application;
};
