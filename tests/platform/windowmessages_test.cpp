/*
 * Exercises windows and the message queue of a thread: creating and destroying, posting and
 * sending, peeking with filters, nested loops and quitting. The windows share one class, whose
 * procedure notes what it is called with in thread-local variables; the tests drive the queue
 * themselves and then compare those notes with what they posted or sent. Handling on another
 * thread would therefore leave no trace in the notes of the test's thread. The notes outlive a
 * test, so the fixture empties them before the next.
 */
#include "platform/lasterror.h"
#include "platform/wait.h"
#include "platform/windowmessages.h"
#include "platform/windowserror.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr UINT WM_TEST = WM_USER + 1;
constexpr UINT WM_ENTER_NESTED_LOOP = WM_USER + 2;
constexpr UINT WM_LEAVE_NESTED_LOOP = WM_USER + 3;

// What the window procedure saw, in order: the window and the message.
thread_local std::vector<std::pair<HWND, UINT>> seen;
// The wParam of each WM_TEST handled on this thread, in the order of handling.
thread_local std::vector<WPARAM> testParameters;
thread_local LPVOID createParameter = nullptr;
thread_local bool failCreate = false;
thread_local int nestedDepth = 0;

// Runs a nested loop, as a data source's modal loop does, until WM_LEAVE_NESTED_LOOP.
void runNestedLoop()
{
    ++nestedDepth;
    MSG message{};
    // Ends on a quit (0) and on an error (-1) as well. The check for WM_LEAVE_NESTED_LOOP comes
    // after the dispatch, so the procedure still sees that message, and whatever was posted behind
    // it stays queued for the outer loop.
    while (GetMessageW(&message, 0, 0, 0) > 0) {
        DispatchMessageW(&message);
        if (message.message == WM_LEAVE_NESTED_LOOP)
            break;
    }
    --nestedDepth;
}

LRESULT recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    seen.emplace_back(window, message);
    switch (message) {
    case WM_CREATE:
        createParameter = reinterpret_cast<const CREATESTRUCTW *>(lParam)->lpCreateParams;
        // Answering WM_CREATE with -1 refuses the window: the creating call then returns 0.
        return failCreate ? -1 : 0;
    case WM_TEST:
        testParameters.push_back(wParam);
        // Doubled, so that a sender can tell this result from the default 0 and from its own
        // parameter: 21 comes back as 42.
        return static_cast<LRESULT>(wParam * 2);
    case WM_ENTER_NESTED_LOOP:
        runNestedLoop();
        return 0;
    case WM_DESTROY:
        // Destroying again from WM_DESTROY must not recurse.
        EXPECT_EQ(DestroyWindow(window), FALSE);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

class WindowMessages : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &recordingProcedure;
        windowClass.lpszClassName = u"ZqnTestWindow";
        ASSERT_NE(RegisterClassW(&windowClass), 0);
    }

    void SetUp() override
    {
        seen.clear();
        testParameters.clear();
        failCreate = false;
    }

    static HWND createWindow(HWND parent = 0, LPVOID parameter = nullptr)
    {
        // The class was registered as "ZqnTestWindow"; the lower-case name makes each creation
        // depend on class names being compared without case.
        return CreateWindowExW(0, u"zqntestwindow", u"test", 0, 0, 0, 0, 0, parent, nullptr, nullptr, parameter);
    }

    // Dispatches every message until WM_QUIT; the number of messages dispatched.
    static int runLoop()
    {
        int count = 0;
        MSG message{};
        BOOL result;
        // GetMessageW gives 0 for the quit and -1 for an error, and both end the loop; the check
        // after it tells them apart. The quit itself is not counted.
        while ((result = GetMessageW(&message, 0, 0, 0)) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            ++count;
        }
        EXPECT_EQ(result, 0);
        return count;
    }
};

TEST_F(WindowMessages, ClassIsRegisteredOnceWhateverTheCaseOfItsName)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &recordingProcedure;
    windowClass.lpszClassName = u"ZQNTESTWINDOW";
    EXPECT_EQ(RegisterClassW(&windowClass), 0);
    EXPECT_EQ(platform::getLastError(), platform::ERROR_CLASS_ALREADY_EXISTS);
}

TEST_F(WindowMessages, CreationReportsWmCreateAndFailsForUnknownClassParentOrRefusal)
{
    int marker = 0;
    const HWND window = createWindow(0, &marker);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(createParameter, &marker);
    EXPECT_EQ(seen, (std::vector<std::pair<HWND, UINT>>{{window, WM_CREATE}}));

    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(platform::getLastError(), platform::ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_EQ(createWindow(0x7654321), 0u) << "a parent that is no window";
    EXPECT_EQ(platform::getLastError(), platform::ERROR_INVALID_WINDOW_HANDLE);

    failCreate = true;
    // Leaves only the refused window's messages: WM_CREATE at index 0 and WM_DESTROY at index 1.
    // The caller got no handle, so the one to look up is taken from there.
    seen.clear();
    const HWND refused = createWindow();
    EXPECT_EQ(refused, 0u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].second, UINT{WM_DESTROY}) << "a refused window is ended";
    EXPECT_EQ(IsWindow(seen[1].first), FALSE);
    EXPECT_EQ(DestroyWindow(window), TRUE);
}

