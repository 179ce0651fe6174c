// Which process made a connection, told on the pipe and over TCP.
#include "platform/peersocket.h"
#include "platform/tcpsocket.h"

#include "support/scopedenvironmentvariable.h"
#include "support/withoutsocketdiagnostics.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

using Answer = platform::PeerProcess::Answer;

// A connection made and accepted by this process, on a pipe of a runtime
// folder of its own ("Pipe") or over loopback TCP ("TcpIp").
struct Connection
{
    explicit Connection(const std::string &method)
    {
        const bool tcp = method == "TcpIp";
        const std::wstring pipe = L"\\\\.\\pipe\\peerprocess\\session_1";
        listener = tcp ? platform::PeerSocket::listenLoopbackTcp() : platform::PeerSocket::listenPipe(pipe);
        connecting = tcp ? platform::PeerSocket::connectTcp(platform::loopbackAddress(), listener.port())
                         : platform::PeerSocket::connectPipe(pipe);
        if (connecting.isValid())
            accepted = listener.accept();
    }

    QTemporaryDir runtime;
    const testing_support::ScopedEnvironmentVariable runtimeVariable{"ZQN_RUNTIME_DIR", runtime.path()};
    platform::PeerSocket listener;
    platform::PeerSocket connecting;
    platform::PeerSocket accepted;
};

const int ThisProcess = static_cast<int>(QCoreApplication::applicationPid());
// No process of the test's: the system's first.
constexpr int Another = 1;

// The parameter: the method.
class PeerProcess : public ::testing::TestWithParam<std::string>
{
};

} // namespace

TEST_P(PeerProcess, IsTheCandidateThatConnectedAndNoneWhenItIsNotAmongThem)
{
    const Connection connection(GetParam());
    ASSERT_TRUE(connection.accepted.isValid());
    const platform::PeerProcess found = connection.accepted.peerProcessAmong({Another, ThisProcess});
    EXPECT_EQ(found.answer, Answer::OneOfThem);
    EXPECT_EQ(found.processId, ThisProcess);
    EXPECT_EQ(connection.accepted.peerProcessAmong({Another}).answer, Answer::NoneOfThem);
    EXPECT_EQ(connection.accepted.peerProcessAmong({}).answer, Answer::NoneOfThem);
}

INSTANTIATE_TEST_SUITE_P(Method, PeerProcess, ::testing::Values("Pipe", "TcpIp"),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

// Where the kernel's socket diagnostics cannot be asked, which process holds
// the connecting socket is unknown: that is not "none of them".
TEST(PeerProcessOverTcp, CannotBeToldWithoutTheKernelsSocketDiagnostics)
{
    const Connection connection("TcpIp");
    ASSERT_TRUE(connection.accepted.isValid());
    const int answer = testing_support::withoutSocketDiagnostics(
        [&] { return static_cast<int>(connection.accepted.peerProcessAmong({ThisProcess}).answer); });
    EXPECT_EQ(answer, static_cast<int>(Answer::CannotTell));
}
