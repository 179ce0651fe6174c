// Whatever its data source, its peer or the system does, a worker ends, and the
// add-in goes on serving: a source that never returns from a call, a relay that
// leaves meanwhile, a worker told to end (SIGTERM, SIGHUP) in the middle of a
// transfer (unless it was started to outlive a hang-up), a worker killed as it
// starts its status window.
#include "tripletexecution.h"

#include "platform/peersocket.h"
#include "support/ignoredsignal.h"
#include "support/processprobe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <signal.h>

namespace {

const QString enableHangs = QStringLiteral("1/0x9/0x502 hangs");

// A scanner whose enabling never returns: it runs a dialog that nobody closes.
class HungSource : public TripletExecution
{
protected:
    HungSource()
    {
        m_scannerSettings += QStringLiteral("HangTriplets=1/9/0x502\n");
        m_gracePeriodSeconds = 2;
    }

    void openAndHangInTheEnable()
    {
        ASSERT_EQ(u16At(call(DAT_IDENTITY, MSG_OPENDS, bytesOf(TW_IDENTITY{})), ReturnCodeOffset), TWRC_SUCCESS);
        const TW_USERINTERFACE userInterface{FALSE, FALSE, 0x4321};
        ASSERT_TRUE(send(DAT_USERINTERFACE, tripletPayload(DAT_USERINTERFACE, MSG_ENABLEDS, bytesOf(userInterface))));
        ASSERT_TRUE(scannerCalled(enableHangs));
    }
};

} // namespace

TEST_F(HungSource, AfterTheHostLeftTheWorkerEndsWithinTheGracePeriodWhileTheAddinServesTheNextConnection)
{
    openAndHangInTheEnable();
    // The host leaves: the reader echoes the destroy while the main thread is stuck.
    ASSERT_TRUE(m_relay->write(wire::tunnelDestroy(RelayConnection, m_remoteId)));
    const wire::Bytes echo = next();
    EXPECT_EQ(wire::field(echo, wire::TypeOffset), wire::TunnelDestroyType);
    EXPECT_EQ(wire::field(echo, wire::TunnelConnectionIdOffset), RelayConnection);

    const std::uint32_t nextConnection = RelayConnection + 1;
    const std::uint32_t nextRemoteId = openConnection(nextConnection);
    ASSERT_NE(nextRemoteId, 0u);
    ASSERT_TRUE(sendTo(nextConnection, nextRemoteId, DAT_IDENTITY, tripletPayload(DAT_IDENTITY, MSG_GET)));
    const wire::Bytes answer = next();
    EXPECT_EQ(wire::field(answer, wire::TunnelConnectionIdOffset), nextConnection);
    EXPECT_EQ(u16At(wire::payloadOf(answer), ReturnCodeOffset), TWRC_SUCCESS);

    EXPECT_TRUE(m_addin->waitForOutput(QStringLiteral("worker ended id=501 code=6")));
    EXPECT_TRUE(m_addin->output().contains(
        QStringLiteral("The data source has not returned from its call for 2 s since the worker was told to end: "
                       "ending the worker")));
}

namespace {

// The same source with a worker that would wait for it for an hour.
class HungSourceWithPatientWorker : public HungSource
{
protected:
    HungSourceWithPatientWorker() { m_gracePeriodSeconds = 3600; }

    void TearDown() override
    {
        // Not reaped yet, so still ours: it would outlive the test by an hour.
        if (m_hungWorker > 0 && !m_addin->output().contains(QStringLiteral("worker ended id=501")))
            ::kill(m_hungWorker, SIGKILL);
        HungSource::TearDown();
    }

    pid_t m_hungWorker = 0;
};

} // namespace

TEST_F(HungSourceWithPatientWorker, TheAddinServesTheNextRelayWithoutWaitingForTheWorkerOfTheLastAndReapsItWhenItEnds)
{
    openAndHangInTheEnable();
    m_hungWorker = startedWorkers(*m_addin).value(0);
    ASSERT_GT(m_hungWorker, 0);

    // The relay goes, and comes back.
    m_relay->close();
    m_relay = std::make_unique<PacketPeer>(platform::PeerSocket::connectChannel("ZQNSCAN"));
    ASSERT_TRUE(m_addin->waitForCount(QStringLiteral("connected channel"), 2)) << "the add-in waits for the worker";
    m_remoteId = openConnection(RelayConnection);
    ASSERT_NE(m_remoteId, 0u);
    EXPECT_EQ(u16At(call(DAT_IDENTITY, MSG_GET), ReturnCodeOffset), TWRC_SUCCESS);

    ASSERT_FALSE(m_addin->output().contains(QStringLiteral("worker ended id=501")));
    ASSERT_EQ(::kill(m_hungWorker, SIGKILL), 0);
    EXPECT_TRUE(m_addin->waitForOutput(QStringLiteral("worker ended id=501 code=-1")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(m_hungWorker))) << "reaped";
}