TEST_F(WindowMessages, MessagesPostedFromOtherThreadsArriveInTheirOrderBeforeTheQuit)
{
    const HWND window = createWindow();
    constexpr int threadCount = 4;
    constexpr WPARAM perThread = 250;
    std::vector<std::thread> posters;
    for (int t = 0; t < threadCount; ++t)
        posters.emplace_back([window, t] {
            // The parameter carries its thread: message 5 of thread 2 is 2 * 250 + 5 = 505, and
            // 505 / 250 gives 2 again.
            for (WPARAM i = 0; i < perThread; ++i)
                ASSERT_EQ(PostMessageW(window, WM_TEST, t * perThread + i, 0), TRUE);
        });
    for (auto &poster : posters)
        poster.join();
    // Quits the calling thread's own loop, so it is called here and not by a poster. All 1000
    // messages are waiting by now; a quit that overtook them would make the count too small.
    PostQuitMessage(3);
    EXPECT_EQ(runLoop(), threadCount * static_cast<int>(perThread));

    std::vector<WPARAM> nextOfThread;
    for (int t = 0; t < threadCount; ++t)
        nextOfThread.push_back(t * perThread);
    // Threads may interleave in any way; only the order within each is checked. Each entry holds
    // the next parameter due from its thread and moves on by one per message.
    for (const WPARAM parameter : testParameters)
        EXPECT_EQ(parameter, nextOfThread[parameter / perThread]++) << "one thread's messages stay in order";
    MSG message{};
    EXPECT_EQ(PeekMessageW(&message, 0, 0, 0, PM_REMOVE), FALSE) << "the quit was taken";
    DestroyWindow(window);
}

bool queueIsReadable()
{
    // The descriptor belongs to the calling thread's queue. With a timeout of 0 this only looks
    // and does not wait.
    const int descriptor = zqnMessageQueueDescriptor();
    return platform::waitForAny({platform::Waitable::readable(descriptor)}, 0) == platform::WAIT_OBJECT_0;
}

