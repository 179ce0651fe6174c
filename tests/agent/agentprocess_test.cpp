// The worker as a program, with the test in the add-in's place on the pipe.
#include "support/relayharness.h"
#include "support/twainsandbox.h"
#include "support/watchdog.h"
#include "support/wirebytes.h"
#include "tripletexecution.h"
#include "twain/twaintypes.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iostream>
#include <thread>

namespace {

const std::wstring addinPipe = L"\\\\.\\pipe\\testaddin\\session_1";

// The add-in's answer to the worker's request: its ids, and the connection
// settings with a zip level that the worker must bring into -1..9.
wire::Bytes dataSourceAnswer(std::uint32_t tunnelConnectionId, std::uint32_t remoteConnectionId,
                             std::uint32_t compression = 2)
{
    TW_IDENTITY identity{};
    identity.Id = 101;
    std::strcpy(identity.ProductName, "Scanner One");
    wire::Bytes payload{1};
    wire::appendU32(payload, 101); // the add-in's data-source id
    payload.resize(payload.size() + 16, 0xAB); // identifier
    wire::appendU32(payload, compression);
    wire::appendU32(payload, 80); // JPEG quality
    wire::appendU32(payload, static_cast<std::uint32_t>(-5)); // zip level
    wire::appendU32(payload, 0); // Remote Desktop client window
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(&identity);
    payload.insert(payload.end(), bytes, bytes + sizeof identity);
    wire::Header header;
    header.type = wire::DataSourceInfoType;
    header.tunnelConnectionId = tunnelConnectionId;
    header.remoteConnectionId = remoteConnectionId;
    return wire::packet(header, payload);
}

// True when the lines appear in the output in this order.
::testing::AssertionResult inOrder(const QString &output, const QStringList &lines)
{
    int from = 0;
    for (const QString &line : lines) {
        from = output.indexOf(line, from);
        if (from < 0)
            return ::testing::AssertionFailure() << "no \"" << line.toStdString() << "\" where expected";
    }
    return ::testing::AssertionSuccess();
}

// The worker's shutdown: the DSM closes before the connection and its threads go.
const QStringList shutdownLines{
    QStringLiteral("Messageloop left!"), QStringLiteral("Successfully disconnected the DSM"),
    QStringLiteral("Unloading datasource OK"), QStringLiteral("ConnectionClientPipe shutdown."),
    QStringLiteral("Stopping worker threads OK")};

class WorkerProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_environment.logWorkerToConsole();
        m_environment.adoptInThisProcess();
        m_workerEnvironment = m_environment.environment();
        m_listener = platform::PeerSocket::listenPipe(addinPipe);
        ASSERT_TRUE(m_listener.isValid());
    }

    void TearDown() override
    {
        if (HasFailure() && m_worker)
            std::cerr << "---- output of zqnagent ----\n" << m_worker->output().toStdString() << std::endl;
    }

    // Starts the worker on the test's pipe and takes its connection.
    std::unique_ptr<PacketPeer> startWorker(const QString &connectionId)
    {
        m_worker = std::make_unique<ChildProcess>(
            buildProgram(QStringLiteral("zqnagent")),
            QStringList{QStringLiteral("Pipe"), QStringLiteral("testaddin"), connectionId}, m_workerEnvironment);
        EXPECT_TRUE(m_worker->started());
        return std::make_unique<PacketPeer>(m_listener.accept());
    }

    // A worker on a sandbox's scanner "Scanner One" with these settings, whose
    // start-up is done: the open pipe to it.
    std::unique_ptr<PacketPeer> startWorkerOn(TwainSandbox &sandbox, const QString &scannerSettings,
                                              std::uint32_t compression)
    {
        sandbox.addScanner(QStringLiteral("scanner"), QStringLiteral("ProductName=Scanner One\n") + scannerSettings);
        m_workerEnvironment = m_environment.onWindowsDirectory(sandbox.windowsDirectory());
        auto pipe = startWorker(QStringLiteral("3"));
        EXPECT_FALSE(pipe->read().empty());
        EXPECT_TRUE(pipe->write(dataSourceAnswer(9, 501, compression)));
        EXPECT_TRUE(m_worker->waitForOutput(QStringLiteral("Entering message loop!")));
        return pipe;
    }

    static bool sendTriplet(PacketPeer &pipe, TW_UINT16 DAT, const wire::Bytes &payload)
    {
        wire::Header header;
        header.type = DAT;
        header.tunnelConnectionId = 9;
        header.remoteConnectionId = 501;
        return pipe.write(wire::packet(header, payload));
    }

    // A control triplet and the return code of its answer.
    static TW_UINT16 callTriplet(PacketPeer &pipe, TW_UINT16 DAT, TW_UINT16 MSG, const wire::Bytes &data)
    {
        if (!sendTriplet(pipe, DAT, tripletPayload(DAT, MSG, data)))
            return TWRC_FAILURE;
        const wire::Bytes answer = readSkippingLogs(pipe);
        return answer.empty() ? TWRC_FAILURE : u16At(wire::payloadOf(answer), ReturnCodeOffset);
    }

    // Reads past the worker's log packets to the next packet of another type.
    static wire::Bytes readSkippingLogs(PacketPeer &pipe)
    {
        for (;;) {
            wire::Bytes packet = pipe.read();
            if (packet.empty() || wire::field(packet, wire::TypeOffset) != wire::LoggingType)
                return packet;
        }
    }

    RelayEnvironment m_environment;
    QProcessEnvironment m_workerEnvironment;
    platform::PeerSocket m_listener;
    std::unique_ptr<ChildProcess> m_worker;
};

} // namespace

