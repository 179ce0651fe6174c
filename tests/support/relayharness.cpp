/*
 * Runs the relay, the add-in and their workers as child processes in a folder tree of their own,
 * and connects to them as a peer would. RelayEnvironment provides the folders, settings files and
 * variables, and the start functions pass these on to a ChildProcess. Its merged output goes to a
 * file, which serves both to tell when a program is ready and to learn worker ids and endpoints.
 * The connect functions then return a PacketPeer, or null when no connection came about. Settings
 * should be written before the program that reads them starts.
 */
#include "support/relayharness.h"

#include "platform/tcpsocket.h"
#include "support/processprobe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <csignal>
#include <iostream>

namespace {

constexpr int PollMs = 10;

// Pairs each variable with its subfolder. The constructor creates the folders and environment()
// passes them on, both from this table, so a new folder needs only a row here.
const char *const folderVariables[][2] = {
    {"ZQN_RUNTIME_DIR", "runtime"},
    {"ZQN_MACHINE_SETTINGS", "machine"},
    {"ZQN_USER_SETTINGS", "user"},
    {"ZQN_APPDATA_DIR", "appdata"},
};

QString productSettingsFile(const QString &folder)
{
    return folder + QStringLiteral("/Quillmere/ZQN-SCAN.ini");
}

} // namespace

RelayEnvironment::RelayEnvironment()
{
    for (const auto &variable : folderVariables)
        QDir(m_root.path()).mkpath(QString::fromLatin1(variable[1]));
}

QProcessEnvironment RelayEnvironment::environment() const
{
    // Starts from this process's own environment, so that PATH and the like carry over; the
    // inserts below replace inherited values of the same name.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &variable : folderVariables)
        environment.insert(QString::fromLatin1(variable[0]), m_root.filePath(QString::fromLatin1(variable[1])));
    environment.insert(QStringLiteral("ZQN_SESSION_ID"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ZQN_NO_MESSAGEBOX"), QStringLiteral("1"));
    // Without a display the programs draw offscreen, so they need no X server.
    if (m_display.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), m_display);
    }
    return environment;
}

// Edits its own copy and leaves the caller's environment as it was. An empty `platform` leaves
// QT_QPA_PLATFORM unset, so that Qt chooses by itself.
QProcessEnvironment withoutDisplay(QProcessEnvironment environment, const QString &platform)
{
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    return environment;
}

QProcessEnvironment RelayEnvironment::onWindowsDirectory(const QString &windowsDirectory) const
{
    QProcessEnvironment onDirectory = environment();
    onDirectory.insert(QStringLiteral("ZQN_WINDOWS_DIR"), windowsDirectory);
    return onDirectory;
}

// Gives this process the same runtime folder and session number that environment() gives the
// children.
void RelayEnvironment::adoptInThisProcess() const
{
    qputenv("ZQN_RUNTIME_DIR", m_root.filePath(QStringLiteral("runtime")).toUtf8());
    qputenv("ZQN_SESSION_ID", "1");
}

void RelayEnvironment::setMachineSetting(const QString &key, const QVariant &value) const
{
    // The temporary QSettings writes its file when it is destroyed at the end of the statement, so
    // a program started afterwards finds the value.
    QSettings(productSettingsFile(machineFolder()), QSettings::IniFormat).setValue(key, value);
}

void RelayEnvironment::setUserSetting(const QString &key, const QVariant &value) const
{
    QSettings(productSettingsFile(m_root.filePath(QStringLiteral("user"))), QSettings::IniFormat).setValue(key, value);
}

void RelayEnvironment::logRelayToConsole(int level) const
{
    setUserSetting(QStringLiteral("EntryPoint/Logging/console/enabled"), 1);
    setUserSetting(QStringLiteral("EntryPoint/Logging/logLevel"), level);
}

void RelayEnvironment::logWorkerToConsole(int level) const
{
    setUserSetting(QStringLiteral("dsWorker/Logging/console/enabled"), 1);
    setUserSetting(QStringLiteral("dsWorker/Logging/logLevel"), level);
}

// Output goes to a file and not a pipe, so the program cannot block on a full pipe while the test
// is not reading. The path is built from m_folder, which therefore has to be declared before
// m_outputFile.
ChildProcess::ChildProcess(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
    : m_outputFile(m_folder.filePath(QStringLiteral("output")))
    , m_name(QFileInfo(program).fileName())
{
    // These settings apply only to a start that follows them.
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_outputFile);
    m_process.start(program, arguments);
    m_started = m_process.waitForStarted();
}

// Ends a program that still runs, so that it does not outlive the test.
ChildProcess::~ChildProcess()
{
    kill();
}

void ChildProcess::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void ChildProcess::suspend()
{
    // Once the program has ended processId() is 0, and a kill with 0 would stop this process's
    // whole group. A suspended program still counts as running and can be ended by kill().
    if (m_process.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP);
}

QString ChildProcess::output()
{
    // Reads the whole file each time, so the result holds everything since the start, also after
    // the program has ended.
    QFile file(m_outputFile);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

qint64 ChildProcess::outputSize() const
{
    return QFileInfo(m_outputFile).size();
}

qint64 ChildProcess::residentKiB() const
{
    // After the program has ended the id is 0, which has no folder in /proc, so the result is -1.
    return testing_support::ProcessProbe(static_cast<pid_t>(m_process.processId())).residentKiB();
}

bool ChildProcess::waitForOutput(const QString &text, int timeoutMs)
{
    return waitUntil([&] { return output().contains(text); }, timeoutMs);
}

bool ChildProcess::waitForCount(const QString &text, int count, int timeoutMs)
{
    return waitUntil([&] { return countOutput(text) >= count; }, timeoutMs);
}

bool ChildProcess::waitForOutputSize(qint64 size, int timeoutMs)
{
    return waitUntil([&] { return outputSize() >= size; }, timeoutMs);
}

// Tests the condition, then waits up to PollMs for the program to end, and repeats. The waitFor
// functions above all rest on it.
bool ChildProcess::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (condition())
            return true;
        // Looks once more before giving up: the program may have written its last lines between
        // the test above and its end.
        if (timer.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
            return condition();
        // The output grows in a file: look again shortly, or as soon as the program ends.
        m_process.waitForFinished(PollMs);
    }
}

int ChildProcess::countOutput(const QString &text)
{
    // Overlapping matches count too: "aa" occurs twice in "aaa".
    return output().count(text);
}

int ChildProcess::waitForExit(int timeoutMs)
{
    if (!m_process.waitForFinished(timeoutMs))
        return -1;
    // A program ended by a signal gives -1, so that only a normal exit yields a code of its own.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void showOutputOf(std::initializer_list<ChildProcess *> processes)
{
    for (ChildProcess *process : processes) {
        // Null entries are skipped, so a caller can pass programs that did not start.
        if (process)
            std::cerr << "---- output of " << process->name().toStdString() << " ----\n"
                      << process->output().toStdString() << std::endl;
    }
}

QString buildProgram(const QString &name)
{
    // Without ZQN_BUILD_DIR the build folder is taken to be the parent of the one this test
    // program lies in: from build/tests the result is build/tests/../bin/ and the name.
    const QString buildDir = qEnvironmentVariableIsEmpty("ZQN_BUILD_DIR")
                                 ? QCoreApplication::applicationDirPath() + QStringLiteral("/..")
                                 : qEnvironmentVariable("ZQN_BUILD_DIR");
    return buildDir + QStringLiteral("/bin/") + name;
}

namespace {

// Returns only once the program has written `readyLine`, so that callers can connect without a
// delay of their own. If the line does not come, the output is shown and the program is killed as
// `process` goes out of scope.
std::unique_ptr<ChildProcess> startReady(const QString &name, const QStringList &arguments,
                                         const QProcessEnvironment &environment, const QString &readyLine)
{
    auto process = std::make_unique<ChildProcess>(buildProgram(name), arguments, environment);
    if (process->waitForOutput(readyLine))
        return process;
    showOutputOf({process.get()});
    return nullptr;
}

} // namespace

std::unique_ptr<ChildProcess> startAddin(const QProcessEnvironment &environment, const QStringList &arguments)
{
    return startReady(QStringLiteral("zqnaddin-standin"), arguments, environment, QStringLiteral("listening ZQNSCAN"));
}

std::unique_ptr<ChildProcess> startAddinWithWorkers(const QProcessEnvironment &environment,
                                                    const QStringList &arguments)
{
    // The worker programs come from the same build; the caller's own arguments follow them.
    const QStringList withWorkers{QStringLiteral("--lister"), buildProgram(QStringLiteral("zqnenum")),
                                  QStringLiteral("--worker"), buildProgram(QStringLiteral("zqnagent"))};
    return startAddin(environment, withWorkers + arguments);
}

std::unique_ptr<ChildProcess> startRelay(const QProcessEnvironment &environment)
{
    return startReady(QStringLiteral("zqnrelay"), {}, environment, QStringLiteral("ConnectionServerPipe started on"));
}

QList<pid_t> startedWorkers(ChildProcess &addin)
{
    // From "worker started id=3 pid=4711" it takes 4711. The whole output is searched, so workers
    // that have since ended are in the list as well, in the order they were reported.
    static const QRegularExpression started(QStringLiteral("worker started id=\\d+ pid=(\\d+)"));
    QList<pid_t> workers;
    for (auto match = started.globalMatch(addin.output()); match.hasNext();)
        workers << static_cast<pid_t>(match.next().captured(1).toLongLong());
    return workers;
}

std::unique_ptr<PacketPeer> connectDataSource()
{
    // The session in the name is the one environment() sets in ZQN_SESSION_ID; the two have to
    // agree.
    platform::PeerSocket socket = platform::PeerSocket::connectPipe(L"\\\\.\\pipe\\zqnScanEntryPoint\\session_1");
    return socket.isValid() ? std::make_unique<PacketPeer>(std::move(socket)) : nullptr;
}

namespace {

// "HOST:PORT", as the add-in reports it.
platform::PeerSocket connectTcp(const QString &hostAndPort)
{
    // Splits at the last colon: "localhost:5000" gives the host "localhost" and port 5000. A host
    // that does not resolve gives a default socket, which the caller tests with isValid().
    const int colon = hostAndPort.lastIndexOf(QLatin1Char(':'));
    const auto address = platform::resolveIPv4(hostAndPort.left(colon).toStdString());
    if (!address)
        return {};
    return platform::PeerSocket::connectTcp(*address, static_cast<std::uint16_t>(hostAndPort.mid(colon + 1).toUInt()));
}

// The pipe of this base name in session 1, as a worker there opens it.
platform::PeerSocket connectPipe(const QString &baseName)
{
    return platform::PeerSocket::connectPipe(QStringLiteral("\\\\.\\pipe\\%1\\session_1").arg(baseName).toStdWString());
}

} // namespace

QString workerEndpoint(ChildProcess &addin)
{
    // The outer group takes method and target together, as in "TcpIp localhost:5000". The first
    // such line counts, and the result is empty while none has been written.
    static const QRegularExpression endpoint(QStringLiteral("workers connect by ((Pipe|TcpIp) \\S+)"));
    return endpoint.match(addin.output()).captured(1);
}

std::unique_ptr<PacketPeer> connectToWorkerEndpoint(const QString &endpoint)
{
    // Splits at the first space into method and target. An empty endpoint has no target and gives
    // null without an attempt to connect; a method other than TcpIp is treated as a pipe.
    const QString method = endpoint.section(QLatin1Char(' '), 0, 0);
    const QString connectionString = endpoint.section(QLatin1Char(' '), 1);
    if (connectionString.isEmpty())
        return nullptr;
    platform::PeerSocket socket =
        method == QLatin1String("TcpIp") ? connectTcp(connectionString) : connectPipe(connectionString);
    return socket.isValid() ? std::make_unique<PacketPeer>(std::move(socket)) : nullptr;
}

std::unique_ptr<PacketPeer> connectToWorkerEndpoint(ChildProcess &addin)
{
    return connectToWorkerEndpoint(workerEndpoint(addin));
}