// Another event loop watches the queue through its descriptor: it must wake for
// every waiting message, also one posted from another thread, and fall quiet
// once they are taken, or that loop would spin.
TEST_F(WindowMessages, QueueDescriptorIsReadableExactlyWhileSomethingWaits)
{
    const HWND window = createWindow();
    EXPECT_FALSE(queueIsReadable());
    std::thread([window] { PostMessageW(window, WM_TEST, 1, 0); }).join();
    EXPECT_TRUE(queueIsReadable());
    PostMessageW(window, WM_TEST, 2, 0);
    MSG message{};
    // PM_NOREMOVE leaves the message queued, so of the two posted, one is still there after the
    // removing peek that follows.
    ASSERT_TRUE(PeekMessageW(&message, 0, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageW(&message, 0, 0, 0, PM_REMOVE));
    EXPECT_TRUE(queueIsReadable()) << "one message still waits";
    ASSERT_TRUE(PeekMessageW(&message, 0, 0, 0, PM_REMOVE));
    EXPECT_FALSE(queueIsReadable());
    PostQuitMessage(0);
    EXPECT_TRUE(queueIsReadable());
    EXPECT_EQ(GetMessageW(&message, 0, 0, 0), 0);
    EXPECT_FALSE(queueIsReadable());
    DestroyWindow(window);
}

TEST_F(WindowMessages, SendCallsAWindowOfTheSameThreadOnlyAndReturnsItsResult)
{
    const HWND window = createWindow();
    EXPECT_EQ(SendMessageW(window, WM_TEST, 21, 0), 42);
    EXPECT_EQ(testParameters, std::vector<WPARAM>{21});

    // This thread dispatches nothing while it waits in join, so a send that waited for the
    // window's owner would hang. It is refused at once with 0; had the procedure run, the result
    // would be 10.
    std::thread([window] {
        EXPECT_EQ(SendMessageW(window, WM_TEST, 5, 0), 0);
        EXPECT_EQ(platform::getLastError(), platform::ERROR_WINDOW_OF_OTHER_THREAD);
        EXPECT_EQ(DestroyWindow(window), FALSE);
        EXPECT_EQ(platform::getLastError(), platform::ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_EQ(testParameters.size(), 1u);
    DestroyWindow(window);
}

TEST_F(WindowMessages, NestedLoopDispatchesUntilItsEndAndTheOuterLoopGoesOn)
{
    const HWND window = createWindow();
    PostMessageW(window, WM_ENTER_NESTED_LOOP, 0, 0);
    std::atomic<bool> nestedLoopEntered{false};
    std::thread poster([&] {
        // Posted while the nested loop waits, from another thread.
        while (!nestedLoopEntered)
            std::this_thread::yield();
        PostMessageW(window, WM_TEST, 1, 0);
        PostMessageW(window, WM_LEAVE_NESTED_LOOP, 0, 0);
        PostMessageW(window, WM_TEST, 2, 0);
        PostQuitMessage(0); // the poster's own queue: no effect on the window's thread
        PostMessageW(0, WM_TEST, 9, 0);
    });
    MSG message{};
    ASSERT_GT(GetMessageW(&message, 0, 0, 0), 0);
    ASSERT_EQ(message.message, UINT{WM_ENTER_NESTED_LOOP});
    // Must be set before the dispatch, which returns only when the nested loop ends. Set
    // afterwards, the poster would wait for the flag and the nested loop for the poster's
    // messages, forever.
    nestedLoopEntered = true;
    DispatchMessageW(&message);
    EXPECT_EQ(testParameters, std::vector<WPARAM>{1}) << "the nested loop ended after its own message";
    // Joined first, so that parameter 2 is surely queued ahead of the quit. The outer loop then
    // dispatches exactly that one message; the poster's quit and its message to window 0 went to
    // its own queue.
    poster.join();
    PostQuitMessage(0);
    EXPECT_EQ(runLoop(), 1);
    EXPECT_EQ(testParameters, (std::vector<WPARAM>{1, 2}));
    DestroyWindow(window);
}

TEST_F(WindowMessages, FiltersAndPeekingLeaveOtherMessagesQueued)
{
    const HWND first = createWindow();
    const HWND second = createWindow();
    PostMessageW(first, WM_TEST, 1, 0);
    PostMessageW(second, WM_NULL, 2, 0);
    PostMessageW(0, WM_TEST, 3, 0);

    MSG message{};
    // Finds the second window's message although another is ahead of it, and leaves it queued for
    // the unfiltered peek near the end.
    ASSERT_EQ(PeekMessageW(&message, second, 0, 0, PM_NOREMOVE), TRUE);
    EXPECT_EQ(message.wParam, 2u);
    // The range WM_TEST to WM_TEST passes over the waiting WM_NULL, so parameters 1 and 3 come
    // out, and 2 stays behind.
    ASSERT_EQ(GetMessageW(&message, 0, WM_TEST, WM_TEST), 1);
    EXPECT_EQ(message.wParam, 1u);
    ASSERT_EQ(GetMessageW(&message, 0, WM_TEST, WM_TEST), 1);
    EXPECT_EQ(message.hwnd, 0u) << "a thread message";
    EXPECT_EQ(message.wParam, 3u);
    ASSERT_EQ(PeekMessageW(&message, 0, 0, 0, PM_REMOVE), TRUE);
    EXPECT_EQ(message.hwnd, second);
    EXPECT_EQ(PeekMessageW(&message, 0, 0, 0, PM_REMOVE), FALSE);
    EXPECT_EQ(GetMessageW(&message, 0x7654321, 0, 0), -1) << "a filter window that is no window";
    DestroyWindow(first);
    DestroyWindow(second);
}

TEST_F(WindowMessages, DestroyingAWindowEndsItsChildrenAndDropsTheirMessages)
{
    const HWND parent = createWindow();
    const HWND child = createWindow(parent);
    const HWND other = createWindow();
    // SetParent returns the former parent: 0 at first, then child. In the end both child and other
    // hang directly under parent.
    EXPECT_EQ(SetParent(other, child), 0u);
    EXPECT_EQ(SetParent(other, parent), child);
    PostMessageW(child, WM_TEST, 1, 0);
    seen.clear();

    SendMessageW(parent, WM_CLOSE, 0, 0); // the default procedure destroys it
    // A parent hears WM_DESTROY before its children, and they follow in the order child, other.
    // The message posted to child is gone with it, as the empty queue shows at the end.
    EXPECT_EQ(seen, (std::vector<std::pair<HWND, UINT>>{{parent, WM_CLOSE},
                                                        {parent, WM_DESTROY},
                                                        {child, WM_DESTROY},
                                                        {other, WM_DESTROY}}));
    for (const HWND window : {parent, child, other}) {
        EXPECT_EQ(IsWindow(window), FALSE);
        EXPECT_EQ(PostMessageW(window, WM_TEST, 0, 0), FALSE);
        EXPECT_EQ(platform::getLastError(), platform::ERROR_INVALID_WINDOW_HANDLE);
    }
    MSG message{};
    EXPECT_EQ(PeekMessageW(&message, 0, 0, 0, PM_REMOVE), FALSE);
}

TEST_F(WindowMessages, WindowsOfAThreadEndWithIt)
{
    HWND window = 0;
    // The handle is read only after the join, when the thread that owned the window has ended
    // without destroying it.
    std::thread([&window] { window = createWindow(); }).join();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(IsWindow(window), FALSE);
    EXPECT_EQ(PostMessageW(window, WM_TEST, 0, 0), FALSE);
}

} // namespace