TEST_F(WorkerProcess, AsksForItsSourceAndEchoesADestroyBeforeItEnds)
{
    // Log packets go to the add-in with the ids of the answer's header.
    m_environment.setUserSetting(QStringLiteral("dsWorker/Logging/networkappender/enabled"), 1);
    auto pipe = startWorker(QStringLiteral("70000abc"));
    wire::Bytes request = pipe->read();
    wire::setField(request, wire::PacketNumberOffset, 0);
    // Version 2, 35 bytes, type 0x1ffff, tunnel id 70000 (0x11170), remote id 0; a
    // request (kind 0) for id 70000 & 0xffff (0x1170).
    EXPECT_EQ(wire::hex(request), QStringLiteral("0200000023000000ffff01000000000000000000701101000000000000000000"
                                                 "007011"));
    ASSERT_TRUE(pipe->write(dataSourceAnswer(9, 501)));

    // A triplet type without a class is logged and dropped.
    wire::Header tripletHeader;
    tripletHeader.type = 0x2;
    tripletHeader.tunnelConnectionId = 9;
    ASSERT_TRUE(pipe->write(wire::packet(tripletHeader, {1, 2, 3})));
    ASSERT_TRUE(m_worker->waitForOutput(QStringLiteral("Triplet packet of type 0x2 has no class here: dropped")));

    ASSERT_TRUE(pipe->write(wire::tunnelDestroy(9, 501)));
    bool sawInfoLog = false;
    wire::Bytes packet;
    for (packet = pipe->read(); wire::field(packet, wire::TypeOffset) == wire::LoggingType; packet = pipe->read()) {
        EXPECT_EQ(wire::field(packet, wire::TunnelConnectionIdOffset), 9u);
        EXPECT_EQ(wire::field(packet, wire::RemoteConnectionIdOffset), 501u);
        sawInfoLog = true;
    }
    EXPECT_TRUE(sawInfoLog);
    EXPECT_EQ(packet, wire::tunnelDestroy(9, 501));
    // Nothing after the echo, and the pipe closes.
    EXPECT_TRUE(pipe->read().empty());
    EXPECT_EQ(m_worker->waitForExit(), 0);
    EXPECT_TRUE(inOrder(m_worker->output(), QStringList{QStringLiteral("Successfully opened the DSM"),
                                                        QStringLiteral("Entering message loop!")}
                                                + shutdownLines));
}

