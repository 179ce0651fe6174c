// Which process made a connection, told on the pipe and over TCP.
#include "platform/peersocket.h"
#include "platform/tcpsocket.h"

#include "support/scopedenvironmentvariable.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

using Answer = platform::PeerProcess::Answer;

// The parameter: "Pipe" or "TcpIp".
class PeerProcess : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        const bool tcp = GetParam() == "TcpIp";
        const std::wstring pipe = L"\\\\.\\pipe\\peerprocess\\session_1";
        m_listener = tcp ? platform::PeerSocket::listenLoopbackTcp() : platform::PeerSocket::listenPipe(pipe);
        ASSERT_TRUE(m_listener.isValid());
        m_connecting = tcp ? platform::PeerSocket::connectTcp(platform::loopbackAddress(), m_listener.port())
                           : platform::PeerSocket::connectPipe(pipe);
        ASSERT_TRUE(m_connecting.isValid());
        m_accepted = m_listener.accept();
        ASSERT_TRUE(m_accepted.isValid());
    }

    const int m_thisProcess = static_cast<int>(QCoreApplication::applicationPid());
    // No process of the test's: the system's first.
    const int m_another = 1;
    QTemporaryDir m_runtime;
    const testing_support::ScopedEnvironmentVariable m_runtimeVariable{"ZQN_RUNTIME_DIR", m_runtime.path()};
    platform::PeerSocket m_listener;
    platform::PeerSocket m_connecting;
    platform::PeerSocket m_accepted;
};

} // namespace

TEST_P(PeerProcess, IsTheCandidateThatConnectedAndNoneWhenItIsNotAmongThem)
{
    const platform::PeerProcess found = m_accepted.peerProcessAmong({m_another, m_thisProcess});
    EXPECT_EQ(found.answer, Answer::OneOfThem);
    EXPECT_EQ(found.processId, m_thisProcess);
    EXPECT_EQ(m_accepted.peerProcessAmong({m_another}).answer, Answer::NoneOfThem);
    EXPECT_EQ(m_accepted.peerProcessAmong({}).answer, Answer::NoneOfThem);
}

// Nobody holds the connecting socket any more: the diagnostics know the
// connection, and say it is nobody's rather than that they cannot tell.
TEST_P(PeerProcess, IsNoneOnceTheConnectingSocketHasClosedOverTcp)
{
    if (GetParam() != "TcpIp")
        GTEST_SKIP() << "the pipe keeps the process that connected";
    m_connecting.close();
    EXPECT_EQ(m_accepted.peerProcessAmong({m_thisProcess}).answer, Answer::NoneOfThem);
}

INSTANTIATE_TEST_SUITE_P(Method, PeerProcess, ::testing::Values("Pipe", "TcpIp"),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });
