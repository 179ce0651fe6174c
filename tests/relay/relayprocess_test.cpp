// The relay as a program: started against the add-in stand-in, with virtual
// data sources played on its pipe, every test in folders of its own.
#include "packet/basepacket.h"
#include "packet/loggingpacket.h"
#include "platform/runtimedirectory.h"
#include "platform/sessionnotification.h"
#include "support/ignoredsignal.h"
#include "support/processprobe.h"
#include "support/relayharness.h"
#include "support/wirebytes.h"
#include "twain/twaintypes.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>
#include <zlib.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <future>
#include <thread>
#include <vector>

namespace {

const QStringList twoSources{QStringLiteral("--source"), QStringLiteral("Acme/Flatbed/Scanner One"),
                             QStringLiteral("--source"), QStringLiteral("Acme/Flatbed/Scanner Two")};

// What the relay writes in its handshake with two data sources, byte for byte.
const char *const handshakeWithTwoSources[] = {
    // hello: version 1, length 40, type 10003, compression field 123456
    "0100000028000000132700000000000040e201000000000000000000000000000000000000000000",
    // tunnel information request, header version 3, number 2, tunnel 1: 1.1.376.0
    "0300000028000000ffff040002000000000000000100000000000000000000000100010078010000",
    // data-source information requests 1, 2, 3 with numbers 4, 6, 8
    "0200000023000000ffff01000400000000000000010000000000000000000000000100",
    "0200000023000000ffff01000600000000000000010000000000000000000000000200",
    "0200000023000000ffff01000800000000000000010000000000000000000000000300",
};

wire::Bytes triplet(std::uint32_t type, std::uint32_t tunnelConnectionId, const wire::Bytes &payload)
{
    wire::Header header;
    header.type = type;
    header.tunnelConnectionId = tunnelConnectionId;
    header.remoteConnectionId = 0x7777; // a data source's stale value: never reaches the client
    return wire::packet(header, payload);
}

// The relay's setting of how long a packet in progress may keep its room while
// others wait for room; short where a test leaves packets unfinished on purpose.
const QString StallPeriodKey = QStringLiteral("EntryPoint//packetStallPeriod");
constexpr int ShortStallPeriodMs = 1000;
constexpr int LongStallPeriodMs = 10 * 60 * 1000;
// What the relay may hold for the packets in progress of all data sources together.
constexpr std::uint32_t PartialPacketBound = 256u * 1024 * 1024;
constexpr std::size_t MiB = 1024 * 1024;

// A tunnel connection's number, from the answer to its request.
std::uint32_t openedTunnel(PacketPeer &dataSource, std::uint32_t localId)
{
    if (!dataSource.write(wire::tunnelRequest(localId, 0xA5A5)))
        return 0;
    const wire::Bytes answer = dataSource.read();
    return answer.empty() ? 0 : wire::field(answer, wire::TunnelConnectionIdOffset);
}

// A data source that takes room for a packet in progress, on a thread of its
// own: it announces a packet of `length` bytes on a tunnel connection, sends
// `sent` bytes of it and then, as `then` says, stops, trickles one byte before
// each stall period is over, or stops and connects anew once the relay has
// ended its connection. It is hung up when it goes.
class Holder
{
public:
    enum class Then { Stop, Trickle, Reconnect };

    Holder(std::uint32_t length, std::size_t sent, Then then)
        : m_thread([this, length, sent, then] {
            while (holdOnce(length, sent, then) && then == Then::Reconnect && !m_over) {
            }
        })
    {}

    ~Holder()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_over = true;
            if (m_dataSource)
                m_dataSource->hangUp();
        }
        m_thread.join();
    }

    // The relay took all it was sent of the packet, and has not ended it.
    bool holds() const { return m_holding; }
    // How often the relay ended its connection: the data source saw it closed.
    int endings() const { return m_endings; }

private:
    bool holdOnce(std::uint32_t length, std::size_t sent, Then then)
    {
        PacketPeer *dataSource = connected();
        const std::uint32_t number = dataSource ? openedTunnel(*dataSource, 1) : 0;
        if (number == 0)
            return false;
        wire::Bytes start = triplet(0x2, number, wire::Bytes(sent - wire::HeaderLength, 0x6B));
        wire::setField(start, wire::LengthOffset, length);
        if (dataSource->write(start)) {
            m_holding = true;
            if (then == Then::Trickle)
                trickle(*dataSource);
            else
                while (!dataSource->read().empty()) {
                }
        }
        m_holding = false;
        if (!m_over)
            ++m_endings;
        return true;
    }

    // Until the relay has closed the connection.
    void trickle(PacketPeer &dataSource)
    {
        const std::uint8_t byte = 0x6B;
        do
            std::this_thread::sleep_for(std::chrono::milliseconds(ShortStallPeriodMs * 4 / 5));
        while (!m_over && dataSource.write(&byte, 1));
    }

    // A new connection, which the destructor hangs up; none once the test is over.
    PacketPeer *connected()
    {
        auto dataSource = connectDataSource();
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_over || !dataSource)
            return nullptr;
        m_dataSource = std::move(dataSource);
        return m_dataSource.get();
    }

    std::mutex m_mutex;
    std::unique_ptr<PacketPeer> m_dataSource;
    std::atomic<bool> m_over{false};
    std::atomic<bool> m_holding{false};
    std::atomic<int> m_endings{0};
    std::thread m_thread;
};

using Holders = std::vector<std::unique_ptr<Holder>>;

Holders startHolders(int count, std::uint32_t length, std::size_t sent, Holder::Then then)
{
    Holders holders;
    for (int i = 0; i < count; ++i)
        holders.push_back(std::make_unique<Holder>(length, sent, then));
    return holders;
}

int holding(const Holders &holders)
{
    return static_cast<int>(
        std::count_if(holders.begin(), holders.end(), [](const auto &holder) { return holder->holds(); }));
}

// A data source on a thread of its own, which the test gives it; it is hung up
// when it goes, which also ends a write or read it is blocked in.
struct DataSourceThread
{
    ~DataSourceThread()
    {
        if (dataSource)
            dataSource->hangUp();
        if (thread.joinable())
            thread.join();
    }

    std::unique_ptr<PacketPeer> dataSource;
    // Packets it has written whole.
    std::atomic<int> written{0};
    // It found its connection closed.
    std::atomic<bool> ended{false};
    std::thread thread;
};

using DataSourceThreads = std::vector<std::unique_ptr<DataSourceThread>>;

// A data source that has opened a tunnel connection to the relay's data source
// `localId`, on a thread of its own that runs `body`.
std::unique_ptr<DataSourceThread> startDataSourceThread(std::uint32_t localId,
                                                        const std::function<void(DataSourceThread &)> &body)
{
    auto started = std::make_unique<DataSourceThread>();
    started->dataSource = connectDataSource();
    if (!started->dataSource || openedTunnel(*started->dataSource, localId) == 0)
        return nullptr;
    started->thread = std::thread(body, std::ref(*started));
    return started;
}

class RelayProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_environment.logRelayToConsole();
        m_environment.adoptInThisProcess();
    }

    std::unique_ptr<ChildProcess> startAddin(const QStringList &arguments = twoSources)
    {
        auto addin = std::make_unique<ChildProcess>(buildProgram(QStringLiteral("zqnaddin-standin")), arguments,
                                                    m_environment.environment());
        EXPECT_TRUE(addin->started());
        EXPECT_TRUE(addin->waitForOutput(QStringLiteral("listening ZQNSCAN")));
        return addin;
    }

    std::unique_ptr<ChildProcess> startRelay(const QStringList &arguments = {})
    {
        auto relay = std::make_unique<ChildProcess>(buildProgram(QStringLiteral("zqnrelay")), arguments,
                                                    m_environment.environment());
        EXPECT_TRUE(relay->started());
        return relay;
    }

    // A relay whose growth a test measures. Under the address sanitizer freed
    // memory waits in its quarantine, which would count as growth: this relay
    // frees at once.
    std::unique_ptr<ChildProcess> startMeasuredRelay()
    {
        QProcessEnvironment environment = m_environment.environment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":quarantine_size_mb=0"));
        auto relay =
            std::make_unique<ChildProcess>(buildProgram(QStringLiteral("zqnrelay")), QStringList(), environment);
        EXPECT_TRUE(relay->started());
        return relay;
    }

    // What the programs said, when the test failed.
    void TearDown() override
    {
        if (!HasFailure())
            return;
        showOutputOf({m_relay.get(), m_addin.get()});
    }

    // A relay that has made its handshake with an add-in started so, and serves its pipe.
    void startRelayServing(const QStringList &addinArguments)
    {
        m_addin = startAddin(addinArguments);
        m_relay = startRelay();
        ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral("ConnectionServerPipe started on")));
    }

    // A relay that has learned the stand-in's two sources, serves its pipe and
    // follows session changes: all its threads of start-up run. It follows them
    // only after its pipe server has started: a change sent before is lost.
    void startRelayWithTwoSources(const QStringList &furtherAddinArguments = {})
    {
        m_addin = startAddin(twoSources + furtherAddinArguments);
        m_relay = startRelay();
        ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral(" 2 redirected Datasource/s received!")));
        ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral("ConnectionServerPipe started on")));
        // A change that the relay leaves alone reaches it once it listens.
        ASSERT_TRUE(m_relay->waitUntil(
            [] { return platform::sendSessionNotification(WTS_SESSION_LOCK, platform::currentSessionId()) > 0; }));
    }

    // Asks for the identity of one data source; the answer's payload.
    wire::Bytes askIdentity(PacketPeer &dataSource, std::uint16_t localId)
    {
        EXPECT_TRUE(dataSource.write(wire::dataSourceInfoRequest(0, localId)));
        const wire::Bytes answer = dataSource.read();
        EXPECT_EQ(wire::field(answer, wire::TypeOffset), wire::DataSourceInfoType);
        return wire::payloadOf(answer);
    }

    // Opens a tunnel connection to the relay's data source `localId`; the answer.
    wire::Bytes openTunnel(PacketPeer &dataSource, std::uint32_t localId)
    {
        EXPECT_TRUE(dataSource.write(wire::tunnelRequest(localId, 0xA5A5)));
        return dataSource.read();
    }

    // A measured relay with this stall period that logs its back-pressure waits
    // (at PKDBG), and a client that serves it until the test suspends it.
    void startMeasuredRelayLoggingWaits(int stallPeriodMs)
    {
        m_environment.logRelayToConsole(5000);
        m_environment.setMachineSetting(StallPeriodKey, stallPeriodMs);
        m_addin = startAddin();
        m_relay = startMeasuredRelay();
        ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral("ConnectionServerPipe started on")));
    }

    // A relay whose client stops reading once the handshake is done.
    void startRelayWithStalledClient()
    {
        startRelayServing(twoSources + QStringList{QStringLiteral("--stall")});
        ASSERT_TRUE(m_addin->waitForOutput(QStringLiteral("stalled")));
    }

    // Floods the relay from a data source that never reads until the relay holds
    // it back, then quits the relay; the sender ends when the relay closes the pipe.
    void expectCleanQuitWhileFlooded(PacketPeer &dataSource)
    {
        std::thread sender([&dataSource] {
            while (dataSource.write(triplet(0x2, 1, wire::Bytes(256 * 1024, 3)))) {
            }
        });
        EXPECT_TRUE(m_relay->waitForOutput(QStringLiteral("Waiting client ")));
        expectCleanQuit();
        sender.join();
    }

    // What a well-formed data source does on its connection: a triplet out, its echo back.
    static bool roundTrip(PacketPeer &dataSource, std::uint32_t connectionNumber)
    {
        const wire::Bytes payload{4, 5, 6};
        return dataSource.write(triplet(0x1, connectionNumber, payload))
               && wire::payloadOf(dataSource.read()) == payload;
    }

    // Runs a well-formed data source's exchange; one that hangs fails, and ends the
    // relay so that the exchange is released.
    bool servedWithoutHanging(const std::function<bool()> &exchange)
    {
        auto done = std::async(std::launch::async, exchange);
        if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
            return done.get();
        m_relay->kill();
        done.get();
        return false;
    }

    // Runs the stand-in command that the system's session changes stand for;
    // its exit code.
    int notifySession(std::uint32_t change)
    {
        ChildProcess notify(buildProgram(QStringLiteral("zqnsessionnotify")), {QString::number(change)},
                            m_environment.environment());
        return notify.waitForExit();
    }

    // Sends the running relay a signal. One that has ended has no id, and a
    // signal to id 0 would reach every process of this test's group.
    void signalRelay(int signal)
    {
        const qint64 id = m_relay->processId();
        ASSERT_GT(id, 0) << "the relay has ended";
        ASSERT_EQ(::kill(static_cast<pid_t>(id), signal), 0);
    }

    // Asked to end from outside: terminated, or hung up on.
    void expectCleanQuit(int request = SIGTERM)
    {
        ASSERT_NO_FATAL_FAILURE(signalRelay(request));
        EXPECT_EQ(m_relay->waitForExit(), 0);
        EXPECT_TRUE(m_relay->output().contains(QStringLiteral("Exiting Entry Point")));
    }

    RelayEnvironment m_environment;
    std::unique_ptr<ChildProcess> m_addin;
    std::unique_ptr<ChildProcess> m_relay;
};