TEST_F(WorkerProcess, EndsWhenTheAddinGoes)
{
    // The logger's whole name in front of each line.
    m_environment.setUserSetting(QStringLiteral("dsWorker/Logging/console/conversationPattern"),
                                 QStringLiteral("%c: %m%n"));
    auto pipe = startWorker(QStringLiteral("3"));
    ASSERT_FALSE(pipe->read().empty());
    ASSERT_TRUE(pipe->write(dataSourceAnswer(9, 501)));
    ASSERT_TRUE(m_worker->waitForOutput(QStringLiteral("Entering message loop!")));
    pipe->close();
    EXPECT_EQ(m_worker->waitForExit(), 0);
    EXPECT_TRUE(
        m_worker->output().contains(QStringLiteral("WorkerThreadRead: Client disconnected ... exiting thread!")));
    EXPECT_TRUE(inOrder(m_worker->output(), shutdownLines));
}

TEST_F(WorkerProcess, PacketsForAWorkerThatCannotTakeThemWaitInThePipeNotInItsMemory)
{
    // The reader says when it holds back; the worker, stuck in its source, ends soon after its pipe.
    m_environment.logWorkerToConsole(5000);
    m_environment.setMachineSetting(QStringLiteral("dsWorker/hungCallGracePeriod"), 1);
    TwainSandbox sandbox;
    auto pipe = startWorkerOn(sandbox, QStringLiteral("HangTriplets=1/9/0x502\n"), 0);
    ASSERT_EQ(callTriplet(*pipe, DAT_IDENTITY, MSG_OPENDS, bytesOf(TW_IDENTITY{})), TWRC_SUCCESS);
    const TW_USERINTERFACE userInterface{FALSE, FALSE, 0};
    ASSERT_TRUE(
        sendTriplet(*pipe, DAT_USERINTERFACE, tripletPayload(DAT_USERINTERFACE, MSG_ENABLEDS, bytesOf(userInterface))));
    ASSERT_TRUE(m_worker->waitForOutput(QStringLiteral("Enabling messageloop passthrough to datasource.")));
    const qint64 residentBefore = m_worker->residentKiB();

    // 300 packets of 1 MiB, which the main thread never takes.
    constexpr int Packets = 300;
    const wire::Bytes large = tripletPayload(DAT_CAPABILITY, MSG_GET, wire::Bytes(1 << 20, 0x5A));
    std::atomic<int> sent{0};
    std::thread sender([&] {
        while (sent < Packets && sendTriplet(*pipe, DAT_CAPABILITY, large))
            ++sent;
    });
    const bool heldBack = m_worker->waitUntil(
        [&] { return sent == Packets || m_worker->output().contains(QStringLiteral("Waiting 11")); }, 60000);
    const qint64 grown = m_worker->residentKiB() - residentBefore;
    pipe->hangUp();
    sender.join();

    ASSERT_TRUE(heldBack);
    EXPECT_LT(sent, Packets);
    // Eleven packets queued and one on its way, and no more.
    EXPECT_LT(grown, 16 * 1024) << "KiB";
    // Held back, the reader still sees the add-in go.
    EXPECT_EQ(m_worker->waitForExit(), 6);
}

TEST_F(WorkerProcess, ADestroyWhoseEchoCannotLeaveEndsTheWorkerAllTheSame)
{
    // The answers say when they wait for the writer.
    m_environment.logWorkerToConsole(5000);
    TwainSandbox sandbox;
    // An uncompressed page of 6 MB: its first part of 1 MiB fills the pipe that nobody reads.
    auto pipe = startWorkerOn(sandbox, QStringLiteral("Width=2000\nHeight=1000\n"), 0);
    ASSERT_EQ(callTriplet(*pipe, DAT_IDENTITY, MSG_OPENDS, bytesOf(TW_IDENTITY{})), TWRC_SUCCESS);
    const TW_USERINTERFACE userInterface{FALSE, FALSE, 0};
    ASSERT_EQ(callTriplet(*pipe, DAT_USERINTERFACE, MSG_ENABLEDS, bytesOf(userInterface)), TWRC_SUCCESS);
    ASSERT_FALSE(readSkippingLogs(*pipe).empty()) << "the page is ready";
    ASSERT_TRUE(sendTriplet(*pipe, DAT_IMAGENATIVEXFER, imageTransferPayload(DAT_IMAGENATIVEXFER)));
    ASSERT_TRUE(m_worker->waitForOutput(QStringLiteral("Waiting 2")));

    ASSERT_TRUE(pipe->write(wire::tunnelDestroy(9, 501)));
    EXPECT_EQ(m_worker->waitForExit(), 0);
    EXPECT_TRUE(
        m_worker->output().contains(QStringLiteral("The echo of the destroy was not sent in time; ending anyway")));
}

