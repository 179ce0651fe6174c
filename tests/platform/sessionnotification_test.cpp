#include "platform/sessionnotification.h"
#include "platform/windowmessages.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <poll.h>

namespace {

LRESULT quietProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// A runtime folder of its own, and a window of this thread to register.
class SessionNotification : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &quietProcedure;
        windowClass.lpszClassName = u"ZqnSessionTestWindow";
        RegisterClassW(&windowClass);
    }

    void SetUp() override
    {
        setenv("ZQN_RUNTIME_DIR", qPrintable(m_runtime.path()), 1);
        setenv("ZQN_SESSION_ID", "3", 1);
        m_window = CreateWindowExW(0, u"ZqnSessionTestWindow", u"session", 0, 0, 0, 0, 0, 0, nullptr, nullptr,
                                   nullptr);
        ASSERT_NE(m_window, 0u);
    }

    void TearDown() override
    {
        DestroyWindow(m_window);
        unsetenv("ZQN_RUNTIME_DIR");
        unsetenv("ZQN_SESSION_ID");
    }

    // The next message of the thread's queue, waiting at most 10 s.
    static bool nextMessage(MSG &message)
    {
        pollfd queue{zqnMessageQueueDescriptor(), POLLIN, 0};
        return ::poll(&queue, 1, 10000) == 1 && PeekMessageW(&message, 0, 0, 0, PM_REMOVE);
    }

    QTemporaryDir m_runtime;
    HWND m_window = 0;
};

TEST_F(SessionNotification, ARegisteredWindowReceivesTheChangesOfItsSessionOnly)
{
    ASSERT_EQ(WTSRegisterSessionNotification(m_window, NOTIFY_FOR_THIS_SESSION), TRUE);
    EXPECT_EQ(WTSRegisterSessionNotification(m_window, NOTIFY_FOR_THIS_SESSION), FALSE) << "registered once";
    EXPECT_EQ(platform::sendSessionNotification(WTS_REMOTE_DISCONNECT, 4), 0) << "another session";
    EXPECT_EQ(platform::sendSessionNotification(WTS_REMOTE_DISCONNECT, 3), 1);
    EXPECT_EQ(platform::sendSessionNotification(WTS_REMOTE_CONNECT, 3), 1);

    for (const WPARAM expected : {WTS_REMOTE_DISCONNECT, WTS_REMOTE_CONNECT}) {
        MSG message{};
        ASSERT_TRUE(nextMessage(message));
        EXPECT_EQ(message.hwnd, m_window);
        EXPECT_EQ(message.message, static_cast<UINT>(WM_WTSSESSION_CHANGE));
        EXPECT_EQ(message.wParam, expected);
        EXPECT_EQ(message.lParam, 3);
    }

    EXPECT_EQ(WTSUnRegisterSessionNotification(m_window), TRUE);
    EXPECT_EQ(WTSUnRegisterSessionNotification(m_window), FALSE);
    EXPECT_EQ(platform::sendSessionNotification(WTS_REMOTE_CONNECT, 3), 0) << "nobody listens any more";
}

TEST_F(SessionNotification, OnlyALiveWindowCanRegister)
{
    EXPECT_EQ(WTSRegisterSessionNotification(0x7654321, NOTIFY_FOR_THIS_SESSION), FALSE);
    EXPECT_EQ(platform::sendSessionNotification(WTS_REMOTE_CONNECT, 3), 0);
}

} // namespace
