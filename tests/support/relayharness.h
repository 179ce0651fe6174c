#pragma once

#include "support/packetpeer.h"

#include <QProcess>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sys/types.h>

// Folders of their own for one run's programs: runtime (pipes, channels,
// mutexes), machine and user settings, application data.
class RelayEnvironment
{
public:
    RelayEnvironment();

    QProcessEnvironment environment() const;
    // The same, with the Windows directory where the program runs: the
    // client's or the host's.
    QProcessEnvironment onWindowsDirectory(const QString &windowsDirectory) const;
    // Makes this process reach the same pipes and channels as the children.
    void adoptInThisProcess() const;
    void setMachineSetting(const QString &key, const QVariant &value) const;
    void setUserSetting(const QString &key, const QVariant &value) const;
    // The relay logs to its standard output, where tests watch it.
    void logRelayToConsole(int level = 10000) const;
    // The worker logs to its standard output, which is the add-in's when the
    // add-in started it.
    void logWorkerToConsole(int level = 10000) const;
    QString machineFolder() const { return m_root.filePath(QStringLiteral("machine")); }
    // The programs' windows go to this X display (":1") instead of nowhere, and
    // the relay's to the system tray when the display has one.
    void showWindowsOn(const QString &display) { m_display = display; }

private:
    QTemporaryDir m_root;
    QString m_display;
};

// The environment as a user without a display has it: neither DISPLAY nor
// WAYLAND_DISPLAY, and Qt's platform the one it takes by itself (for an empty
// `platform`) or `platform`.
QProcessEnvironment withoutDisplay(QProcessEnvironment environment, const QString &platform = QString());

// A program of the build, started with the test's environment. Its standard
// output and error go to a file, so that a program that logs much never blocks
// on a pipe nobody reads. The program is killed, if still running, when the
// object goes.
class ChildProcess
{
public:
    ChildProcess(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);
    ~ChildProcess();

    bool started() const { return m_started; }
    QString name() const { return m_name; }

    // Waits until a line containing `text` has appeared (true), or the program
    // ended or the time ran out (false).
    bool waitForOutput(const QString &text, int timeoutMs = 20000);
    // The same for `count` appearances of `text`.
    bool waitForCount(const QString &text, int count, int timeoutMs = 20000);
    // The same for the amount written, in bytes.
    bool waitForOutputSize(qint64 size, int timeoutMs = 20000);
    // How often `text` has appeared so far.
    int countOutput(const QString &text);
    // Waits for the end; the exit code, or -1 when it did not end in time.
    int waitForExit(int timeoutMs = 20000);
    void terminate() { m_process.terminate(); }
    void kill();
    // Stops the program where it is, as SIGSTOP does: it reads and writes
    // nothing more until it is killed.
    void suspend();
    qint64 processId() const { return m_process.processId(); }
    QString output();
    // How much the program has written so far, without reading it.
    qint64 outputSize() const;
    // The program's resident memory now, in KiB; -1 when it is gone.
    qint64 residentKiB() const;
    // Waits until `condition` holds (true), or the program ended or the time ran
    // out (false).
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000);

private:

    QTemporaryDir m_folder;
    QString m_outputFile;
    QProcess m_process;
    QString m_name;
    bool m_started = false;
};

// Writes what each program (those that were started) said to standard error,
// for a test that failed.
void showOutputOf(std::initializer_list<ChildProcess *> processes);

// A program beside this one's build: ZQN_BUILD_DIR/bin, else the folder "bin"
// beside this program's folder.
QString buildProgram(const QString &name);

// The add-in stand-in with these arguments, once it listens; nothing, and
// what it said on standard error, when it does not get so far.
std::unique_ptr<ChildProcess> startAddin(const QProcessEnvironment &environment, const QStringList &arguments);
// The add-in stand-in that lists the client's sources with zqnenum and starts a
// zqnagent for each tunnel (these further arguments after), once it listens;
// nothing, and what it said on standard error, when it does not get so far.
std::unique_ptr<ChildProcess> startAddinWithWorkers(const QProcessEnvironment &environment,
                                                    const QStringList &arguments = {});
// zqnrelay once its pipe server has started; likewise.
std::unique_ptr<ChildProcess> startRelay(const QProcessEnvironment &environment);
// The process ids of the workers that the add-in stand-in has started, in the
// order it started them.
QList<pid_t> startedWorkers(ChildProcess &addin);

// A virtual data source on the relay's pipe of session 1.
std::unique_ptr<PacketPeer> connectDataSource();

// Where the add-in stand-in's workers reach it, as it reported it: "Pipe NAME"
// or "TcpIp HOST:PORT"; empty when it has not.
QString workerEndpoint(ChildProcess &addin);
// A connection to such an endpoint, as a worker, or a stranger, makes it;
// nothing when nobody listens there.
std::unique_ptr<PacketPeer> connectToWorkerEndpoint(const QString &endpoint);
// The same, to where the add-in stand-in's workers reach it; nothing also when
// the add-in has not reported it.
std::unique_ptr<PacketPeer> connectToWorkerEndpoint(ChildProcess &addin);
