#include "platform/runtimedirectory.h"
#include "platform/sessionnotification.h"
#include "platform/windowmessages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <utility>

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

QSet<QString> threadIds()
{
    const QStringList ids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(ids.begin(), ids.end());
}

// Watches a folder for the names made in it, and tells for each whether a
// thread had come into this process when the name could be found.
class NameWatch
{
public:
    explicit NameWatch(const std::string &folder)
        : m_descriptor(inotify_init1(IN_CLOEXEC))
    {
        inotify_add_watch(m_descriptor, folder.c_str(), IN_CREATE);
    }
    ~NameWatch() { ::close(m_descriptor); }

    // The threads that ran before; then waits (at most 10 s) for a name.
    bool newThreadWhenANameAppears(const QSet<QString> &before)
    {
        pollfd watched{m_descriptor, POLLIN, 0};
        char events[4096];
        if (::poll(&watched, 1, 10000) != 1 || ::read(m_descriptor, events, sizeof events) <= 0)
            return false;
        return !(threadIds() - before).isEmpty();
    }

private:
    int m_descriptor;
};

// A session change is sent to every name in the session's folder: the thread
// that reads a registration's socket runs as soon as its name can be found.
// The name is watched from another thread, which looks at this process's
// threads the moment it appears, many times over.
TEST_F(SessionNotification, ARegistrationsThreadRunsBeforeItsNameCanBeFound)
{
    const std::string folder = m_runtime.path().toStdString() + "/wts/session_3";
    ASSERT_TRUE(platform::makePrivateDirectory(folder));
    NameWatch names(folder);
    constexpr int Rounds = 100;
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<QSet<QString>> before;
    bool ended = false;
    int found = 0;
    int listening = 0;
    std::thread watcher([&] {
        for (;;) {
            QSet<QString> threads;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return before || ended; });
                if (ended)
                    return;
                threads = *std::exchange(before, std::nullopt);
            }
            const bool newThread = names.newThreadWhenANameAppears(threads);
            std::lock_guard<std::mutex> lock(mutex);
            listening += newThread ? 1 : 0;
            ++found;
            changed.notify_all();
        }
    });
    for (int round = 0; round < Rounds; ++round) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            before = threadIds();
        }
        changed.notify_all();
        const bool registered = WTSRegisterSessionNotification(m_window, NOTIFY_FOR_THIS_SESSION) == TRUE;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return found == round + 1; });
        }
        if (!registered || WTSUnRegisterSessionNotification(m_window) != TRUE) {
            ADD_FAILURE() << "round " << round;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
    }
    changed.notify_all();
    watcher.join();
    EXPECT_EQ(listening, Rounds);
}

TEST_F(SessionNotification, OnlyALiveWindowCanRegister)
{
    EXPECT_EQ(WTSRegisterSessionNotification(0x7654321, NOTIFY_FOR_THIS_SESSION), FALSE);
    EXPECT_EQ(platform::sendSessionNotification(WTS_REMOTE_CONNECT, 3), 0);
}

} // namespace
