#include "connection/connectionclienttcpip.h"
#include "connection/connectionclientvirtualchannel.h"
#include "connection/connectionpipe.h"
#include "connection/connectionserverpipe.h"
#include "connection/connectionservertcpip.h"
#include "connection/connectiontcpip.h"
#include "connectiontesting.h"
#include "packet/unkownpacket.h"
#include "platform/namedpipe.h"
#include "platform/peersocket.h"
#include "platform/virtualchannel.h"
#include "platform/windowserror.h"
#include "support/anotheruser.h"
#include "support/descriptorshortage.h"
#include "support/testthreads.h"

#include <gtest/gtest.h>

#include <log4cplus/fileappender.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <atomic>

using namespace quillmere::connection;
using namespace connectiontesting;
using namespace testing_support;
using quillmere::packet::BasePacket;

namespace {

// Every test gets its own runtime folder: pipes and channels of one test never
// meet those of another running at the same time.
class RuntimeFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_folder = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/zqnconn-XXXXXX"));
        qputenv("ZQN_RUNTIME_DIR", m_folder->path().toUtf8());
        qputenv("ZQN_SESSION_ID", "3");
    }
    void TearDown() override { m_folder.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

const auto *const runtimeFolder = ::testing::AddGlobalTestEnvironment(new RuntimeFolder);

// Both ends of the tests' tunnels: every packet received goes to one queue, the
// writer sends what another queue holds for its connection.
struct Queues
{
    SyncedPacketQueue received;
    SyncedPacketQueue outgoing;
};

template <class Client>
class TestClient : public Client
{
public:
    explicit TestClient(Queues &queues)
        : m_queues(queues)
    {}
    ~TestClient() override = default;

    bool connectDataSource(int) override { return true; }
    bool setConnectionString(const std::wstring &text) override
    {
        if constexpr (std::is_same_v<Client, ConnectionClientTcpIp>)
            return Client::setConnectionString(text);
        else
            return true;
    }
    void startThreadPair() override
    {
        startQueuePair(*this->m_connection, this->m_connectionId, this->m_threadContext, m_queues.received,
                       m_queues.outgoing);
    }
    // Connects and starts the threads, as the owners do.
    void open(int connectionId)
    {
        this->initConnection(connectionId);
        this->startThreads();
    }
    void closeConnection() override
    {
        const auto context = this->getThreadContext();
        closedWhileThreadsRan = closedWhileThreadsRan || (context && !context->isFinished());
        Client::closeConnection();
    }

    // A thread could have met a descriptor that already belongs to another file.
    bool closedWhileThreadsRan = false;

private:
    Queues &m_queues;
};

using TcpClient = TestClient<ConnectionClientTcpIp>;
using ChannelClient = TestClient<ConnectionClientVirtualChannel>;

// Starts each accepted client's pair with the next connection number, from 1.
template <class Server>
class TestServer : public Server
{
public:
    explicit TestServer(Queues &queues)
        : m_queues(queues)
    {}

    void startClientThread(std::unique_ptr<ServerClientRecord> record) override
    {
        if (m_clients + 1 == failingClient) {
            clientStartFailed->set();
            ZQN_THROW(ConnectionBase::ConnectionException, L"cannot start the client's threads");
        }
        auto connection = this->createConnection();
        connection->initConnection(record->handle);
        startQueuePair(*connection, ++m_clients, record->context, m_queues.received, m_queues.outgoing);
    }

    // The client whose start fails and ends the accept thread; 0 for none.
    int failingClient = 0;
    platform::EventHandle clientStartFailed = platform::createEvent(platform::Event::Reset::Manual);

private:
    Queues &m_queues;
    std::atomic<int> m_clients{0};
};

class TcpServer : public TestServer<ConnectionServerTcpIp>
{
public:
    using TestServer::TestServer;
    int getPort() override { return m_port; }
    void setPort(int port) override { m_port = port; }

private:
    int m_port = 0;
};

class PipeServer : public TestServer<ConnectionServerPipe>
{
public:
    using TestServer::TestServer;
    std::wstring getPipeBaseName() override { return L"zqntest\\session_3"; }
};

// Connects the client to the server's port and starts its threads, as connection 1.
void openTo(TcpClient &client, TcpServer &server)
{
    client.setHostName(L"127.0.0.1");
    client.setPort(server.getPort());
    client.open(1);
}

const std::wstring PipeName = L"\\\\.\\pipe\\zqntest\\session_3";

template <class Action>
std::wstring failureOf(Action action, std::uint32_t *code = nullptr)
{
    try {
        action();
    } catch (const quillmere::common::BaseException &e) {
        if (code)
            *code = e.code();
        return e.message();
    }
    return L"(no failure)";
}

TEST(TcpTunnel, CarriesPacketsBothWays)
{
    Watchdog watchdog;
    Queues serverQueues;
    Queues clientQueues;
    TcpServer server(serverQueues);
    server.start();
    TcpClient client(clientQueues);
    openTo(client, server);

    const auto request = packetBytes(0x00012345, 3000, 1, 1);
    auto packet = packetFrom(request);
    clientQueues.outgoing.push(packet);
    waitForPackets(serverQueues.received, 1);
    EXPECT_EQ(bytesOf(*serverQueues.received.takePacketByConnectionID(1)), request);

    const auto answer = packetBytes(0x00012345, 10, 1, 2);
    auto reply = packetFrom(answer);
    serverQueues.outgoing.push(reply);
    waitForPackets(clientQueues.received, 1);
    EXPECT_EQ(bytesOf(*clientQueues.received.takePacketByConnectionID(1)), answer);

    client.stopThreads();
    client.shutdown();
    server.shutdown();
}

struct ConnectionStringCase
{
    const char *name;
    std::wstring text;
    bool accepted;
    std::wstring host;
    int port;
};

void PrintTo(const ConnectionStringCase &c, std::ostream *out)
{
    *out << c.name;
}

class ConnectionString : public ::testing::TestWithParam<ConnectionStringCase>
{};

TEST_P(ConnectionString, IsTakenOnlyWhenValid)
{
    const auto &c = GetParam();
    Queues queues;
    TcpClient client(queues);
    client.setHostName(L"before");
    client.setPort(1234);
    EXPECT_EQ(client.setConnectionString(c.text), c.accepted);
    EXPECT_EQ(client.getHostName(), c.accepted ? c.host : L"before");
    EXPECT_EQ(client.getPort(), c.accepted ? c.port : 1234);
}

INSTANTIATE_TEST_SUITE_P(
    TcpClient, ConnectionString,
    ::testing::Values(ConnectionStringCase{"host_and_port", L"127.0.0.1:9000", true, L"127.0.0.1", 9000},
                      ConnectionStringCase{"name_and_port", L"localhost:80", true, L"localhost", 80},
                      // No reverse lookup for an address: it is used as it stands.
                      ConnectionStringCase{"address_without_a_name", L"192.0.2.7:5", true, L"192.0.2.7", 5},
                      ConnectionStringCase{"text_after_the_port_digits", L"127.0.0.1:80xyz", true, L"127.0.0.1", 80},
                      ConnectionStringCase{"no_colon", L"127.0.0.1", false, L"", 0},
                      ConnectionStringCase{"unresolvable_host", L"no-such-host.invalid:80", false, L"", 0},
                      ConnectionStringCase{"port_not_a_number", L"127.0.0.1:abc", false, L"", 0},
                      ConnectionStringCase{"negative_port", L"127.0.0.1:-1", false, L"", 0},
                      ConnectionStringCase{"port_beyond_65535", L"127.0.0.1:65537", false, L"", 0}),
    [](const auto &info) { return std::string(info.param.name); });

// An owner that shuts a running client down without stopping its threads first
// still has them stopped before the handle closes.
TEST(TcpClient, ShutdownStopsTheThreadsBeforeClosing)
{
    Watchdog watchdog;
    Queues queues;
    TcpServer server(queues);
    server.start();
    TcpClient client(queues);
    openTo(client, server);
    client.shutdown();
    EXPECT_FALSE(client.closedWhileThreadsRan);
    server.shutdown();
}

TEST(TcpClient, RefusesToConnectWithoutHostOrPort)
{
    Queues queues;
    TcpClient client(queues);
    client.setPort(80);
    EXPECT_EQ(failureOf([&] { client.initConnection(1); }), L"TCP connection client no hostname present!");
    client.setHostName(L"127.0.0.1");
    client.setPort(0);
    EXPECT_EQ(failureOf([&] { client.initConnection(1); }), L"TCP connection client no port number present!");
    client.shutdown();
}

TEST(TcpClient, ReportsARefusedConnection)
{
    Queues queues;
    TcpServer closed(queues);
    closed.start();
    const int port = closed.getPort();
    closed.shutdown();
    TcpClient client(queues);
    client.setHostName(L"127.0.0.1");
    client.setPort(port);
    std::uint32_t code = 0;
    EXPECT_EQ(failureOf([&] { client.initConnection(1); }, &code), L"TCP Connection Client error at connect().");
    EXPECT_EQ(code, platform::ERROR_CONNECTION_REFUSED);
}

TEST(TcpServer, BusyPortFailsOrMovesOn)
{
    Queues queues;
    TcpServer first(queues);
    first.start();
    TcpServer second(queues);
    second.setPort(first.getPort());
    EXPECT_EQ(failureOf([&] { second.start(); }), L"TCP Connection Server bind() failed.");

    TcpServer third(queues);
    third.setPort(first.getPort());
    third.setTryNextPorts(true);
    third.start();
    EXPECT_GT(third.getPort(), first.getPort());
    EXPECT_LE(third.getPort(), first.getPort() + 10);
    third.shutdown();
    first.shutdown();
}

TEST(PipeServer, ServesTheSameUserAndStopsItsClients)
{
    Watchdog watchdog;
    Queues queues;
    PipeServer server(queues);
    server.start();

    std::vector<std::unique_ptr<ConnectionPipe>> clients;
    for (std::uint32_t id = 1; id <= 3; ++id) {
        clients.push_back(std::make_unique<ConnectionPipe>());
        clients.back()->initConnection(platform::openNamedPipe(PipeName));
        clients.back()->writePacket(packetFrom(packetBytes(0x00012345, 5, id)));
    }
    waitForPackets(queues.received, 3);

    server.shutdown();
    for (auto &client : clients)
        EXPECT_THROW(client->readPacket(platform::INFINITE), ConnectionBase::ConnectionDisconnectException);
}

// Out of descriptors, the server cannot serve a waiting client: it refuses it
// rather than leave it waiting unanswered, says so once, pauses instead of
// spinning, and serves the next client once there are descriptors again.
TEST(TcpServer, RefusesClientsDuringADescriptorShortageAndServesThoseAfterIt)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers check calls with probes that need descriptors, which this test takes away";
#endif
    Watchdog watchdog;
    // A file appender, opened before the shortage: the logging path must not
    // need a descriptor then.
    const QTemporaryDir folder;
    const std::string logPath = folder.filePath(QStringLiteral("server.log")).toStdString();
    const log4cplus::SharedAppenderPtr appender(new log4cplus::FileAppender(logPath));
    appender->setLayout(std::make_unique<log4cplus::PatternLayout>("%p %m%n"));
    log4cplus::Logger serverLogger = log4cplus::Logger::getInstance("ServerTcpIp");
    serverLogger.addAppender(appender);

    Queues queues;
    TcpServer server(queues);
    server.start();
    const auto port = static_cast<std::uint16_t>(server.getPort());
    platform::Handle refused = platform::tcpSocket();
    platform::Handle served = platform::tcpSocket();
    {
        const testing_support::DescriptorShortage shortage;
        ASSERT_TRUE(platform::tcpConnect(refused, platform::loopbackAddress(), port));
        char byte = 0;
        EXPECT_FALSE(platform::receiveAll(refused, &byte, 1)) << "the client was served during the shortage";
        // The server would try again meanwhile, were anyone waiting.
        platform::sleepMs(500);
    }
    QFile log(QString::fromStdString(logPath));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("Message was: TCP Connection Server error at accept()."), 1);
    ASSERT_TRUE(platform::tcpConnect(served, platform::loopbackAddress(), port));
    ConnectionTcpIp client;
    client.initConnection(served);
    client.writePacket(packetFrom(packetBytes(0x00012345, 5, 1)));
    waitForPackets(queues.received, 1);
    server.shutdown();
    serverLogger.removeAppender(appender);
}

