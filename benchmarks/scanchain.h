#pragma once

#include "support/relayharness.h"
#include "support/twainsandbox.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// One scan by the console application; times in milliseconds.
struct ScanTimes
{
    // From the last line that the application printed before it enabled the
    // source to the line of the native transfer that handed it the page: the
    // enabling, the transfer-ready notification, the image information and the
    // page itself.
    double enableToPage = 0;
    // The application's whole run, from its start to its end: besides the
    // above, loading the DSM, listing the sources, opening the tunnel and
    // starting the worker, saving the page as a file, and closing in order.
    double wholeRun = 0;
    // The peak resident size of the worker that served it, in KiB.
    long long workerPeakKiB = 0;
};

// The processes of a scan, with the relay set to one compression: on the client
// the add-in stand-in, which starts a zqnagent per tunnel, the stand-in DSM and
// a test scanner; on the host zqnrelay, which gives the session's Windows
// directory the DSM and the virtual data sources. Each scan runs the console
// application on the host against them.
class ScanChain
{
public:
    // `display`: the X display of the programs' windows; none by default.
    ScanChain(const QString &scannerSettings, int compressionMethod, int jpegQuality,
              const QString &display = QString());

    bool isRunning() const { return m_relay != nullptr; }
    // One native transfer of the scanner's page; none when no page arrived, in
    // which case what the programs printed went to standard error.
    std::optional<ScanTimes> scan();
    long long relayPeakKiB() const;
    // 0 when the relay did not start.
    pid_t relayProcessId() const;

private:
    QProcessEnvironment onWindowsDirectory(const TwainSandbox &sandbox) const;

    RelayEnvironment m_environment;
    TwainSandbox m_client;
    TwainSandbox m_host;
    QTemporaryDir m_pages;
    std::unique_ptr<ChildProcess> m_addin;
    std::unique_ptr<ChildProcess> m_relay;
    int m_scans = 0;
};
