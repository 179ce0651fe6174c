// The worker's connection to the add-in, in this process: the pipe name it
// opens and what it keeps of the add-in's answer.
#include "appcontext/appcontextdatasourceworker.h"
#include "connection/connectionpipe.h"
#include "helpers/connectiondatasourceworkerclientpipe.h"
#include "helpers/workerconnection.h"
#include "platform/peersocket.h"
#include "support/socketpair.h"
#include "support/wirebytes.h"

#include <gtest/gtest.h>

#include <cstdlib>

using quillmere::connection::ConnectionBase;
using quillmere::zqnscan::AppContextDataSourceWorker;

TEST(WorkerPipe, NameFromTheConnectionStringAndTheSession)
{
    // The bare name in the first case takes its session from this variable: "zqnaddin" becomes the
    // pipe ending in zqnaddin\session_2. The second case names session_7 to show that the 2 does
    // not replace it.
    setenv("ZQN_SESSION_ID", "2", 1);
    const struct
    {
        std::wstring connectionString;
        std::wstring pipeName;
    } cases[] = {
        {L"zqnaddin", L"\\\\.\\pipe\\zqnaddin\\session_2"},
        // A full name is used as it stands, whatever the session.
        {L"\\\\.\\pipe\\other\\session_7", L"\\\\.\\pipe\\other\\session_7"},
    };
    for (const auto &testCase : cases) {
        ConnectionDataSourceWorkerClientPipe client;
        EXPECT_TRUE(client.setConnectionString(testCase.connectionString));
        EXPECT_EQ(client.getFullPipeName(), testCase.pipeName);
    }
    // The environment belongs to the whole process, so the variable must not outlast the test. The
    // checks above are EXPECTs, which go on after a failure, so this line is still reached.
    unsetenv("ZQN_SESSION_ID");
}

TEST(WorkerPipe, AMissingPipeFailsWithCode2)
{
    ConnectionDataSourceWorkerClientPipe client;
    client.setConnectionString(L"nobody-listens-here");
    try {
        client.initConnection(1);
        FAIL() << "connected to a pipe that does not exist";
    } catch (const ConnectionBase::ConnectionInitializedException &exception) {
        EXPECT_EQ(exception.code(), 2u);
    }
}

// The zip level of the answer is brought into -1..9 before the worker keeps it.
TEST(WorkerAnswer, ZipLevelIsLimited)
{
    // 0x1FF shows the order of the steps: its low byte 0xFF is -1 as a signed byte, and -1 is
    // kept. Limiting the full 511 first would give 9.
    const struct
    {
        std::int32_t sent;
        std::int8_t kept;
    } cases[] = {{-5, -1}, {-1, -1}, {0, 0}, {9, 9}, {12, 9}, {0x1FF, -1}};
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.sent);
        auto ends = testing_support::createSocketPair(platform::Handle::Kind::Stream);
        // The zip level lands at offset 29, after 1 + 4 + 24 bytes. The last resize sets the total
        // length, so 160 zero bytes follow the level.
        wire::Bytes payload{1};
        wire::appendU32(payload, 101);
        payload.resize(payload.size() + 16 + 8, 0); // identifier, compression, JPEG quality
        wire::appendU32(payload, static_cast<std::uint32_t>(testCase.sent));
        payload.resize(193, 0); // window and identity
        wire::Header header;
        header.type = wire::DataSourceInfoType;
        header.tunnelConnectionId = 9;
        header.remoteConnectionId = 501;
        const wire::Bytes answer = wire::packet(header, payload);
        // The answer waits in the socket before the worker's side reads it. Everything runs on
        // this thread, so nobody could send it once connectWorkerDataSource is waiting.
        ASSERT_TRUE(platform::sendAll(ends.second, answer.data(), answer.size()));
        quillmere::connection::ConnectionPipe connection;
        connection.initConnection(ends.first);
        connectWorkerDataSource(connection, 3);
        const auto state = AppContextDataSourceWorker::instance().getConnectionState();
        EXPECT_EQ(state.zipLevel, testCase.kept);
        EXPECT_EQ(state.tunnelConnectionId, 9u);
        EXPECT_EQ(state.remoteConnectionId, 501u);
        connection.closeConnection();
    }
}