// An accept thread that died leaves its clients running; the owner's shutdown
// stops them all the same.
TEST(TcpServer, ShutdownStopsTheClientsOfAnAcceptThreadThatDied)
{
    Watchdog watchdog;
    Queues queues;
    TcpServer server(queues);
    server.failingClient = 2;
    server.start();
    const auto connect = [&server] {
        platform::Handle socket = platform::tcpSocket();
        EXPECT_TRUE(
            platform::tcpConnect(socket, platform::loopbackAddress(), static_cast<std::uint16_t>(server.getPort())));
        ConnectionTcpIp connection;
        connection.initConnection(socket);
        return connection.clone();
    };
    const auto first = connect();
    first->writePacket(packetFrom(packetBytes(0x00012345, 5, 1)));
    waitForPackets(queues.received, 1);
    const auto second = connect();
    platform::waitForAny({platform::Waitable::forEvent(*server.clientStartFailed)}, platform::INFINITE);

    server.shutdown();
    EXPECT_THROW(first->readPacket(platform::INFINITE), ConnectionBase::ConnectionDisconnectException);
}

// As root, a child that has become another user reaches the pipe past its
// folders' permissions: the server itself refuses it, and serves on.
TEST(PipeServer, RefusesAnotherUser)
{
    if (!testing_support::canActAsAnotherUser())
        GTEST_SKIP() << "only root can act as another user";
    Watchdog watchdog;
    Queues queues;
    PipeServer server(queues);
    server.start();
    EXPECT_EQ(testing_support::connectAsAnotherUser(platform::namedPipePath(PipeName),
                                                    qEnvironmentVariable("ZQN_RUNTIME_DIR").toStdString()),
              0)
        << "the server did not close another user's connection at once";

    ConnectionPipe client;
    client.initConnection(platform::openNamedPipe(PipeName));
    client.writePacket(packetFrom(packetBytes(0x00012345, 5, 1)));
    waitForPackets(queues.received, 1);
    server.shutdown();
}