namespace {

// When the worker is told to end, and how.
enum class Moment { TransferReady, Compressing };

struct EndRequest
{
    Moment moment;
    int signal;
};

std::string nameOf(const EndRequest &request)
{
    return std::string(request.moment == Moment::TransferReady ? "TransferReady" : "Compressing")
           + (request.signal == SIGTERM ? "Terminated" : "HungUp");
}

void PrintTo(const EndRequest &request, std::ostream *output)
{
    *output << nameOf(request);
}

// The status windows that this test's workers started and that still run.
int statusWindowsOf(const RelayEnvironment &environment)
{
    const QByteArray runtime = "ZQN_RUNTIME_DIR=" + environment.environment().value("ZQN_RUNTIME_DIR").toUtf8();
    int windows = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isProcess = false;
        const pid_t process = entry.toInt(&isProcess);
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
        QFile processEnvironment(QStringLiteral("/proc/%1/environ").arg(entry));
        if (isProcess && commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains("zqnprogress")
            && processEnvironment.open(QIODevice::ReadOnly)
            && processEnvironment.readAll().split('\0').contains(runtime)
            && !testing_support::ProcessProbe(process).hasEnded())
            ++windows;
    }
    return windows;
}

// A file transfer of a page large enough to take a while to compress, with
// the status window.
class LargeFileTransfer : public TripletExecution
{
protected:
    LargeFileTransfer()
    {
        m_scannerSettings = QStringLiteral("TransferMechanisms=File\nWidth=1500\nHeight=1500\n");
        m_compression = 1;
    }

    QStringList temporaryFiles() const
    {
        return QDir(m_temporaryFolder.path()).entryList({QStringLiteral("IMG*")}, QDir::Files);
    }

    // The source open and enabled for a file transfer, its page ready.
    void openForAFileTransfer()
    {
        ASSERT_EQ(u16At(call(DAT_IDENTITY, MSG_OPENDS, bytesOf(TW_IDENTITY{})), ReturnCodeOffset), TWRC_SUCCESS);
        TW_SETUPFILEXFER setup{};
        std::strcpy(setup.FileName, "C:\\scans\\page.bmp");
        setup.Format = TWFF_BMP;
        ASSERT_EQ(u16At(call(DAT_SETUPFILEXFER, MSG_SET, bytesOf(setup)), ReturnCodeOffset), TWRC_SUCCESS);
        ASSERT_EQ(temporaryFiles().size(), 1) << "the worker's own file for the page";
        const TW_USERINTERFACE userInterface{FALSE, FALSE, 0x4321};
        ASSERT_EQ(u16At(call(DAT_USERINTERFACE, MSG_ENABLEDS, bytesOf(userInterface)), ReturnCodeOffset),
                  TWRC_SUCCESS);
        expectNotification(MSG_XFERREADY);
    }
};

class TerminatedWorker : public LargeFileTransfer, public ::testing::WithParamInterface<EndRequest>
{};

// The status program kills the worker that starts it, and only then becomes
// the status window: a worker killed as it starts the window. The worker, which
// compresses a large page meanwhile, would end the window when done: the
// status program holds out until it has killed the worker.
class WorkerKilledAsItStartsTheWindow : public LargeFileTransfer
{
protected:
    WorkerKilledAsItStartsTheWindow()
    {
        m_scannerSettings = QStringLiteral("TransferMechanisms=File\nWidth=3000\nHeight=3000\n");
        QFile program(m_statusFolder.filePath(QStringLiteral("zqnprogress")));
        program.open(QIODevice::WriteOnly);
        program.write("#!/bin/sh\ntrap '' TERM\necho $$ > \"$0.started\"\nkill -KILL $PPID\ntrap - TERM\nexec '"
                      + buildProgram(QStringLiteral("zqnprogress")).toUtf8() + "' \"$@\"\n");
        program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
        m_environment.setMachineSetting(QStringLiteral("installDir"), m_statusFolder.path() + QLatin1Char('/'));
    }

    void TearDown() override
    {
        if (m_window > 0 && !testing_support::ProcessProbe(m_window).hasEnded())
            ::kill(m_window, SIGKILL);
        LargeFileTransfer::TearDown();
    }

    // The window's process id, once the status program has killed the
    // worker; 0 when the worker ended it first. Nothing can keep a loaded
    // machine from running the worker to the end of its compression before the
    // program has even ignored the worker's SIGTERM: the worker then waits for
    // the program's end before it answers, so its answer tells that the kill
    // was not staged.
    pid_t startedWindow()
    {
        QFile started(m_statusFolder.filePath(QStringLiteral("zqnprogress.started")));
        if (m_addin->waitUntil([&] { return started.size() > 0 || workerAnswered(); })
            && started.open(QIODevice::ReadOnly))
            m_window = started.readAll().trimmed().toInt();
        return m_window;
    }