// The session's connection comes and goes as the stand-in command says.
TEST_F(RelayProcess, ASessionDisconnectTellsTheDataSourcesAndAConnectServesNewOnes)
{
    startRelayWithTwoSources();
    auto streaming = connectDataSource();
    ASSERT_TRUE(streaming);
    ASSERT_NE(wire::field(openTunnel(*streaming, 1), wire::RemoteConnectionIdOffset), 0u);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(streaming->write(triplet(0x2, 1, wire::Bytes(4096, 1))));

    ASSERT_EQ(notifySession(WTS_REMOTE_DISCONNECT), 0);
    wire::Bytes packet;
    do
        packet = streaming->read();
    while (!packet.empty() && wire::field(packet, wire::TypeOffset) != wire::TunnelDestroyType);
    EXPECT_EQ(wire::field(packet, wire::TypeOffset), wire::TunnelDestroyType);
    EXPECT_TRUE(m_relay->waitForCount(QStringLiteral("Session was disconnected "), 2));
    EXPECT_TRUE(m_relay->waitForOutput(QStringLiteral("Deactivating virtual Datasource 2")));
    EXPECT_TRUE(m_addin->waitForOutput(QStringLiteral("closed")));

    ASSERT_EQ(notifySession(WTS_REMOTE_CONNECT), 0);
    EXPECT_TRUE(m_relay->waitForCount(QStringLiteral("Session was connected "), 2));
    EXPECT_TRUE(m_addin->waitForCount(QStringLiteral("connected channel"), 2));
    auto fresh = connectDataSource();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(wire::field(askIdentity(*fresh, 2), 1), 2u) << "the old number again";
    EXPECT_NE(wire::field(openTunnel(*fresh, 2), wire::RemoteConnectionIdOffset), 0u);
    expectCleanQuit();
}

TEST_F(RelayProcess, AnAddinRestartedWhileTheSessionWasAwayIsReachedAtTheConnect)
{
    startRelayWithTwoSources();
    ASSERT_EQ(notifySession(WTS_REMOTE_DISCONNECT), 0);
    ASSERT_TRUE(m_relay->waitForCount(QStringLiteral("Session was disconnected "), 2));
    m_addin->kill();
    m_addin = startAddin();

    ASSERT_EQ(notifySession(WTS_CONSOLE_CONNECT), 0);
    EXPECT_TRUE(m_relay->waitForCount(QStringLiteral("Session was connected "), 2));
    EXPECT_TRUE(m_addin->waitForOutput(QStringLiteral("connected channel")));
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    EXPECT_NE(wire::field(openTunnel(*dataSource, 1), wire::RemoteConnectionIdOffset), 0u);
    expectCleanQuit();
}

// Nobody on the channel at the connect: the relay goes on without a tunnel,
// and the next data source that asks for a source of it tries once more.
TEST_F(RelayProcess, AFailedReconnectLeavesTheRelayRunningAndADataSourceRequestTriesAgain)
{
    startRelayWithTwoSources();
    ASSERT_EQ(notifySession(WTS_REMOTE_DISCONNECT), 0);
    ASSERT_TRUE(m_relay->waitForCount(QStringLiteral("Session was disconnected "), 2));
    m_addin->kill();
    ASSERT_EQ(notifySession(WTS_REMOTE_CONNECT), 0);
    ASSERT_TRUE(m_relay->waitForCount(QStringLiteral("Session was connected "), 2));
    EXPECT_TRUE(m_relay->output().contains(QStringLiteral("VC connection client could not connect!")));

    m_addin = startAddin();
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    EXPECT_NE(wire::field(openTunnel(*dataSource, 1), wire::RemoteConnectionIdOffset), 0u);
    EXPECT_TRUE(m_relay->output().contains(QStringLiteral("Trying to reconnect ...")));
    expectCleanQuit();
}

// Started before the add-in answered, the relay serves its pipe without a
// tunnel; a connect while the add-in is still away changes nothing, the first
// one after it came brings the tunnel and the client's sources.
TEST_F(RelayProcess, ARelayStartedBeforeTheAddinGetsItsTunnelAtASessionConnect)
{
    m_relay = startRelay();
    ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral("ConnectionServerPipe started on")));
    ASSERT_TRUE(m_relay->output().contains(QStringLiteral("VC connection client could not connect!")));
    ASSERT_TRUE(m_relay->waitUntil(
        [] { return platform::sendSessionNotification(WTS_SESSION_LOCK, platform::currentSessionId()) > 0; }));

    ASSERT_EQ(notifySession(WTS_REMOTE_CONNECT), 0);
    ASSERT_TRUE(m_relay->waitForCount(QStringLiteral("Session was connected "), 2));
    EXPECT_EQ(m_relay->countOutput(QStringLiteral("VC connection client could not connect!")), 2);
    auto early = connectDataSource();
    ASSERT_TRUE(early);
    EXPECT_EQ(wire::field(askIdentity(*early, 1), 1), 0u) << "no source yet";

    m_addin = startAddin();
    ASSERT_EQ(notifySession(WTS_REMOTE_CONNECT), 0);
    ASSERT_TRUE(m_relay->waitForCount(QStringLiteral("Session was connected "), 4));
    EXPECT_TRUE(m_relay->output().contains(QStringLiteral("Adding virtual Datasource 2")));
    EXPECT_EQ(m_addin->countOutput(QStringLiteral("connected channel")), 1);
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    EXPECT_EQ(wire::field(askIdentity(*dataSource, 2), 1), 2u);
    EXPECT_NE(wire::field(openTunnel(*dataSource, 1), wire::RemoteConnectionIdOffset), 0u);
    expectCleanQuit();
}

// Where the session's notifications would arrive a file stands: the relay
// says so and serves its session without them.
TEST_F(RelayProcess, ARelayThatCannotFollowSessionChangesSaysSoAndRunsOn)
{
    QFile blocker(QString::fromStdString(platform::runtimeDirectory()) + QStringLiteral("/wts"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    startRelayServing(twoSources);
    EXPECT_TRUE(
        m_relay->waitForOutput(QStringLiteral("FATAL - WTSRegisterSessionNotification failed with error code ")));
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    EXPECT_EQ(wire::field(askIdentity(*dataSource, 2), 1), 2u);
    expectCleanQuit();
}

TEST_F(RelayProcess, ATunnelRedirectedToTcpIsRedirectedAgainAfterTheSessionCameBack)
{
    startRelayWithTwoSources({QStringLiteral("--redirect-tcp")});
    ASSERT_EQ(notifySession(WTS_REMOTE_DISCONNECT), 0);
    ASSERT_TRUE(m_relay->waitForCount(QStringLiteral("Session was disconnected "), 2));
    ASSERT_EQ(notifySession(WTS_REMOTE_CONNECT), 0);
    ASSERT_TRUE(m_relay->waitForCount(QStringLiteral("Session was connected "), 2));

    EXPECT_TRUE(m_addin->waitForCount(QStringLiteral("connected tcp"), 2));
    EXPECT_TRUE(m_addin->waitForCount(QStringLiteral("connected channel"), 2)) << "the channel first, again";
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    EXPECT_NE(wire::field(openTunnel(*dataSource, 1), wire::RemoteConnectionIdOffset), 0u);
    expectCleanQuit();
}

} // namespace

TEST_F(RelayProcess, HandshakeWithTwoSourcesOverTheVirtualChannel)
{
    // A log event from the add-in in the middle changes nothing but the log.
    m_addin = startAddin(twoSources + QStringList{QStringLiteral("--log-line"), QStringLiteral("add-in says hello")});
    m_relay = startRelay();
    ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral(" 2 redirected Datasource/s received!")));
    EXPECT_TRUE(m_relay->output().contains(QStringLiteral("add-in says hello")));
    for (const char *expected : handshakeWithTwoSources)
        EXPECT_TRUE(m_addin->output().contains(QStringLiteral("bytes=") + QLatin1String(expected))) << expected;
    EXPECT_TRUE(m_relay->output().contains(QStringLiteral("Adding virtual Datasource 2")));
    expectCleanQuit();
}

