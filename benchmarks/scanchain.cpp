/*
 * Starts the processes of a scan, then times single runs of the console application against them.
 * The constructor writes the relay's settings first, then starts the add-in and the relay; once
 * both are up, scan() may be called repeatedly. Each scan starts the application, takes its
 * timings from the arrival of its output lines and samples the memory of the worker serving it.
 * The running scan count ties a scan to its worker.
 */
#include "scanchain.h"

#include "peakresidentsampler.h"
#include "support/processprobe.h"

#include <QElapsedTimer>
#include <QProcess>

#include <iostream>

namespace {

const QString ScannerName = QStringLiteral("Bench Scanner");
// Limits each single wait, not the whole run: an application that keeps printing may take longer.
constexpr int ScanTimeoutMs = 120000;

struct ApplicationRun
{
    ScanTimes times;
    bool pageArrived = false;
    QString output;
};

// Runs the application and notes when each line of its output arrives; it
// flushes every line as it prints it.
ApplicationRun runTimed(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    ApplicationRun run;
    QProcess application;
    application.setProcessEnvironment(environment);
    application.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    double lastLine = 0;
    // -1 marks a line that never came; the check at the end relies on it.
    double enabling = -1;
    double page = -1;
    const auto take = [&](const QByteArray &line) {
        // With lines arriving at 40 ms, 55 ms (ENABLEDS) and 300 ms (NATIVEXFER), enabling becomes
        // 40 and enableToPage 260.
        const double now = clock.nsecsElapsed() / 1e6;
        if (line.startsWith("ENABLEDS "))
            enabling = lastLine;
        else if (line.startsWith("NATIVEXFER "))
            page = now;
        else if (line.startsWith("page 1: "))
            run.pageArrived = true;
        lastLine = now;
        run.output += QString::fromUtf8(line);
    };
    clock.start();
    application.start(program, arguments);
    for (;;) {
        while (application.canReadLine())
            take(application.readLine());
        // False on a timeout, but also once the application has ended, so this is the loop's
        // normal way out too.
        if (!application.waitForReadyRead(ScanTimeoutMs))
            break;
    }
    application.waitForFinished(ScanTimeoutMs);
    run.times.wholeRun = clock.nsecsElapsed() / 1e6;
    while (application.canReadLine())
        take(application.readLine());
    // Picks up a last line without a newline, which canReadLine() never reports.
    run.output += QString::fromUtf8(application.readAll());
    run.pageArrived = run.pageArrived && enabling >= 0 && page >= 0 && application.exitStatus() == QProcess::NormalExit
                      && application.exitCode() == 0;
    // Meaningless when a mark is missing; pageArrived is false then, and scan() drops the times.
    run.times.enableToPage = page - enabling;
    return run;
}

} // namespace

ScanChain::ScanChain(const QString &scannerSettings, int compressionMethod, int jpegQuality, const QString &display)
{
    if (!display.isEmpty())
        m_environment.showWindowsOn(display);
    // The relay takes these from the machine, as users may not override them by default.
    m_environment.setMachineSetting(QStringLiteral("EntryPoint/compressionMethod"), compressionMethod);
    m_environment.setMachineSetting(QStringLiteral("EntryPoint/jpegQualityLevel"), jpegQuality);
    m_environment.logRelayToConsole(20000);
    m_client.addDsm();
    m_client.addScanner(QStringLiteral("bench"), "ProductName=" + ScannerName + "\n" + scannerSettings);
    m_addin = startAddinWithWorkers(onWindowsDirectory(m_client));
    // Leaves m_relay null, which is what isRunning() tests, so scan() then returns nothing.
    if (!m_addin)
        return;
    m_relay = startRelay(onWindowsDirectory(m_host));
    if (!m_relay)
        showOutputOf({m_addin.get()});
}

QProcessEnvironment ScanChain::onWindowsDirectory(const TwainSandbox &sandbox) const
{
    return m_environment.onWindowsDirectory(sandbox.windowsDirectory());
}

std::optional<ScanTimes> ScanChain::scan()
{
    if (!isRunning())
        return std::nullopt;
    // Also the index of this scan's worker: the third scan has 2 earlier ones, samples entry 2 and
    // waits for 3 ended workers. A failed scan counts as well.
    const int earlier = m_scans++;
    ApplicationRun run;
    long long workerPeakKiB = 0;
    {
        const PeakResidentSampler worker([this, earlier] { return startedWorkers(*m_addin).value(earlier); });
        run = runTimed(buildProgram(QStringLiteral("zqntwainapp-standin")),
                       {"[ZQN] " + ScannerName, QStringLiteral("native"), m_pages.path()}, onWindowsDirectory(m_host));
        // The add-in reports the end once it has reaped the worker.
        m_addin->waitForCount(QStringLiteral("worker ended id="), earlier + 1, ScanTimeoutMs);
        // Read only after the worker has ended, so the samples cover its whole life.
        workerPeakKiB = worker.peakKiB();
    }
    if (!run.pageArrived) {
        std::cerr << "---- output of zqntwainapp-standin ----\n" << run.output.toStdString() << std::endl;
        showOutputOf({m_addin.get(), m_relay.get()});
        return std::nullopt;
    }
    run.times.workerPeakKiB = workerPeakKiB;
    return run.times;
}

// A peak over the relay's life up to now, not of the latest scan.
long long ScanChain::relayPeakKiB() const
{
    return isRunning() ? testing_support::ProcessProbe(relayProcessId()).peakResidentKiB() : 0;
}

pid_t ScanChain::relayProcessId() const
{
    return isRunning() ? static_cast<pid_t>(m_relay->processId()) : 0;
}