TEST(PipeServer, SecondServerOnALiveNameFails)
{
    Queues queues;
    PipeServer first(queues);
    first.start();
    PipeServer second(queues);
    std::uint32_t code = 0;
    EXPECT_EQ(failureOf([&] { second.start(); }, &code), L"Pipe Connection Server error at creating Pipe.");
    EXPECT_EQ(code, platform::ERROR_ACCESS_DENIED);
    first.shutdown();
}

// A server that died leaves its socket file behind; the next one takes its place.
TEST(PipeServer, ReplacesAStaleSocketFile)
{
    platform::Handle stale = platform::createNamedPipeListener(PipeName);
    ASSERT_TRUE(stale.isValid());
    stale.close();
    Queues queues;
    PipeServer server(queues);
    server.start();
    ConnectionPipe client;
    client.initConnection(platform::openNamedPipe(PipeName));
    EXPECT_TRUE(client.handle().isValid());
    server.shutdown();
}

// The owner stops a server and a client before it deletes them: their threads
// would otherwise run on into an object that is half gone.
TEST(ConnectionOwner, DeletingARunningServerOrClientEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Queues queues;
    EXPECT_DEATH(
        {
            TcpServer server(queues);
            server.start();
        },
        "A server was destroyed while its threads still run");
    TcpServer server(queues);
    server.start();
    EXPECT_DEATH(
        {
            TcpClient client(queues);
            openTo(client, server);
        },
        "A client was destroyed while its threads still run");
    server.shutdown();
}