TEST_F(RelayProcess, HandshakeRunsAgainAfterARedirectToTcp)
{
    m_addin = startAddin(twoSources + QStringList{QStringLiteral("--redirect-tcp")});
    m_relay = startRelay();
    ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral(" 2 redirected Datasource/s received!")));
    EXPECT_TRUE(
        m_relay->output().contains(QStringLiteral("Virtual Channel 2 TcpIp redirect with adresse : 127.0.0.1:")));

    // On the channel only the hello; the whole exchange then on TCP, numbered from 2.
    const QString output = m_addin->output();
    const int tcp = output.indexOf(QStringLiteral("connected tcp"));
    ASSERT_GT(tcp, 0);
    EXPECT_EQ(output.left(tcp).count(QStringLiteral("packet type=")), 1);
    int position = tcp;
    for (const char *expected : handshakeWithTwoSources) {
        position = output.indexOf(QStringLiteral("bytes=") + QLatin1String(expected), position);
        EXPECT_GT(position, tcp) << expected;
    }
    EXPECT_TRUE(m_relay->waitForOutput(QStringLiteral("ConnectionServerPipe started on")));
    expectCleanQuit();
}

TEST_F(RelayProcess, DataSourceGetsItsIdentityAndExchangesTripletsWithTheClient)
{
    startRelayServing(twoSources + QStringList{QStringLiteral("--answer"), QStringLiteral("0x1=0102030405")});
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);

    // Answered by the relay from its registry: local id, identifier, prefixed name.
    const wire::Bytes identity = askIdentity(*dataSource, 2);
    ASSERT_EQ(identity.size(), 193u);
    EXPECT_EQ(identity[0], 1);
    EXPECT_EQ(wire::field(identity, 1), 2u);
    const QByteArray md5 = QCryptographicHash::hash("AcmeFlatbedScanner Two", QCryptographicHash::Md5);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(identity.data()) + 5, 16), md5);
    TW_IDENTITY answered;
    std::memcpy(&answered, identity.data() + 37, sizeof answered);
    EXPECT_STREQ(answered.ProductName, "[ZQN] Scanner Two");
    EXPECT_EQ(m_addin->countOutput(QStringLiteral("packet type=0x1ffff")), 3) << "never forwarded";

    // Unknown and zero ids get a zero answer.
    wire::Bytes zeroAnswer(193, 0);
    zeroAnswer[0] = 1;
    for (const std::uint16_t unknown : {std::uint16_t(0), std::uint16_t(3)})
        EXPECT_EQ(askIdentity(*dataSource, unknown), zeroAnswer) << unknown;

    // The tunnel request reaches the client with the client's own id and the
    // relay's compression settings; the answer carries the client's connection id.
    const wire::Bytes granted = openTunnel(*dataSource, 2);
    const std::uint32_t connectionNumber = wire::field(granted, wire::TunnelConnectionIdOffset);
    EXPECT_EQ(connectionNumber, 1u);
    EXPECT_EQ(wire::field(granted, wire::RemoteConnectionIdOffset), 501u);
    EXPECT_EQ(wire::hex(wire::payloadOf(granted)),
              QStringLiteral("01000000") + "66000000" + "50000000" + "ffffffff" + "a5a50000");

    // Triplets travel to the client numbered and stamped, and the answers back.
    const wire::Bytes request = triplet(0x1, connectionNumber, {9, 8, 7});
    ASSERT_TRUE(dataSource->write(request));
    const wire::Bytes answer = dataSource->read();
    EXPECT_EQ(wire::field(answer, wire::TypeOffset), 0x1u);
    EXPECT_EQ(wire::payloadOf(answer), (wire::Bytes{1, 2, 3, 4, 5}));
    const std::uint32_t number = wire::field(answer, wire::PacketNumberOffset);
    EXPECT_TRUE(number >= 2 && number % 2 == 0) << number;
    EXPECT_TRUE(
        m_addin->waitForOutput(QStringLiteral("packet type=0x1 length=35 number=%1 tunnel=1 remote=501").arg(number)));

    // Echoed (no script for the type), with a packet number the data source chose.
    wire::Bytes numbered = triplet(0x8, connectionNumber, wire::Bytes(3000, 0x5A));
    wire::setField(numbered, wire::PacketNumberOffset, 77);
    ASSERT_TRUE(dataSource->write(numbered));
    const wire::Bytes echo = dataSource->read();
    EXPECT_EQ(wire::payloadOf(echo), wire::Bytes(3000, 0x5A));
    EXPECT_EQ(wire::field(echo, wire::PacketNumberOffset), 77u);
    expectCleanQuit();
}

TEST_F(RelayProcess, AClientPrefixIsPutBeforeTheProductNameWithin33Characters)
{
    const QString name33 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456");
    startRelayServing({QStringLiteral("--source"), QStringLiteral("Acme/Flatbed/") + name33, QStringLiteral("--prefix"),
                       QStringLiteral("<VDS> ")});
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    const wire::Bytes identity = askIdentity(*dataSource, 1);
    ASSERT_EQ(identity.size(), 193u);
    TW_IDENTITY answered;
    std::memcpy(&answered, identity.data() + 37, sizeof answered);
    EXPECT_EQ(QString::fromLatin1(answered.ProductName, static_cast<int>(sizeof answered.ProductName)),
              QStringLiteral("<VDS> ") + name33.left(27) + QChar(0));
    expectCleanQuit();
}

TEST_F(RelayProcess, VersionsTheRelayRefusesLeaveItRunningWithoutTunnel)
{
    struct Case
    {
        QStringList addinArguments;
        const char *fatalLine; // empty: accepted
    };
    const Case cases[] = {
        {{QStringLiteral("--refuse")},
         "Wrong Version of ZqnScan Server detected! Client Version was 1.1.376.0 Server Version :1.1.376.0"},
        {{QStringLiteral("--client-version"), QStringLiteral("0.9.0.0")},
         "Wrong Version of ZqnScan Client detected! Client Version was 0.9.0.0 Server Version :1.1.376.0"},
        {{QStringLiteral("--client-version"), QStringLiteral("1.0.5.0")},
         "Wrong Version of ZqnScan Client detected! Client Version was 1.0.5.0 Server Version :1.1.376.0"},
        {{QStringLiteral("--client-version"), QStringLiteral("2.1.0.0")}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.addinArguments.join(QLatin1Char(' ')).toStdString());
        startRelayServing(twoSources + c.addinArguments);
        const bool accepted = *c.fatalLine == 0;
        if (!accepted) {
            EXPECT_TRUE(m_relay->output().contains(QString::fromLatin1(c.fatalLine)));
        }
        EXPECT_EQ(m_relay->output().contains(QStringLiteral("Adding virtual Datasource 1")), accepted);
        // Without a tunnel the data sources find no client data source.
        auto dataSource = connectDataSource();
        ASSERT_TRUE(dataSource);
        EXPECT_EQ(wire::field(askIdentity(*dataSource, 1), 1), accepted ? 1u : 0u);
        expectCleanQuit();
        m_addin.reset();
    }
}

TEST_F(RelayProcess, ADataSourceThatDisconnectsSendsADestroyIntoTheTunnel)
{
    startRelayWithTwoSources();
    auto first = connectDataSource();
    auto second = connectDataSource();
    ASSERT_TRUE(first && second);
    openTunnel(*first, 1);
    const wire::Bytes granted = openTunnel(*second, 2);
    const std::uint32_t secondNumber = wire::field(granted, wire::TunnelConnectionIdOffset);

    // One that says goodbye gets its destroy echoed and causes no second one.
    ASSERT_TRUE(second->write(wire::tunnelDestroy(secondNumber, 0)));
    const wire::Bytes echo = second->read();
    EXPECT_EQ(wire::field(echo, wire::TypeOffset), wire::TunnelDestroyType);

    // One that just goes away makes the relay send the destroy for it.
    first->close();
    EXPECT_TRUE(m_addin->waitForOutput(QStringLiteral("packet type=0x2ffff length=32 number=")));
    EXPECT_TRUE(m_relay->waitForOutput(QStringLiteral("Client disconnected ... exiting thread!")));
    const QString destroys = QStringLiteral("packet type=0x2ffff");
    ASSERT_TRUE(m_addin->waitForOutput(QStringLiteral("tunnel=1 remote=501")));
    EXPECT_EQ(m_addin->countOutput(destroys), 2);
    expectCleanQuit();
}

TEST_F(RelayProcess, AConnectionTheClientEndsIsEndedOnTheHostToo)
{
    startRelayServing(twoSources + QStringList{QStringLiteral("--destroy-on"), QStringLiteral("0x7")});
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    const std::uint32_t connectionNumber = wire::field(openTunnel(*dataSource, 1), wire::TunnelConnectionIdOffset);
    ASSERT_TRUE(dataSource->write(triplet(0x7, connectionNumber, {1})));

    // The data source gets the client's destroy, then the relay closes its pipe.
    const wire::Bytes destroy = dataSource->read();
    EXPECT_EQ(wire::field(destroy, wire::TypeOffset), wire::TunnelDestroyType);
    EXPECT_EQ(wire::field(destroy, wire::TunnelConnectionIdOffset), connectionNumber);
    EXPECT_TRUE(dataSource->read().empty());
    // The relay does not know who ended the connection: it tells the client too.
    EXPECT_TRUE(m_addin->waitForOutput(QStringLiteral("packet type=0x2ffff length=32")));
    expectCleanQuit();
}

