// Relay, add-in stand-in and real workers together: every tunnel connection is
// served by a zqnagent that the add-in starts, reaching the add-in by its pipe
// or by TCP.
#include "support/processprobe.h"
#include "support/relayharness.h"
#include "support/strangers.h"
#include "support/watchdog.h"
#include "support/wirebytes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>


namespace {

// The triplet type on which the add-in ends a connection itself.
constexpr std::uint32_t AddinEndsOnType = 0x7;

wire::Bytes triplet(std::uint32_t type, std::uint32_t tunnelConnectionId)
{
    wire::Header header;
    header.type = type;
    header.tunnelConnectionId = tunnelConnectionId;
    return wire::packet(header, {1});
}

bool processGone(pid_t pid)
{
    return testing_support::ProcessProbe(pid).hasEnded();
}

// The parameter: how the workers reach the add-in.
class WorkerChain : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        m_environment.logRelayToConsole();
        m_environment.logWorkerToConsole();
        m_environment.adoptInThisProcess();
        const QStringList command = addinCommand(
            {buildProgram(QStringLiteral("zqnaddin-standin")), QStringLiteral("--source"),
             QStringLiteral("Acme/Flatbed/Scanner One"), QStringLiteral("--worker"),
             buildProgram(QStringLiteral("zqnagent")), QStringLiteral("--destroy-on"),
             QString::number(AddinEndsOnType), QStringLiteral("--worker-method"), QString::fromLatin1(GetParam())});
        m_addin = std::make_unique<ChildProcess>(command.first(), command.mid(1), m_environment.environment());
        ASSERT_TRUE(m_addin->waitForOutput(QStringLiteral("listening ZQNSCAN")));
        m_relay = std::make_unique<ChildProcess>(buildProgram(QStringLiteral("zqnrelay")), QStringList{},
                                                 m_environment.environment());
        ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral("ConnectionServerPipe started on")));
    }

    // How the add-in stand-in is run: the program and its arguments.
    virtual QStringList addinCommand(const QStringList &command) const { return command; }

    void TearDown() override
    {
        if (!HasFailure())
            return;
        showOutputOf({m_relay.get(), m_addin.get()});
    }

    // A data source with a tunnel connection to the add-in's source; its number.
    std::uint32_t openConnection(PacketPeer &dataSource)
    {
        EXPECT_TRUE(dataSource.write(wire::tunnelRequest(1)));
        const wire::Bytes granted = dataSource.read();
        EXPECT_NE(wire::field(granted, wire::RemoteConnectionIdOffset), 0u);
        return wire::field(granted, wire::TunnelConnectionIdOffset);
    }

    // Waits until `count` workers have ended; their process ids.
    QList<pid_t> workersAfterTheyEnded(int count)
    {
        QElapsedTimer timer;
        timer.start();
        while (m_addin->countOutput(QStringLiteral("worker ended id=")) < count && timer.elapsed() < 60000)
            m_addin->waitForOutput(QStringLiteral("never printed"), 50);
        return startedWorkers(*m_addin);
    }

    int addinDescriptors() const
    {
        return QDir(QStringLiteral("/proc/%1/fd").arg(m_addin->processId()))
            .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
            .size();
    }

    // With its limit there, the add-in can open no further descriptor.
    int lowestFreeAddinDescriptor() const
    {
        const QStringList open = QDir(QStringLiteral("/proc/%1/fd").arg(m_addin->processId()))
                                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        int lowest = 0;
        while (open.contains(QString::number(lowest)))
            ++lowest;
        return lowest;
    }

    testing_support::ProcessProbe addin() const { return testing_support::ProcessProbe(m_addin->processId()); }

    // A connection through the relay served by its worker from start to end.
    void serveOneConnection()
    {
        auto dataSource = connectDataSource();
        ASSERT_TRUE(dataSource);
        const std::uint32_t number = openConnection(*dataSource);
        ASSERT_TRUE(m_addin->waitForOutput(QStringLiteral("Entering message loop!")));
        ASSERT_TRUE(dataSource->write(wire::tunnelDestroy(number, 0)));
        EXPECT_EQ(wire::field(dataSource->read(), wire::TypeOffset), wire::TunnelDestroyType);
        EXPECT_TRUE(m_addin->waitForOutput(QStringLiteral("worker ended id=501 code=0")));
    }

    RelayEnvironment m_environment;
    std::unique_ptr<ChildProcess> m_addin;
    std::unique_ptr<ChildProcess> m_relay;
};