TEST(ChannelClient, WithoutTheAddInCannotConnect)
{
    Queues queues;
    ChannelClient client(queues);
    client.setChannelName("ZQNSCAN");
    std::uint32_t code = 0;
    EXPECT_EQ(failureOf([&] { client.initConnection(1); }, &code), L"VC connection client could not connect!");
    EXPECT_EQ(code, platform::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(client.getConnection()->handle().isValid());
}

// The add-in end writes packets longer than a channel message; the client's
// message-mode reader joins them again.
TEST(ChannelClient, ReceivesPacketsLongerThanAMessage)
{
    Watchdog watchdog;
    const platform::Handle listener = platform::virtualChannelListen("ZQNSCAN");
    ASSERT_TRUE(listener.isValid());
    Queues queues;
    ChannelClient client(queues);
    client.setChannelName("ZQNSCAN");
    client.open(1);
    ConnectionTcpIp addIn;
    addIn.initConnection(platform::virtualChannelAccept(listener));

    std::vector<std::vector<char>> sent;
    for (std::uint32_t number = 1; number <= 20; ++number) {
        sent.push_back(packetBytes(0x00012345, number * 700, 1, number, static_cast<char>(number)));
        addIn.writePacket(packetFrom(sent.back()));
    }
    waitForPackets(queues.received, static_cast<int>(sent.size()));
    for (const auto &expected : sent)
        EXPECT_EQ(bytesOf(*queues.received.takePacketByOwner(0)), expected);
    client.stopThreads();
    client.shutdown();
}

// A thousand clients come and go; afterwards the process holds what it held
// before: no descriptor, event or thread is left behind.
TEST(TcpTunnel, ConnectAndDisconnectLeaksNothing)
{
    Watchdog watchdog(240);
    Queues serverQueues;
    Queues clientQueues;
    // The first listener sets aside the descriptor the process refuses clients
    // with when it runs out; that one is kept for good.
    TcpServer first(serverQueues);
    first.start();
    first.shutdown();
    const int descriptorsBefore = openDescriptorCount();
    const int threadsBefore = threadCount();
    {
        TcpServer server(serverQueues);
        server.start();
        for (int cycle = 0; cycle < 1000; ++cycle) {
            TcpClient client(clientQueues);
            openTo(client, server);
            client.stopThreads();
            client.shutdown();
        }
        server.shutdown();
    }
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
    EXPECT_EQ(threadCount(), threadsBefore);
}

} // namespace