TEST_F(RelayProcess, AnAddinKilledMidStreamLeavesARunningRelayThatTellsEveryConnection)
{
    startRelayWithTwoSources();
    std::vector<std::unique_ptr<PacketPeer>> dataSources;
    for (std::uint32_t localId : {1u, 2u, 1u}) {
        dataSources.push_back(connectDataSource());
        ASSERT_TRUE(dataSources.back());
        const wire::Bytes granted = openTunnel(*dataSources.back(), localId);
        ASSERT_NE(wire::field(granted, wire::RemoteConnectionIdOffset), 0u);
    }
    // A stream in flight on the first connection when the add-in dies.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(dataSources[0]->write(triplet(0x2, 1, wire::Bytes(4096, 1))));
    m_addin->kill();

    for (auto &dataSource : dataSources) {
        wire::Bytes packet;
        do
            packet = dataSource->read();
        while (!packet.empty() && wire::field(packet, wire::TypeOffset) != wire::TunnelDestroyType);
        EXPECT_EQ(wire::field(packet, wire::TypeOffset), wire::TunnelDestroyType);
    }
    EXPECT_TRUE(m_relay->waitForOutput(QStringLiteral("Deactivating virtual Datasource 2")));

    // Still serving: a new data source is answered, with zeros for the lost sources.
    auto late = connectDataSource();
    ASSERT_TRUE(late);
    EXPECT_EQ(wire::field(askIdentity(*late, 1), 1), 0u);
    expectCleanQuit();
}

TEST_F(RelayProcess, QuitEndsTheRelayWhileADataSourceIsStuck)
{
    m_environment.logRelayToConsole(5000); // back-pressure waits are logged at PKDBG
    startRelayWithTwoSources();
    auto stuck = connectDataSource();
    ASSERT_TRUE(stuck);
    openTunnel(*stuck, 1);
    // Its writer blocks, and its reader waits in its back-pressure while the
    // client's answers for it are not read.
    expectCleanQuitWhileFlooded(*stuck);
}

TEST_F(RelayProcess, QuitEndsTheRelayWhileTheClientIsStuck)
{
    m_environment.logRelayToConsole(5000);
    startRelayWithStalledClient();
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    // The request never gets its answer; the packets behind it fill the channel
    // and the tunnel queue.
    ASSERT_TRUE(dataSource->write(wire::tunnelRequest(1)));
    expectCleanQuitWhileFlooded(*dataSource);
}

TEST_F(RelayProcess, AConnectionWaitingForTheEchoOfItsDestroyEndsWhenTheDataSourceHangsUp)
{
    startRelayWithStalledClient();
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    ASSERT_TRUE(dataSource->write(wire::tunnelRequest(1)));
    ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral("Client connected with ConnectionId '1'")));
    // The client never echoes the destroy; the data source does not wait for it.
    ASSERT_TRUE(dataSource->write(wire::tunnelDestroy(1, 0)));
    dataSource->close();
    EXPECT_TRUE(m_relay->waitForOutput(QStringLiteral("Shutting down WriteThread for connection 1")));
    expectCleanQuit();
}

TEST_F(RelayProcess, ATunnelRequestForAnUnknownSourceIsReturnedAndEndsTheConnection)
{
    startRelayWithTwoSources();
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    const wire::Bytes refused = openTunnel(*dataSource, 7);
    EXPECT_EQ(wire::field(refused, wire::TypeOffset), wire::TunnelRequestType);
    EXPECT_EQ(wire::field(refused, wire::RemoteConnectionIdOffset), 0u);
    EXPECT_EQ(wire::field(wire::payloadOf(refused), 4), 0u) << "data-source id cleared";
    EXPECT_TRUE(dataSource->read().empty()) << "the relay closed the connection";
    EXPECT_EQ(m_addin->countOutput(QStringLiteral("packet type=0x6ffff")), 0);
    expectCleanQuit();
}

TEST_F(RelayProcess, ASecondRelayInTheSessionExitsWith4)
{
    startRelayWithTwoSources();
    auto second = startRelay();
    EXPECT_EQ(second->waitForExit(), 4);
    EXPECT_EQ(m_addin->countOutput(QStringLiteral("connected channel")), 1);
    expectCleanQuit();
}

TEST_F(RelayProcess, ConnectAndDisconnectCyclesLeaveNoDescriptorsOrThreads)
{
    startRelayWithTwoSources();
    const testing_support::ProcessProbe relay(m_relay->processId());
    const auto cycle = [&] {
        auto dataSource = connectDataSource();
        ASSERT_TRUE(dataSource);
        askIdentity(*dataSource, 1);
    };
    for (int i = 0; i < 10; ++i)
        cycle();
    ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral("Client disconnected ... exiting thread!")));
    const int descriptors = relay.descriptors();
    const int threads = relay.threads();
    for (int i = 0; i < 500; ++i)
        cycle();
    // The last connections' threads end asynchronously: wait for the counts.
    m_relay->waitUntil([&] { return relay.descriptors() <= descriptors && relay.threads() <= threads; });
    EXPECT_LE(relay.descriptors(), descriptors);
    EXPECT_LE(relay.threads(), threads);
    expectCleanQuit();
}

TEST_F(RelayProcess, DataSourcesThatHangUpInTheMiddleOfAPacketLeaveNothingBehind)
{
    startRelayWithTwoSources();
    const testing_support::ProcessProbe relay(m_relay->processId());
    const int descriptors = relay.descriptors();
    const int threads = relay.threads();

    // A hundred announce the largest packet there may be, send a little of it, and
    // hang up together; no data source comes after them.
    constexpr int Connections = 100;
    wire::Bytes truncated = triplet(0x2, 0, wire::Bytes(1000, 7));
    wire::setField(truncated, wire::LengthOffset, quillmere::packet::MaxPacketLength);
    std::vector<std::unique_ptr<PacketPeer>> dataSources;
    for (int i = 0; i < Connections; ++i) {
        dataSources.push_back(connectDataSource());
        ASSERT_TRUE(dataSources.back());
        ASSERT_TRUE(dataSources.back()->write(truncated));
    }
    dataSources.clear();

    // Each connection releases its descriptors and threads as it ends. The relay
    // may open one or two of its own after start-up; the connections held two each.
    constexpr int StartUpSlack = 2;
    EXPECT_TRUE(m_relay->waitUntil([&] {
        return m_relay->countOutput(QStringLiteral("Client disconnected ... exiting thread!")) == Connections;
    }));
    EXPECT_TRUE(m_relay->waitUntil([&] {
        return relay.descriptors() <= descriptors + StartUpSlack && relay.threads() <= threads;
    })) << relay.descriptors()
        << " descriptors, " << descriptors << " before";
    expectCleanQuit();
}

TEST_F(RelayProcess, ADataSourceTheRelayHasNoDescriptorsForIsRefusedAndTheOthersAreServed)
{
#ifdef ZQN_SANITIZER_BUILD
    // The sanitizer checks the type of the first exception of each kind with a
    // descriptor pair of its own: a program that has none left fails that check
    // whatever it does.
    GTEST_SKIP() << "needs descriptors the sanitizer itself lacks here";
#endif
    startRelayWithTwoSources();
    const testing_support::ProcessProbe relay(m_relay->processId());
    ASSERT_TRUE(relay.limitDescriptors(256));
    // Data sources connect and stay until the relay has no descriptors left for
    // the next ones; those it refuses find their pipe closed.
    std::vector<std::unique_ptr<PacketPeer>> served;
    int refused = 0;
    while (refused < 3 && served.size() < 200) {
        auto dataSource = connectDataSource();
        ASSERT_TRUE(dataSource);
        // A refused one may find its pipe closed before it has even asked.
        if (!dataSource->write(wire::dataSourceInfoRequest(0, 1)) || dataSource->read().empty())
            ++refused;
        else
            served.push_back(std::move(dataSource));
    }
    ASSERT_EQ(refused, 3) << "the limit was never reached";
    // Refused when there was no descriptor to take it, or none to serve it.
    EXPECT_TRUE(m_relay->waitUntil([&] {
        const QString output = m_relay->output();
        return output.contains(QStringLiteral("Pipe Connection Server error at connecting Pipe."))
               || output.contains(QStringLiteral("Client connection refused: "));
    }));

    // Those it serves are still served, and once they have gone, new ones are too.
    for (auto &dataSource : served)
        EXPECT_EQ(wire::field(askIdentity(*dataSource, 1), 1), 1u);
    served.clear();
    EXPECT_TRUE(m_relay->waitUntil([] {
        auto dataSource = connectDataSource();
        return dataSource && dataSource->write(wire::dataSourceInfoRequest(0, 1)) && !dataSource->read().empty();
    }));
    expectCleanQuit();
}

TEST_F(RelayProcess, ADataSourceThatNeverReadsItsAnswersHoldsBackOnlyItself)
{
    startRelayWithTwoSources();
    auto stuck = connectDataSource();
    auto good = connectDataSource();
    ASSERT_TRUE(stuck && good);
    const qint64 residentBefore = m_relay->residentKiB();

    // One asks for identities without end and reads none of the answers.
    constexpr int Requests = 300000;
    std::atomic<int> sent{0};
    std::thread sender([&] {
        const wire::Bytes request = wire::dataSourceInfoRequest(0, 1);
        while (sent < Requests && stuck->write(request))
            ++sent;
    });
    // The other is served meanwhile, until the relay has read all the stuck one
    // sent, or has stopped reading it: its count stays put for a whole second of
    // round trips (a pause of the sender alone ends the wait early, and then the
    // checks below can only pass).
    EXPECT_TRUE(servedWithoutHanging([&] {
        const std::uint32_t number = wire::field(openTunnel(*good, 2), wire::TunnelConnectionIdOffset);
        int last = -1;
        QElapsedTimer unchanged;
        unchanged.start();
        while (sent < Requests && !(sent == last && unchanged.hasExpired(1000))) {
            if (sent != last) {
                last = sent;
                unchanged.restart();
            }
            if (!roundTrip(*good, number))
                return false;
        }
        return true;
    }));
    // The relay stopped reading the stuck one, and what waits for it is bounded.
    EXPECT_LT(sent, Requests);
    EXPECT_LT(m_relay->residentKiB() - residentBefore, 16 * 1024);
    expectCleanQuit();
    sender.join();
}