// On a computer without the kernel's socket diagnostics, which process made a
// TCP connection cannot be told.
class WorkerChainWithoutSocketDiagnostics : public WorkerChain
{
protected:
    QStringList addinCommand(const QStringList &command) const override
    {
        return QStringList{buildProgram(QStringLiteral("withoutsocketdiagnostics"))} + command;
    }
};

} // namespace

TEST_P(WorkerChain, TheAddinStartsAWorkerThatGetsItsConnectionSettings)
{
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    const std::uint32_t number = openConnection(*dataSource);
    ASSERT_TRUE(m_addin->waitForOutput(QStringLiteral("worker answer packet type=0x1ffff length=225")));
    // The worker asks with its connection id; the answer carries the relay's number.
    EXPECT_TRUE(m_addin->output().contains(QStringLiteral("worker packet type=0x1ffff length=35")));
    // Kind 1 and the add-in's data-source id 101 follow the header.
    const QRegularExpression answer(
        QStringLiteral("worker answer packet type=0x1ffff length=225 number=\\d+ tunnel=%1 remote=501 bytes=\\S{64}"
                       "0165000000")
            .arg(number));
    EXPECT_TRUE(m_addin->output().contains(answer));
    // Where the worker found the add-in: its pipe, or a port on the loopback interface.
    const bool tcp = QString::fromLatin1(GetParam()) == QLatin1String("TcpIp");
    EXPECT_TRUE(m_addin->output().contains(
        QStringLiteral("workers connect by %1 %2").arg(GetParam(), tcp ? "127.0.0.1:" : "zqnaddin")));
    EXPECT_TRUE(m_addin->output().contains(tcp ? QStringLiteral("ConnectionClientTcpIp connected to 127.0.0.1:")
                                               : QStringLiteral("ConnectionClientPipe connected to")));
    ASSERT_TRUE(m_addin->waitForOutput(QStringLiteral("Entering message loop!")));
    ASSERT_TRUE(dataSource->write(wire::tunnelDestroy(number, 0)));
    EXPECT_EQ(wire::field(dataSource->read(), wire::TypeOffset), wire::TunnelDestroyType);
    EXPECT_EQ(workersAfterTheyEnded(1).size(), 1);
    EXPECT_TRUE(m_addin->output().contains(QStringLiteral("worker ended id=501 code=0")));
}

TEST_P(WorkerChain, FiftyConnectionsEndedFromEitherSideLeaveNothingBehind)
{
    const int descriptorsBefore = addinDescriptors();
    const int mappingsBefore = addin().mappings();
    constexpr int Connections = 50;
    for (int i = 0; i < Connections; ++i) {
        auto dataSource = connectDataSource();
        ASSERT_TRUE(dataSource);
        const std::uint32_t number = openConnection(*dataSource);
        // Even: the data source ends the connection; odd: the add-in does, through its worker.
        const bool fromHost = i % 2 == 0;
        ASSERT_TRUE(dataSource->write(fromHost ? wire::tunnelDestroy(number, 0) : triplet(AddinEndsOnType, number)));
        const wire::Bytes end = dataSource->read();
        ASSERT_EQ(wire::field(end, wire::TypeOffset), wire::TunnelDestroyType) << "connection " << i;
    }
    const QList<pid_t> pids = workersAfterTheyEnded(Connections);
    EXPECT_EQ(pids.size(), Connections);
    EXPECT_EQ(m_addin->countOutput(QStringLiteral("worker ended id=")), Connections);
    EXPECT_EQ(m_addin->countOutput(QStringLiteral(" code=0")), Connections);
    for (const pid_t pid : pids)
        EXPECT_TRUE(processGone(pid)) << pid;
    EXPECT_LE(addinDescriptors(), descriptorsBefore);
    // The threads of ended connections are joined: a few stacks kept for
    // reuse, not one for each connection.
    EXPECT_LT(addin().mappings(), mappingsBefore + 30);
}