TEST_F(WorkerProcess, WithoutADsmTheStartUpEndsAndClosesTheConnection)
{
    const QTemporaryDir empty;
    for (const char *variable : {"ZQN_SYSTEM_WINDOWS_DIR", "ZQN_SYSTEM_DIR", "ZQN_WINDOWS_DIR"})
        m_workerEnvironment.insert(QString::fromLatin1(variable), empty.path());
    auto pipe = startWorker(QStringLiteral("3"));
    ASSERT_FALSE(pipe->read().empty());
    ASSERT_TRUE(pipe->write(dataSourceAnswer(9, 501)));
    EXPECT_TRUE(readSkippingLogs(*pipe).empty()) << "the worker closed its end";
    EXPECT_EQ(m_worker->waitForExit(), 6);
    const QString output = m_worker->output();
    EXPECT_TRUE(
        inOrder(output, {QStringLiteral("Creating Window OK"), QStringLiteral("Could not init DSM"),
                         QStringLiteral("The worker cannot run without the DSM"),
                         QStringLiteral("Unloading datasource OK"), QStringLiteral("Stopping worker threads OK")}));
    EXPECT_FALSE(output.contains(QStringLiteral("Starting workerthreads OK")));
}

TEST_F(WorkerProcess, AnAnswerThatIsNoWholeDataSourceAnswerEndsTheStartUp)
{
    const wire::Bytes answer = dataSourceAnswer(9, 501);
    wire::Bytes shortAnswer = wire::packet(wire::headerOf(answer), wire::Bytes(100, 1));
    const struct
    {
        const char *name;
        wire::Bytes answer;
        const char *report;
    } cases[] = {
        {"another packet type", wire::tunnelDestroy(9, 501), "did not answer the data-source request"},
        {"a request", wire::dataSourceInfoRequest(9, 1), "was not a answer packet"},
        {"an answer of 100 bytes", shortAnswer, "shorter than 193 bytes"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto pipe = startWorker(QStringLiteral("3"));
        ASSERT_FALSE(pipe->read().empty());
        ASSERT_TRUE(pipe->write(testCase.answer));
        EXPECT_EQ(m_worker->waitForExit(), 6);
        EXPECT_TRUE(m_worker->output().contains(QString::fromLatin1(testCase.report)));
        EXPECT_FALSE(m_worker->output().contains(QStringLiteral("Creating Window OK")));
    }
}

TEST(WorkerCommandLine, ExitCodesAndTheirReports)
{
    RelayEnvironment environment;
    environment.logWorkerToConsole();
    const struct
    {
        QStringList arguments;
        int exitCode;
        QStringList reports;
    } cases[] = {
        {{},
         1,
         {"WARNING!\nThis program should never be called by hand! \n\nUsage: <ConnectionMethod> <ConnectionString> "
          "<ConnectionID>\nExample: zqnagent.exe TcpIp 127.0.0.1:12346 6"}},
        {{"Pipe", "a", "1", "extra"}, 1, {"Usage: <ConnectionMethod>"}},
        {{"TcpIpX", "127.0.0.1:1", "1"},
         2,
         {"Connection Method 'TcpIpX' not found! Available Methods are :TcpIp,Pipe"}},
        {{"", "127.0.0.1:1", "1"}, 2, {"Connection Method '' not found!"}},
        // A TCP address that cannot be used: the line before the verdict says why.
        {{"TcpIp", "127.0.0.1", "1"},
         4,
         {"No ':' between host and port in '127.0.0.1'", "Connection string '127.0.0.1' could not be resolved!"}},
        {{"TcpIp", "no-such-host.invalid:5000", "1"},
         4,
         {"The host 'no-such-host.invalid' has no IPv4 address",
          "Connection string 'no-such-host.invalid:5000' could not be resolved!"}},
        {{"TcpIp", "127.0.0.1:70000", "1"},
         4,
         {"The port '70000' is no number up to 65535", "Connection string '127.0.0.1:70000' could not be resolved!"}},
        {{"pipe", "nobody", "abc"}, 5, {"ConnectionID 'abc' is not a DWORD!"}},
        {{"PIPE", "nobody", ""}, 5, {"ConnectionID '' is not a DWORD!"}},
        // Accepted command lines with nobody at the other end: the start-up fails.
        {{"Pipe", "nobody", "-1"},
         6,
         {"Connection could not be initiated!", "Pipe connection client could not connect!"}},
        {{"tcpip", "127.0.0.1:1", "7"},
         6,
         {"Connection could not be initiated!", "TCP Connection Client error at connect()."}},
        {{"TcpIp", "127.0.0.1:0", "7"},
         6,
         {"Connection could not be initiated!", "TCP connection client no port number present!"}},
    };
    // Without a name server in reach, the unresolvable host is told only after
    // the resolver's time-outs: one short try keeps that within the exit wait.
    QProcessEnvironment workerEnvironment = environment.environment();
    workerEnvironment.insert(QStringLiteral("RES_OPTIONS"), QStringLiteral("timeout:1 attempts:1"));
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.arguments.join(QLatin1Char(' ')).toStdString());
        ChildProcess worker(buildProgram(QStringLiteral("zqnagent")), testCase.arguments, workerEnvironment);
        EXPECT_EQ(worker.waitForExit(), testCase.exitCode);
        EXPECT_TRUE(inOrder(worker.output(), testCase.reports)) << worker.output().toStdString();
    }
}