TEST_F(RelayProcess, AConnectionThatLeavesTooMuchUnreadIsEndedAndTheOthersAreServed)
{
    // A request of type 0x9 is answered in 100 packets of 1 MiB, as a large image is.
    m_addin = startAddin(twoSources + QStringList{QStringLiteral("--parts"), QStringLiteral("0x9=100")});
    m_relay = startRelay();
    ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral("ConnectionServerPipe started on")));
    auto stuck = connectDataSource();
    auto good = connectDataSource();
    ASSERT_TRUE(stuck && good);
    const std::uint32_t stuckNumber = wire::field(openTunnel(*stuck, 1), wire::TunnelConnectionIdOffset);
    const std::uint32_t goodNumber = wire::field(openTunnel(*good, 2), wire::TunnelConnectionIdOffset);

    // One asks for the image and reads none of it: the relay ends that connection
    // when more than the largest packet's worth waits for it, and tells the client.
    constexpr std::size_t PartLength = 1024 * 1024;
    ASSERT_TRUE(stuck->write(triplet(0x9, stuckNumber, wire::Bytes(PartLength - wire::HeaderLength, 9))));
    EXPECT_TRUE(m_relay->waitForOutput(QStringLiteral("bytes queued for it! Ending it.")));
    EXPECT_TRUE(m_addin->waitForOutput(QStringLiteral("packet type=0x2ffff length=32")));
    EXPECT_TRUE(m_addin->output().contains(QStringLiteral("tunnel=%1 remote=501").arg(stuckNumber)));

    // The other is served throughout.
    EXPECT_TRUE(servedWithoutHanging([&] { return roundTrip(*good, goodNumber); }));
    expectCleanQuit();
}

TEST_F(RelayProcess, AnAddinThatKeepsAnsweringTheHandshakeNeitherGrowsTheRelayNorKeepsItFromEnding)
{
    // The tunnel information request is answered with log events without end,
    // each a line in the relay's log, as fast as the relay takes them.
    m_addin = startAddin(twoSources
                         + QStringList{QStringLiteral("--endless-handshake"), QStringLiteral("--log-line"),
                                       QStringLiteral("still starting")});
    m_relay = startMeasuredRelay();
    constexpr qint64 MiB = 1024 * 1024;
    // The sanitizer build among the other tests of a busy machine needs minutes
    // for the volume: the waits allow for it.
    ASSERT_TRUE(m_relay->waitForOutputSize(2 * MiB, 150000));
    const qint64 before = m_relay->residentKiB();
    // Some 150,000 more lines of about 80 bytes; a window event kept for each
    // would take more than twice the bound.
    ASSERT_TRUE(m_relay->waitForOutputSize(14 * MiB, 240000));
    const qint64 after = m_relay->residentKiB();
    EXPECT_LT(after - before, 16 * 1024) << before << " KiB before, " << after << " KiB after";

    // A request to end it is seen although every read finds data.
    m_relay->terminate();
    EXPECT_EQ(m_relay->waitForExit(), 0);
    const QString output = m_relay->output();
    EXPECT_TRUE(output.contains(QStringLiteral("Start-up ended by a request to quit")));
    EXPECT_TRUE(output.contains(QStringLiteral("Exiting Entry Point")));
    EXPECT_FALSE(output.contains(QStringLiteral("QT Message loop was shut down"))) << "it never ran";
}

TEST_F(RelayProcess, TerminatingEndsAHandshakeTheAddinLeavesWaiting)
{
    m_addin = startAddin(twoSources + QStringList{QStringLiteral("--stall-in-handshake")});
    m_relay = startRelay();
    ASSERT_TRUE(m_addin->waitForOutput(QStringLiteral("stalled")));
    // The relay now reads the answer to its tunnel information request for ever.
    ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral("Error Packet received!")));
    m_relay->terminate();
    EXPECT_EQ(m_relay->waitForExit(), 0);
    const QString output = m_relay->output();
    EXPECT_TRUE(output.contains(QStringLiteral("Start-up ended by a request to quit")));
    EXPECT_TRUE(output.contains(QStringLiteral("Exiting Entry Point")));
    EXPECT_FALSE(output.contains(QStringLiteral(" FATAL ")));
}

namespace {

class RelayEndRequest : public RelayProcess, public ::testing::WithParamInterface<int>
{
protected:
    // Asked to end from outside, with a data source connected: it ends in
    // order, and says nothing false on the way.
    void expectShutdownInOrder(int request)
    {
        expectCleanQuit(request);
        const QString output = m_relay->output();
        const int loopEnd = output.indexOf(QStringLiteral("QT Message loop was shut down"));
        ASSERT_GE(loopEnd, 0);
        const QString shutdown = output.mid(loopEnd);
        const QStringList order{
            QStringLiteral("QT Message loop was shut down"),
            QStringLiteral("ConnectionServerPipe (\\\\.\\pipe\\zqnScanEntryPoint\\session_1) shutdown"),
            QStringLiteral("Deactivating virtual Datasource"), QStringLiteral("ConnectionClientVC shutdown."),
            QStringLiteral("Exiting Entry Point")};
        int position = 0;
        for (const QString &line : order) {
            const int found = shutdown.indexOf(line, position);
            EXPECT_GE(found, position) << line.toStdString();
            position = std::max(position, found);
        }
        for (const char *unexpected : {"has not been started yet", " ERROR ", " FATAL "})
            EXPECT_FALSE(shutdown.contains(QLatin1String(unexpected))) << unexpected;
    }
};

} // namespace

TEST_P(RelayEndRequest, LogsTheShutdownInItsOrderWithoutFalseLinesOrErrors)
{
    startRelayWithTwoSources();
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    openTunnel(*dataSource, 1);
    expectShutdownInOrder(GetParam());
}

INSTANTIATE_TEST_SUITE_P(, RelayEndRequest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGTERM ? "Terminated" : "HungUp");
                         });

// A relay started to outlive a hang-up, as nohup starts it, keeps serving
// after one; a termination still ends it in order.
TEST_F(RelayEndRequest, StartedWithHangUpsIgnoredOutlivesOne)
{
    {
        const testing_support::IgnoredSignal hangUps(SIGHUP);
        startRelayWithTwoSources();
    }
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    const std::uint32_t number = wire::field(openTunnel(*dataSource, 1), wire::TunnelConnectionIdOffset);
    ASSERT_NO_FATAL_FAILURE(signalRelay(SIGHUP));
    EXPECT_FALSE(m_relay->waitForOutput(QStringLiteral("QT Message loop was shut down"), 3000));
    EXPECT_TRUE(roundTrip(*dataSource, number));
    expectShutdownInOrder(SIGTERM);
}

TEST_F(RelayProcess, AConnectionWaitingForTheEchoOfItsDestroyGetsItWhenTheDataSourceSendsMore)
{
    startRelayWithTwoSources();
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    const std::uint32_t number = wire::field(openTunnel(*dataSource, 1), wire::TunnelConnectionIdOffset);
    // The goodbye and more data in one write: the pipe is readable at once.
    wire::Bytes bytes = wire::tunnelDestroy(number, 0);
    const wire::Bytes more = triplet(0x2, number, {1, 2, 3});
    bytes.insert(bytes.end(), more.begin(), more.end());
    ASSERT_TRUE(dataSource->write(bytes));
    const wire::Bytes echo = dataSource->read();
    EXPECT_EQ(wire::field(echo, wire::TypeOffset), wire::TunnelDestroyType);
    EXPECT_EQ(wire::field(echo, wire::TunnelConnectionIdOffset), number);
    expectCleanQuit();
}

TEST_F(RelayProcess, DataSourcesThatFloodAndHangUpLeaveTheTunnelWorking)
{
    m_environment.logRelayToConsole(5000); // back-pressure waits are logged at PKDBG
    startRelayWithTwoSources();
    const QString waiting = QStringLiteral("Waiting client ");
    // Each round leaves answers queued for a data source that is held back and
    // then hangs up; an answer kept for the ended connection would count
    // against it, or hold the tunnel, for good.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        auto flooding = connectDataSource();
        ASSERT_TRUE(flooding);
        const std::uint32_t number = wire::field(openTunnel(*flooding, 1), wire::TunnelConnectionIdOffset);
        // The relay tells the client of the hang-up; the echo comes after
        // every answer the client sent before.
        const QString ended = QStringLiteral("Echo of the destroy of ended connection (%1) dropped").arg(number);
        const int waitsBefore = m_relay->countOutput(waiting);
        std::thread sender([&flooding, number] {
            while (flooding->write(triplet(0x2, number, wire::Bytes(64 * 1024, 7)))) {
            }
        });
        const bool heldBack = m_relay->waitForCount(waiting, waitsBefore + 1);
        flooding->hangUp();
        sender.join();
        ASSERT_TRUE(heldBack);
        ASSERT_TRUE(m_relay->waitForOutput(ended));
    }

    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    auto echo = std::async(std::launch::async, [this, &dataSource] {
        const std::uint32_t number = wire::field(openTunnel(*dataSource, 2), wire::TunnelConnectionIdOffset);
        return dataSource->write(triplet(0x3, number, {4, 5, 6})) ? dataSource->read() : wire::Bytes();
    });
    if (echo.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        m_relay->kill(); // a stalled tunnel: the read ends with the relay
    EXPECT_EQ(wire::payloadOf(echo.get()), (wire::Bytes{4, 5, 6}));
    if (m_relay->processId() > 0)
        expectCleanQuit();
}