TEST_P(WorkerChain, KillingTheAddinEndsItsWorkers)
{
    auto first = connectDataSource();
    auto second = connectDataSource();
    ASSERT_TRUE(first && second);
    openConnection(*first);
    openConnection(*second);
    QElapsedTimer timer;
    timer.start();
    while (m_addin->countOutput(QStringLiteral("Entering message loop!")) < 2 && timer.elapsed() < 20000)
        m_addin->waitForOutput(QStringLiteral("never printed"), 50);
    const QList<pid_t> pids = workersAfterTheyEnded(0);
    ASSERT_EQ(pids.size(), 2);
    m_addin->kill();
    timer.restart();
    for (const pid_t pid : pids) {
        while (!processGone(pid) && timer.elapsed() < 20000)
            m_relay->waitForOutput(QStringLiteral("never printed"), 50);
        EXPECT_TRUE(processGone(pid)) << pid;
    }
    // The relay tells both data sources that their connections are gone.
    EXPECT_EQ(wire::field(first->read(), wire::TypeOffset), wire::TunnelDestroyType);
    EXPECT_EQ(wire::field(second->read(), wire::TypeOffset), wire::TunnelDestroyType);
}

// Only a worker that the add-in started is served, and only once: a stranger
// on the workers' endpoint is hung up on as it comes, whatever it asks for,
// and one that says nothing keeps no worker waiting.
TEST_P(WorkerChain, StrangersOnTheWorkersEndpointAreHungUpOn)
{
    const auto silent = connectToWorkerEndpoint(*m_addin);
    ASSERT_TRUE(silent);
    // Hung up on before it is read, a stranger may find its first packet refused.
    const auto hungUpOn = [this](const wire::Bytes &firstPacket) {
        const auto stranger = connectToWorkerEndpoint(*m_addin);
        if (!stranger)
            return false;
        stranger->write(firstPacket);
        return stranger->read().empty();
    };
    EXPECT_TRUE(hungUpOn(wire::dataSourceInfoRequest(502, 502))) << "an id not handed out";
    EXPECT_TRUE(hungUpOn(wire::tunnelDestroy(501, 501))) << "another packet first";

    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    const std::uint32_t number = openConnection(*dataSource);
    ASSERT_TRUE(m_addin->waitForOutput(QStringLiteral("Entering message loop!")));
    EXPECT_TRUE(hungUpOn(wire::dataSourceInfoRequest(501, 501))) << "the id of a worker being served";
    ASSERT_TRUE(dataSource->write(wire::tunnelDestroy(number, 0)));
    EXPECT_EQ(wire::field(dataSource->read(), wire::TypeOffset), wire::TunnelDestroyType);
    ASSERT_TRUE(m_addin->waitForOutput(QStringLiteral("worker ended id=501 code=0")));
    EXPECT_TRUE(hungUpOn(wire::dataSourceInfoRequest(501, 501))) << "the id of a worker that has ended";
    EXPECT_TRUE(m_addin->waitForCount(QStringLiteral("worker hung up on: made by no worker started here"), 5));
    EXPECT_TRUE(silent->read().empty());
}

// Strangers that keep more connections on the workers' endpoint than there
// are workers, each made again as soon as it is hung up on, keep no worker
// from being served.
TEST_P(WorkerChain, StrangersThatKeepReconnectingKeepNoWorkerFromBeingServed)
{
    const Strangers strangers(workerEndpoint(*m_addin), 20);
    ASSERT_TRUE(strangers.waitUntilHungUpOn(100));
    serveOneConnection();
}