// The add-in's end of a TCP worker's connection closes before it answers:
// after it has read the worker's request, or at once. The start-up ends and
// says why: the add-in closed the connection, or, when the worker's request
// met the closed socket and the read found it reset, that.
TEST(TcpWorker, APeerThatClosesBeforeItAnswersEndsTheStartUp)
{
    // The accept waits for a worker that may never come.
    const testing_support::Watchdog watchdog(120);
    RelayEnvironment environment;
    environment.logWorkerToConsole();
    const QString closed =
        QStringLiteral("The add-in closed the connection before it answered the data-source request!");
    const struct
    {
        const char *name;
        bool readsTheRequest;
        QRegularExpression reason;
    } cases[] = {
        {"after the request", true, QRegularExpression(QRegularExpression::escape(closed))},
        {"at once", false,
         QRegularExpression(QRegularExpression::escape(closed) + QStringLiteral("|Connection reset by peer"))},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const platform::PeerSocket listener = platform::PeerSocket::listenLoopbackTcp();
        ASSERT_TRUE(listener.isValid());
        ChildProcess worker(
            buildProgram(QStringLiteral("zqnagent")),
            {QStringLiteral("TcpIp"), QStringLiteral("127.0.0.1:%1").arg(listener.port()), QStringLiteral("3")},
            environment.environment());
        ASSERT_TRUE(worker.started());
        PacketPeer addin(listener.accept());
        if (testCase.readsTheRequest) {
            ASSERT_FALSE(addin.read().empty());
        }
        addin.close();
        EXPECT_EQ(worker.waitForExit(), 6);
        const QString output = worker.output();
        const int connected = output.indexOf(QStringLiteral("ConnectionClientTcpIp connected to 127.0.0.1:"));
        const int reason = output.indexOf(testCase.reason, std::max(connected, 0));
        EXPECT_GE(connected, 0);
        EXPECT_GT(reason, connected) << output.toStdString();
        EXPECT_GT(output.indexOf(QStringLiteral("Stopping worker threads OK"), reason), reason);
        EXPECT_FALSE(output.contains(QStringLiteral("Logical connection OK")));
    }
}

TEST(WorkerCommandLine, WithoutAnAppenderTheWorkerSaysNothing)
{
    const RelayEnvironment environment;
    ChildProcess worker(buildProgram(QStringLiteral("zqnagent")),
                        {QStringLiteral("Pipe"), QStringLiteral("nobody"), QStringLiteral("3")},
                        environment.environment());
    EXPECT_EQ(worker.waitForExit(), 6);
    EXPECT_TRUE(worker.output().isEmpty()) << worker.output().toStdString();
}