TEST_F(RelayProcess, ADataSourceSaysNothingToTheClientBeforeTheClientHasAnsweredItsRequest)
{
    // The client answers the tunnel request only after the triplet behind it.
    startRelayServing(twoSources + QStringList{QStringLiteral("--hold-tunnel-answer")});
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    ASSERT_TRUE(dataSource->write(wire::tunnelRequest(1)));
    // The connection number the relay will give it; what the data source wrote
    // as the remote id is a stale value of an earlier connection.
    ASSERT_TRUE(dataSource->write(triplet(0x2, 1, {1})));
    const wire::Bytes granted = dataSource->read();
    EXPECT_EQ(wire::field(granted, wire::RemoteConnectionIdOffset), 501u);
    EXPECT_EQ(wire::payloadOf(dataSource->read()), wire::Bytes{1});
    const QStringList triplets =
        m_addin->output().split(QLatin1Char('\n')).filter(QStringLiteral("packet type=0x2 length=33 "));
    ASSERT_EQ(triplets.size(), 1);
    EXPECT_TRUE(triplets.front().contains(QStringLiteral(" tunnel=1 remote=0 "))) << triplets.front().toStdString();
    expectCleanQuit();
}

TEST_F(RelayProcess, AnIdentityFromTheClientReachesOnlyARegisteredConnection)
{
    // Before it answers a tunnel request, the client sends an identity packet
    // to connection 1, which only ever asked the relay for identities.
    startRelayServing(twoSources + QStringList{QStringLiteral("--stray-identity-to"), QStringLiteral("1")});
    auto asking = connectDataSource();
    ASSERT_TRUE(asking);
    askIdentity(*asking, 1);
    auto opening = connectDataSource();
    ASSERT_TRUE(opening);
    // The stray packet came through the tunnel before this answer.
    ASSERT_NE(wire::field(openTunnel(*opening, 2), wire::RemoteConnectionIdOffset), 0u);
    EXPECT_EQ(wire::field(askIdentity(*asking, 2), 1), 2u) << "the first packet it reads is its own answer";
    EXPECT_TRUE(
        m_relay->waitForOutput(QStringLiteral("Packet droped because connection (1) is not registred any more!")));
    expectCleanQuit();
}

// Each event is logged under a name that the data source makes up anew, some 210
// characters long, as a peer may: the names must not decide the relay's size.
TEST_F(RelayProcess, LogEventsUnderEverNewNamesLeaveTheRelayItsSizeAndTheirLinesNameTheirSource)
{
    m_addin = startAddin();
    m_relay = startMeasuredRelay();
    ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral("ConnectionServerPipe started on")));
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    askIdentity(*dataSource, 1);
    const qint64 before = m_relay->residentKiB();

#ifdef ZQN_SANITIZER_BUILD
    // Each logger the sanitizer build makes costs some 5 KiB: a tenth of the
    // events tells as much in a tenth of the time.
    constexpr int Events = 10000;
#else
    constexpr int Events = 100000;
#endif
    const auto nameOf = [](int index) {
        return "zqnsource." + std::string(190, 'x') + ".component"
               + QString::number(index).rightJustified(6, '0').toStdString();
    };
    wire::Bytes batch;
    for (int index = 0; index < Events; ++index) {
        quillmere::packet::LoggingPacket packet;
        packet.buildFromEvent(log4cplus::spi::InternalLoggingEvent(
            nameOf(index), log4cplus::INFO_LOG_LEVEL, "event " + std::to_string(index), __FILE__, __LINE__));
        batch.insert(batch.end(), packet.getData(), packet.getData() + packet.getLength());
        if (batch.size() > 1024 * 1024 || index == Events - 1) {
            ASSERT_TRUE(dataSource->write(batch));
            batch.clear();
        }
    }
    // Answered after every event before it was replayed.
    askIdentity(*dataSource, 1);
    const qint64 after = m_relay->residentKiB();
    EXPECT_LT(after - before, 6 * 1024) << before << " KiB before, " << after << " KiB after";

    // The layout shows the last 15 characters of a logger's name.
    const QString output = m_relay->output();
    for (const int index : {0, Events / 2, Events - 1}) {
        const std::string name = nameOf(index);
        const QString line = QString::fromStdString(name.substr(name.size() - 15)) + QStringLiteral(" INFO  - event ")
                             + QString::number(index);
        EXPECT_TRUE(output.contains(line)) << line.toStdString();
    }
    expectCleanQuit();
}

// Sixteen data sources each send all but the last byte of a packet of the
// largest size: together four times what the relay may hold for packets in
// progress. It holds the packets that fit and reads no more of the others,
// serving a well-formed data source meanwhile. Once the held packets are
// complete or given up, their room goes to the waiting ones: every packet that
// is completed reaches the client whole. (The stall period is long here: the
// held packets are left unfinished only as long as the test takes.)
TEST_F(RelayProcess, PacketsInProgressKeepTheRelayWithinItsBoundAndEachArrivesWholeOnceComplete)
{
    m_environment.setMachineSetting(StallPeriodKey, LongStallPeriodMs);
    m_addin = startAddin(
        twoSources
        + QStringList{QStringLiteral("--redirect-tcp"), QStringLiteral("--answer"), QStringLiteral("0x2=01")});
    m_relay = startMeasuredRelay();
    ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral("ConnectionServerPipe started on")));
    const qint64 before = m_relay->residentKiB();

    constexpr int Connections = 16;
    constexpr int Held = 4;
    constexpr std::uint32_t PacketLength = quillmere::packet::MaxPacketLength;
    constexpr qint64 BoundKiB = 256 * 1024;
#ifdef ZQN_SANITIZER_BUILD
    // The sanitizer keeps an eighth of the bytes held as their shadow, and its
    // own books.
    constexpr qint64 SlackKiB = BoundKiB / 8 + 32 * 1024;
#else
    constexpr qint64 SlackKiB = 16 * 1024;
#endif
    // The payloads share their middle; the first and last bytes are each
    // connection's own, and the last one comes only when the test says.
    wire::Bytes middle(PacketLength - wire::HeaderLength - 2);
    for (std::size_t i = 0; i < middle.size(); ++i)
        middle[i] = static_cast<std::uint8_t>(i * 131 + (i >> 16));
    const uLong middleCrc = crc32(crc32(0, nullptr, 0), middle.data(), static_cast<uInt>(middle.size()));

    struct Sender
    {
        // A test that failed early: its sender must not wait for ever.
        ~Sender()
        {
            if (!thread.joinable())
                return;
            dataSource->hangUp();
            thread.join();
        }

        std::unique_ptr<PacketPeer> dataSource;
        std::uint32_t number = 0;
        std::uint8_t mark = 0;
        // The relay took all it was sent but the last byte.
        std::atomic<bool> taken{false};
        bool answered = false;
        std::thread thread;
    };
    std::vector<Sender> senders(Connections);
    // Declared after the senders, so gone before them: a sender still waiting
    // for it is released.
    std::promise<void> lastBytes;
    const std::shared_future<void> lastBytesSent = lastBytes.get_future().share();
    for (int i = 0; i < Connections; ++i) {
        Sender &sender = senders[i];
        sender.dataSource = connectDataSource();
        ASSERT_TRUE(sender.dataSource);
        sender.number = wire::field(openTunnel(*sender.dataSource, 1 + i % 2), wire::TunnelConnectionIdOffset);
        sender.mark = static_cast<std::uint8_t>(0xA0 + i);
        sender.thread = std::thread([&sender, &middle, lastBytesSent] {
            wire::Bytes start = triplet(0x2, sender.number, {sender.mark});
            wire::setField(start, wire::LengthOffset, PacketLength);
            if (!sender.dataSource->write(start) || !sender.dataSource->write(middle.data(), middle.size()))
                return;
            sender.taken = true;
            lastBytesSent.wait();
            sender.answered = sender.dataSource->write(&sender.mark, 1)
                              && wire::payloadOf(sender.dataSource->read()) == wire::Bytes{1};
        });
    }
    const auto takenCount = [&] {
        return std::count_if(senders.begin(), senders.end(), [](const Sender &sender) { return sender.taken.load(); });
    };

    // Four packets fill the bound; the other twelve wait for room.
    const bool settled = m_relay->waitUntil([&] {
        return m_relay->countOutput(QStringLiteral("waits for room")) >= Connections - Held && takenCount() == Held
               && m_relay->residentKiB() - before > Held * (PacketLength / 1024 - 1024);
    });
    const qint64 holding = m_relay->residentKiB() - before;
    ASSERT_TRUE(settled) << holding << " KiB more than at rest, " << takenCount() << " taken";
    EXPECT_LT(holding, BoundKiB + SlackKiB);

    // A well-formed data source is served meanwhile, and the relay grows no more.
    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    EXPECT_TRUE(servedWithoutHanging([&] {
        const std::uint32_t number = wire::field(openTunnel(*dataSource, 2), wire::TunnelConnectionIdOffset);
        return roundTrip(*dataSource, number);
    }));
    EXPECT_LT(m_relay->residentKiB() - before, BoundKiB + SlackKiB);
    EXPECT_EQ(takenCount(), Held);

    // One held and one waiting sender complete their packets; the others hang
    // up, and the held ones among them give their room back unfinished.
    Sender *held = nullptr;
    Sender *waiting = nullptr;
    for (Sender &sender : senders) {
        Sender *&kept = sender.taken ? held : waiting;
        if (!kept)
            kept = &sender;
        else
            sender.dataSource->hangUp();
    }
    const std::vector<Sender *> completing{held, waiting};
    lastBytes.set_value();
    auto answers = std::async(std::launch::async, [&] {
        for (Sender &sender : senders)
            sender.thread.join();
    });
    if (answers.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        m_relay->kill(); // a packet that never came: the reads end with the relay
    answers.get();
    const QStringList arrived = m_addin->output()
                                    .split(QLatin1Char('\n'))
                                    .filter(QStringLiteral("packet type=0x2 length=%1 ").arg(PacketLength));
    for (const Sender *sender : completing) {
        EXPECT_TRUE(sender->answered) << sender->number;
        uLong crc = crc32(crc32(0, nullptr, 0), &sender->mark, 1);
        crc = crc32_combine(crc, middleCrc, static_cast<z_off_t>(middle.size()));
        crc = crc32_combine(crc, crc32(crc32(0, nullptr, 0), &sender->mark, 1), 1);
        const QString connection = QStringLiteral(" tunnel=%1 remote=").arg(sender->number);
        const QString digest = QStringLiteral("crc32=%1").arg(static_cast<qulonglong>(crc), 8, 16, QLatin1Char('0'));
        EXPECT_EQ(arrived.filter(connection).filter(digest).size(), 1) << sender->number;
    }
    EXPECT_EQ(arrived.size(), completing.size());
    if (m_relay->processId() > 0)
        expectCleanQuit();
}