    bool workerAnswered() const
    {
        return m_addin->output().contains(QStringLiteral("from worker packet type=0x105"));
    }

    QTemporaryDir m_statusFolder;
    pid_t m_window = 0;
};

} // namespace

TEST_P(TerminatedWorker, EndsTheTransferClosesTheSourceAndLeavesNoFileAndNoWindow)
{
    ASSERT_NO_FATAL_FAILURE(openForAFileTransfer());
    if (GetParam().moment == Moment::Compressing) {
        ASSERT_TRUE(requestImageTransfer(DAT_IMAGEFILEXFER));
        ASSERT_TRUE(m_addin->waitForOutput(QStringLiteral("compressing image with jpeg ratio")));
    }

    ASSERT_EQ(::kill(startedWorkers(*m_addin).value(0), GetParam().signal), 0);
    EXPECT_TRUE(m_addin->waitForOutput(QStringLiteral("worker ended id=501 code=0")));
    EXPECT_TRUE(m_addin->output().contains(QStringLiteral("Termination requested: ending the worker")));
    const QStringList calls = loggedCalls(m_callLog);
    const int enabled = calls.indexOf(QStringLiteral("1/0x9/0x502 0"));
    ASSERT_GE(enabled, 0) << calls.join('\n').toStdString();
    EXPECT_EQ(calls.mid(enabled + 1).filter(QRegularExpression(QStringLiteral("^1/0x(9|3)/"))).join(' ').toStdString(),
              "1/0x9/0x501 0 1/0x3/0x402 0")
        << calls.join('\n').toStdString();
    EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(' ').toStdString();
    EXPECT_TRUE(m_addin->waitUntil([&] { return statusWindowsOf(m_environment) == 0; }));
}

INSTANTIATE_TEST_SUITE_P(, TerminatedWorker,
                         ::testing::Values(EndRequest{Moment::TransferReady, SIGTERM},
                                           EndRequest{Moment::Compressing, SIGTERM},
                                           EndRequest{Moment::TransferReady, SIGHUP},
                                           EndRequest{Moment::Compressing, SIGHUP}),
                         [](const ::testing::TestParamInfo<EndRequest> &info) { return nameOf(info.param); });

namespace {

// A worker started to outlive a hang-up, as nohup starts a program: the add-in,
// and so its workers, begin with SIGHUP ignored.
class WorkerStartedWithHangUpsIgnored : public TripletExecution
{
protected:
    void SetUp() override
    {
        const testing_support::IgnoredSignal hangUps(SIGHUP);
        TripletExecution::SetUp();
    }
};

} // namespace

TEST_F(WorkerStartedWithHangUpsIgnored, OutlivesAHangUpAndEndsInOrderWhenTerminated)
{
    const pid_t worker = startedWorkers(*m_addin).value(0);
    ASSERT_GT(worker, 0);
    ASSERT_EQ(::kill(worker, SIGHUP), 0);
    EXPECT_FALSE(m_addin->waitForOutput(QStringLiteral("worker ended id=501"), 3000));
    const wire::Bytes answer = call(DAT_IDENTITY, MSG_GET);
    ASSERT_GE(answer.size(), ReturnCodeOffset + 2) << "no answer of the worker";
    EXPECT_EQ(u16At(answer, ReturnCodeOffset), TWRC_SUCCESS);

    ASSERT_EQ(::kill(worker, SIGTERM), 0);
    EXPECT_TRUE(m_addin->waitForOutput(QStringLiteral("worker ended id=501 code=0")));
    EXPECT_TRUE(m_addin->output().contains(QStringLiteral("Termination requested: ending the worker")));
}

// The worker cannot end a window whose start it did not outlive: the window,
// which had not begun to watch the worker yet, ends by itself.
TEST_F(WorkerKilledAsItStartsTheWindow, LeavesNoWindow)
{
    ASSERT_NO_FATAL_FAILURE(openForAFileTransfer());
    ASSERT_TRUE(requestImageTransfer(DAT_IMAGEFILEXFER));
    if (startedWindow() == 0 && workerAnswered())
        GTEST_SKIP() << "the worker ended its status program before the program could kill it";
    ASSERT_GT(m_window, 0);
    EXPECT_TRUE(m_addin->waitForOutput(QStringLiteral("worker ended id=501 code=-1")));
    EXPECT_TRUE(m_addin->waitUntil([&] { return testing_support::ProcessProbe(m_window).hasEnded(); }));
    EXPECT_EQ(statusWindowsOf(m_environment), 0);
}