// A worker whose end the add-in cannot watch, as it has no descriptor left for
// that, would be reaped by nobody: it is ended at once, and its tunnel request
// refused.
TEST_P(WorkerChain, AWorkerThatCannotBeWatchedIsEndedAndItsConnectionRefused)
{
#ifdef ZQN_SANITIZER_BUILD
    // The sanitizer checks the type of the first exception of each kind with a
    // descriptor pair of its own: a program that has none left fails that check
    // whatever it does.
    GTEST_SKIP() << "needs descriptors the sanitizer itself lacks here";
#endif
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    ASSERT_TRUE(addin().limitDescriptors(lowestFreeAddinDescriptor()));
    ASSERT_TRUE(dataSource->write(wire::tunnelRequest(1)));
    EXPECT_EQ(wire::field(dataSource->read(), wire::RemoteConnectionIdOffset), 0u);
    EXPECT_TRUE(m_addin->waitForOutput(QStringLiteral("worker not started id=501")));
}

// A stranger that asks for a source it has no worker for is hung up on and
// leaves nothing behind: after more of them than the add-in has descriptors,
// the next worker still connects and is served.
TEST_P(WorkerChain, MoreRefusedStrangersThanTheAddinHasDescriptorsLeaveTheNextWorkerServed)
{
    ASSERT_TRUE(addin().limitDescriptors(1024));
    for (int i = 0; i < 1100; ++i) {
        const auto stranger = connectToWorkerEndpoint(*m_addin);
        ASSERT_TRUE(stranger) << i;
        // Hung up on as it comes, it may find its request refused.
        stranger->write(wire::dataSourceInfoRequest(900, 900));
        ASSERT_TRUE(stranger->read().empty()) << i;
    }
    serveOneConnection();
}

// A connection that no worker started here made is hung up on as it comes,
// before anything is read from it: silent strangers, garbage shorter than a
// header and packets announced far larger than a request cost the add-in no
// thread of its own and little memory, and keep no worker from being served
// after.
TEST_P(WorkerChain, StrangersThatNeverSayWhoTheyAreCostLittleAndAreHungUpOn)
{
    const testing_support::Watchdog watchdog(150);
    const int threadsBefore = addin().threads();
    const long long residentBefore = addin().residentKiB();
    wire::Bytes announcingSixtyFourMiB = wire::packet(wire::Header{}, wire::Bytes(16, 0x5a));
    wire::setField(announcingSixtyFourMiB, wire::LengthOffset, 64u << 20);
    const wire::Bytes garbage(20, 0x47);
    std::vector<std::unique_ptr<PacketPeer>> strangers;
    for (int i = 0; i < 8 + 4 + 300; ++i) {
        strangers.push_back(connectToWorkerEndpoint(*m_addin));
        ASSERT_TRUE(strangers.back()) << i;
        // Hung up on at once, a stranger may find what it sends refused.
        if (i < 8)
            strangers.back()->write(announcingSixtyFourMiB);
        else if (i < 12)
            strangers.back()->write(garbage);
    }
    EXPECT_TRUE(m_addin->waitForCount(QStringLiteral("worker hung up on: made by no worker started here"), 312));
    EXPECT_LT(addin().threads(), threadsBefore + 40);
    EXPECT_LT(addin().residentKiB(), residentBefore + 64 * 1024);
    for (std::size_t i = 0; i < strangers.size(); ++i)
        EXPECT_TRUE(strangers[i]->read().empty()) << i;
    serveOneConnection();
}

INSTANTIATE_TEST_SUITE_P(Method, WorkerChain, ::testing::Values("Pipe", "TcpIp"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return info.param; });

// The add-in serves no connection whose process it cannot tell, says why, and
// the worker's connection ends on the host.
TEST_P(WorkerChainWithoutSocketDiagnostics, HangsUpOnTheWorkerAndSaysItCannotTellWhoseConnectionItIs)
{
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    openConnection(*dataSource);
    EXPECT_TRUE(m_addin->waitForOutput(QStringLiteral("worker hung up on: which process made it cannot be told")));
    EXPECT_EQ(wire::field(dataSource->read(), wire::TypeOffset), wire::TunnelDestroyType);
    EXPECT_TRUE(m_addin->waitForOutput(QStringLiteral("worker ended id=501")));
}

INSTANTIATE_TEST_SUITE_P(Method, WorkerChainWithoutSocketDiagnostics, ::testing::Values("TcpIp"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return info.param; });