// Sixteen data sources push packets of the largest size, one after the other,
// to a client that has stopped reading. Once the tunnel's queue is full, whole
// packets wait for it with their room for packets in progress kept, and the
// others wait for that room: however many data sources push, the relay holds
// no more than that room beside the tunnel's queue. (The stall period is long
// here: on a busy machine four packets of the largest size that come at once
// may take longer than a short one.)
TEST_F(RelayProcess, WholePacketsWaitingForTheTunnelKeepTheRelayWithinItsBoundHoweverManyDataSourcesPush)
{
    ASSERT_NO_FATAL_FAILURE(startMeasuredRelayLoggingWaits(LongStallPeriodMs));
    const testing_support::ProcessProbe relay(m_relay->processId());
    const qint64 before = relay.residentKiB();

    constexpr int Connections = 16;
    constexpr std::size_t PacketLength = quillmere::packet::MaxPacketLength;
    constexpr int Held = PartialPacketBound / PacketLength;
    // The tunnel's queue takes packets while no more than 10 wait; those that
    // readers holding room push at the same moment, and the one being written,
    // come on top.
    constexpr qint64 TunnelQueueKiB = (10 + Held + 1) * (PacketLength / 1024);
    constexpr qint64 BoundKiB = PartialPacketBound / 1024 + TunnelQueueKiB;
#ifdef ZQN_SANITIZER_BUILD
    // The sanitizer keeps an eighth of the bytes held as their shadow, and its
    // own books.
    constexpr qint64 SlackKiB = BoundKiB / 8 + 32 * 1024;
#else
    constexpr qint64 SlackKiB = 16 * 1024;
#endif
    // The relay numbers each connection's packets itself.
    const wire::Bytes packet = triplet(0x2, 1, wire::Bytes(PacketLength - wire::HeaderLength, 0x5A));
    DataSourceThreads pushers;
    // Declared after the data sources, so gone before them: one still waiting
    // for its turn is released.
    std::promise<void> pushersGo;
    const std::shared_future<void> pushersTurn = pushersGo.get_future().share();
    for (int i = 0; i < Connections; ++i) {
        pushers.push_back(startDataSourceThread(1 + i % 2, [&packet, pushersTurn](DataSourceThread &pusher) {
            pushersTurn.wait();
            while (pusher.dataSource->write(packet))
                ++pusher.written;
        }));
        ASSERT_TRUE(pushers.back());
    }
    m_addin->suspend();
    pushersGo.set_value();
    const auto pushedCount = [&] {
        int count = 0;
        for (const auto &pusher : pushers)
            count += pusher->written;
        return count;
    };

    // The relay takes packets until the client's silence holds every data
    // source back: readers with whole packets wait for the tunnel's queue, as
    // many as the room takes, and it takes nothing more.
    int last = -1;
    QElapsedTimer unchanged;
    const bool settled = m_relay->waitUntil(
        [&] {
            if (relay.peakResidentKiB() - before > BoundKiB + SlackKiB)
                return true;
            if (pushedCount() != last) {
                last = pushedCount();
                unchanged.start();
            }
            return m_relay->countOutput(QStringLiteral("Waiting client ")) >= Held && unchanged.hasExpired(3000);
        },
        120000);
    ASSERT_TRUE(settled) << pushedCount() << " packets taken, and still taking";
    EXPECT_LT(relay.peakResidentKiB() - before, BoundKiB + SlackKiB) << pushedCount() << " packets taken";

    pushers.clear();
    expectCleanQuit();
}

// Four data sources push packets of the largest size to a client that has
// stopped reading, until each has a whole packet waiting for the tunnel's queue,
// which keeps its room; then a fifth one's packet waits for that room. The whole
// packets have not stalled: however long the client takes, their data sources
// are not ended.
TEST_F(RelayProcess, WholePacketsWaitingForTheTunnelKeepTheirRoomAndTheirConnections)
{
    ASSERT_NO_FATAL_FAILURE(startMeasuredRelayLoggingWaits(ShortStallPeriodMs));

    constexpr std::uint32_t PacketLength = quillmere::packet::MaxPacketLength;
    constexpr int Fitting = PartialPacketBound / PacketLength;
    const wire::Bytes packet = triplet(0x2, 1, wire::Bytes(PacketLength - wire::HeaderLength, 0x5A));
    DataSourceThreads dataSources;
    // Declared after the data sources, so gone before them: one still waiting
    // for its turn is released.
    std::promise<void> pushersGo;
    std::promise<void> lastGoes;
    const std::shared_future<void> pushersTurn = pushersGo.get_future().share();
    const std::shared_future<void> lastOnesTurn = lastGoes.get_future().share();
    for (int i = 0; i <= Fitting; ++i) {
        const std::shared_future<void> turn = i < Fitting ? pushersTurn : lastOnesTurn;
        dataSources.push_back(startDataSourceThread(1, [&packet, turn](DataSourceThread &dataSource) {
            turn.wait();
            while (dataSource.dataSource->write(packet))
                ++dataSource.written;
            dataSource.ended = true;
        }));
        ASSERT_TRUE(dataSources.back());
    }
    m_addin->suspend();
    pushersGo.set_value();
    // Once the client's queue is full, it never drains: each reader waits once.
    ASSERT_TRUE(m_relay->waitForCount(QStringLiteral("Waiting client "), Fitting, 120000));
    lastGoes.set_value();
    ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral("waits for room")));

    EXPECT_FALSE(m_relay->waitForOutput(QStringLiteral("has not come whole"), 3 * ShortStallPeriodMs));
    for (int i = 0; i <= Fitting; ++i)
        EXPECT_FALSE(dataSources[i]->ended) << i;
    EXPECT_EQ(dataSources.back()->written, 0) << "the last one's packet had room";
    expectCleanQuit();
}

// Four data sources each ask the client for sixteen answers of 256 KiB, read
// the first and then push packets of the largest size, as much as the room for
// packets in progress takes, and never read again: the relay holds each one
// back after a whole packet, for its unread answers. Held back so, a data
// source keeps no room: a fifth one's large packet still gets through. (The
// stall period is long: whole packets that kept their room would never be
// given up.)
TEST_F(RelayProcess, DataSourcesHeldBackForTheirUnreadAnswersKeepNoRoom)
{
    m_environment.logRelayToConsole(5000); // back-pressure waits are logged at PKDBG
    m_environment.setMachineSetting(StallPeriodKey, LongStallPeriodMs);
    startRelayServing(twoSources
                      + QStringList{QStringLiteral("--answer-length"), QStringLiteral("0x2=%1").arg(256 * 1024),
                                    QStringLiteral("--parts"), QStringLiteral("0x2=16")});

    constexpr std::uint32_t PacketLength = quillmere::packet::MaxPacketLength;
    constexpr int Silent = PartialPacketBound / PacketLength;
    // The relay numbers each connection's packets itself.
    const wire::Bytes request = triplet(0x2, 1, {1});
    const wire::Bytes packet = triplet(0x2, 1, wire::Bytes(PacketLength - wire::HeaderLength, 0x5A));
    DataSourceThreads silent;
    for (int i = 0; i < Silent; ++i) {
        silent.push_back(startDataSourceThread(1, [&request, &packet](DataSourceThread &dataSource) {
            // The other answers follow the first at once; should a whole
            // packet still come before them, the next one finds them.
            if (!dataSource.dataSource->write(request) || dataSource.dataSource->read().empty())
                return;
            while (dataSource.dataSource->write(packet))
                ++dataSource.written;
        }));
        ASSERT_TRUE(silent.back());
    }
    // Nothing they wait for ever drains: each reader waits once. Then the
    // client gets the packets they pushed, so that the fifth one's packet
    // does not queue behind them.
    ASSERT_TRUE(m_relay->waitForCount(QStringLiteral("Waiting client "), Silent, 120000));
    int pushed = 0;
    for (const auto &dataSource : silent)
        pushed += dataSource->written;
    ASSERT_TRUE(m_addin->waitForCount(QStringLiteral("packet type=0x2 length=%1 ").arg(PacketLength), pushed, 120000));

    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    const std::uint32_t number = openedTunnel(*dataSource, 2);
    ASSERT_NE(number, 0u);
    const wire::Bytes payload(MiB - wire::HeaderLength, 0x3C);
    EXPECT_TRUE(servedWithoutHanging([&] {
        return dataSource->write(triplet(0x3, number, payload)) && wire::payloadOf(dataSource->read()) == payload;
    }));
    silent.clear();
    if (m_relay->processId() > 0)
        expectCleanQuit();
}

// Data sources that start packets and leave them unfinished, as the case
// says, and between them take all the room the relay has for packets in
// progress.
struct HoldingCase
{
    const char *name;
    int holders;
    std::uint32_t packetLength;
    std::size_t sent;
    Holder::Then then;
};

void PrintTo(const HoldingCase &c, std::ostream *out)
{
    *out << c.name;
}

class HeldRoom : public RelayProcess, public ::testing::WithParamInterface<HoldingCase>
{
protected:
    // A well-formed data source's triplets of 1 MiB, each echoed by the client.
    static bool exchangesLargePackets(PacketPeer &dataSource, std::uint32_t number)
    {
        for (std::uint8_t round = 0; round < 4; ++round) {
            const wire::Bytes payload(MiB - wire::HeaderLength, round);
            if (!dataSource.write(triplet(0x2, number, payload)) || wire::payloadOf(dataSource.read()) != payload)
                return false;
        }
        return true;
    }
};

// A well-formed data source's large triplets wait for room only until the
// packets that hold it have stalled for the stall period: then their
// connections are ended. The client's large answers never wait for the data
// sources' room. The relay stays within its bound throughout.
TEST_P(HeldRoom, AWellFormedDataSourceIsServedBothWaysAndTheHoldersAreEndedOrHeldBack)
{
    const HoldingCase &c = GetParam();
    m_environment.setMachineSetting(StallPeriodKey, ShortStallPeriodMs);
    m_addin = startAddin();
    m_relay = startMeasuredRelay();
    ASSERT_TRUE(m_relay->waitForOutput(QStringLiteral("ConnectionServerPipe started on")));
    const testing_support::ProcessProbe relay(m_relay->processId());
    const qint64 before = relay.residentKiB();

    Holders holders = startHolders(c.holders, c.packetLength, c.sent, c.then);
    const int fitting = std::min<int>(c.holders, PartialPacketBound / c.packetLength);
    ASSERT_TRUE(m_relay->waitUntil([&] { return holding(holders) == fitting; }, 60000));

    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    const std::uint32_t number = openedTunnel(*dataSource, 2);
    ASSERT_NE(number, 0u);
    EXPECT_TRUE(servedWithoutHanging([&] { return exchangesLargePackets(*dataSource, number); }));

    // As many holders as the well-formed packets needed room from were ended
    // (their data sources saw their connections closed, the client got their
    // destroys); the others, once nothing waited, kept their room. A holder
    // that trickles sees the end only at its next byte.
    const auto endedCount = [&] {
        return static_cast<int>(
            std::count_if(holders.begin(), holders.end(), [](const auto &holder) { return holder->endings() > 0; }));
    };
    EXPECT_TRUE(m_relay->waitUntil([&] {
        return endedCount() > 0 && std::all_of(holders.begin(), holders.end(), [](const auto &holder) {
                   return holder->endings() > 0 || holder->holds();
               });
    }));
    const int ended = endedCount();
    EXPECT_GE(m_relay->countOutput(QStringLiteral("has not come whole")), ended);
    EXPECT_TRUE(m_addin->waitForCount(QStringLiteral("packet type=0x2ffff length=32"), ended));
    holders.clear();

#ifdef ZQN_SANITIZER_BUILD
    // The sanitizer keeps an eighth of the bytes held as their shadow, and its
    // own books.
    constexpr qint64 SlackKiB = PartialPacketBound / 1024 / 8 + 32 * 1024;
#else
    constexpr qint64 SlackKiB = 16 * 1024;
#endif
    EXPECT_LT(relay.peakResidentKiB() - before, PartialPacketBound / 1024 + SlackKiB);
    expectCleanQuit();
}

constexpr std::uint32_t LargestPacket = quillmere::packet::MaxPacketLength;

INSTANTIATE_TEST_SUITE_P(
    Holders, HeldRoom,
    ::testing::Values(
        // Four send most of the largest packet and stop.
        HoldingCase{"four_that_stop", 4, LargestPacket, LargestPacket - MiB, Holder::Then::Stop},
        // Bytes now and then do not keep the room.
        HoldingCase{"four_that_trickle", 4, LargestPacket, MiB, Holder::Then::Trickle},
        // Those that wait for room ahead of the well-formed one are admitted, stall and are ended in turn.
        HoldingCase{"more_than_fit", 8, LargestPacket, MiB, Holder::Then::Stop},
        HoldingCase{"many_small_ones", 64, 4 * MiB, MiB, Holder::Then::Stop},
        // Ended, they come back and take the room again, over and over.
        HoldingCase{"four_that_reconnect", 4, LargestPacket, MiB, Holder::Then::Reconnect}),
    [](const auto &info) { return std::string(info.param.name); });

struct TunnelCase
{
    const char *name;
    QStringList addinArguments;
};

void PrintTo(const TunnelCase &c, std::ostream *out)
{
    *out << c.name;
}

class TunnelBesideHeldRoom : public RelayProcess, public ::testing::WithParamInterface<TunnelCase>
{};

// Data sources hold all the room for packets in progress and keep it (the
// stall period is long): the client's answers of 1 MiB still reach a
// well-formed data source, on the virtual channel and on TCP alike.
TEST_P(TunnelBesideHeldRoom, TheClientsLargeAnswersPass)
{
    m_environment.setMachineSetting(StallPeriodKey, LongStallPeriodMs);
    startRelayServing(twoSources + GetParam().addinArguments
                      + QStringList{QStringLiteral("--answer-length"),
                                    QStringLiteral("0x9=%1").arg(MiB - wire::HeaderLength),
                                    QStringLiteral("--parts"), QStringLiteral("0x9=8")});
    Holders holders = startHolders(4, LargestPacket, MiB, Holder::Then::Stop);
    ASSERT_TRUE(m_relay->waitUntil([&] { return holding(holders) == 4; }, 60000));

    auto dataSource = connectDataSource();
    ASSERT_TRUE(dataSource);
    const std::uint32_t number = openedTunnel(*dataSource, 2);
    ASSERT_NE(number, 0u);
    EXPECT_TRUE(servedWithoutHanging([&] {
        if (!dataSource->write(triplet(0x9, number, {1, 2, 3})))
            return false;
        for (int part = 0; part < 8; ++part) {
            if (dataSource->read().size() != MiB)
                return false;
        }
        return true;
    }));
    EXPECT_EQ(holding(holders), 4);
    holders.clear();
    expectCleanQuit();
}

INSTANTIATE_TEST_SUITE_P(Tunnels, TunnelBesideHeldRoom,
                         ::testing::Values(TunnelCase{"virtual_channel", {}},
                                           TunnelCase{"tcp", {QStringLiteral("--redirect-tcp")}}),
                         [](const auto &info) { return std::string(info.param.name); });

// The commands only write settings: they run, as an administrator runs them,
// where there is no display.
class RelayCommandLine : public testing::Test
{
protected:
    int run(const QStringList &arguments)
    {
        ChildProcess relay(buildProgram(QStringLiteral("zqnrelay")), arguments,
                           withoutDisplay(m_environment.environment()));
        const int exitCode = relay.waitForExit();
        EXPECT_TRUE(relay.started());
        return exitCode;
    }
    QString startupList() const
    {
        return QSettings(m_registry, QSettings::IniFormat).value(QLatin1String(STARTUP_KEY)).toString();
    }
    void setStartupList(const QString &list) const
    {
        QSettings(m_registry, QSettings::IniFormat).setValue(QLatin1String(STARTUP_KEY), list);
    }

    static constexpr const char *STARTUP_KEY =
        "SYSTEM/CurrentControlSet/Control/Terminal Server/Wds/rdpwd/StartupPrograms";
    RelayEnvironment m_environment;
    const QString m_registry = m_environment.machineFolder() + QStringLiteral("/registry.ini");
};

TEST_F(RelayCommandLine, StartupRegistrationAndUsage)
{
    // The entry is the program itself, where it lies, so that a session can start it.
    EXPECT_EQ(run({QStringLiteral("/register")}), 0);
    const QString entry = startupList();
    EXPECT_EQ(entry, QFileInfo(buildProgram(QStringLiteral("zqnrelay"))).canonicalFilePath());
    EXPECT_TRUE(QFileInfo(entry).isExecutable()) << entry.toStdString();
    // Removing it keeps what others registered.
    setStartupList(QStringLiteral("rdpclip,") + entry);
    EXPECT_EQ(run({QStringLiteral("/unregister")}), 0);
    EXPECT_EQ(startupList(), QStringLiteral("rdpclip"));

    // A list written by hand, without quotes, keeps its entries, and goes back
    // as the one text it stands for.
    QFile hive(m_registry);
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly | QIODevice::Truncate));
    hive.write("[SYSTEM]\nCurrentControlSet\\Control\\Terminal%20Server\\Wds\\rdpwd\\StartupPrograms="
               "rdpclip, otherprog\n");
    hive.close();
    EXPECT_EQ(run({QStringLiteral("/register")}), 0);
    EXPECT_EQ(startupList(), QStringLiteral("rdpclip,otherprog,") + entry);
    EXPECT_EQ(run({QStringLiteral("/unregister")}), 0);
    EXPECT_EQ(startupList(), QStringLiteral("rdpclip,otherprog"));

    ChildProcess usage(buildProgram(QStringLiteral("zqnrelay")), {QStringLiteral("/Register")},
                       withoutDisplay(m_environment.environment()));
    EXPECT_EQ(usage.waitForExit(), 1);
    EXPECT_TRUE(usage.output().contains(QStringLiteral("Usage:\nNo parameter ... run TunnelEntryPoint\n"
                                                       "     /register ... registers to startup with user session\n"
                                                       "     /unregister ... remove registration to startup with "
                                                       "user session\n")));

    // A hive that cannot be written is a failure, not a success.
    QFile::remove(m_registry);
    QDir(m_environment.machineFolder()).removeRecursively();
    QFile blocker(m_environment.machineFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(run({QStringLiteral("/register")}), 2);
}

struct QtOptionCase
{
    QStringList arguments;
    bool registeredBefore;
    int exitCode;
    bool registeredAfter;
};

// Qt's own options, which it would take out of the command line, leave the one
// argument that is the command; with no argument left, it is a normal run,
// which without a display ends at once.
TEST_F(RelayCommandLine, QtOptionsBesideACommandLeaveItTheCommand)
{
    const auto arguments = [](const char *line) { return QString::fromLatin1(line).split(QLatin1Char(' ')); };
    const QtOptionCase cases[] = {
        {arguments("-platform offscreen /register"), false, 0, true},
        {arguments("/register -reverse"), false, 0, true},
        {arguments("/unregister -reverse"), true, 0, false},
        {arguments("-qwindowtitle relay --style=fusion /unregister --reverse"), true, 0, false},
        {arguments("/register -platform"), false, 0, true},
        {arguments("-reverse"), false, 3, false},
        {arguments("/register -style"), false, 3, false},
    };
    const QString entry = QFileInfo(buildProgram(QStringLiteral("zqnrelay"))).canonicalFilePath();
    for (const QtOptionCase &command : cases) {
        SCOPED_TRACE(command.arguments.join(QLatin1Char(' ')).toStdString());
        setStartupList(command.registeredBefore ? entry : QString());
        EXPECT_EQ(run(command.arguments), command.exitCode);
        EXPECT_EQ(startupList(), command.registeredAfter ? entry : QString());
    }
}
