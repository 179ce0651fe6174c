/*
 * Keeps windows as records in one process-wide table that maps a handle to its procedure, parent,
 * owning thread and message queue. Posted messages pass through the queue of the window's thread
 * and reach the procedure by way of DispatchMessageW; SendMessageW calls it directly. Window
 * procedures run on a copy of the record with the table unlocked, so they may call these functions
 * again. Destruction sends WM_DESTROY, then destroys the children and removes the record last, so
 * a handler still finds its own window alive.
 */
#include "platform/windowmessages.h"

#include "platform/lasterror.h"
#include "platform/messagequeue.h"
#include "platform/windowserror.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using platform::MessageQueue;

// The shared queue pointer lets a copy of the record be used for posting even when the table has
// dropped the window in the meantime.
struct Window
{
    WNDPROC procedure = nullptr;
    HWND parent = 0;
    std::thread::id owner;
    std::shared_ptr<MessageQueue> queue;
    // Set once by beginDestroy and never cleared; the record stays in the table until the children
    // are destroyed too.
    bool destroying = false;
};

// Class names compare as Windows compares them: without regard to ASCII case.
std::u16string className(LPCWSTR name)
{
    std::u16string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; });
    return folded;
}

// Each public method locks the mutex itself and none calls another, which matters because the
// mutex is not recursive.
class WindowTable
{
public:
    bool registerClass(const std::u16string &name, WNDPROC procedure)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // emplace leaves an existing entry untouched, so a second registration fails and the first
        // procedure stays.
        return m_classes.emplace(name, procedure).second;
    }

    WNDPROC classProcedure(const std::u16string &name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_classes.find(name);
        return found == m_classes.end() ? nullptr : found->second;
    }

    HWND insert(Window window)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Handles count up from 1. The loop passes over 0, which means no window, HWND_MESSAGE,
        // which is a special parent, and handles still in use, which the counter can meet after it
        // has wrapped.
        do
            ++m_lastHandle;
        while (m_lastHandle == 0 || m_lastHandle == HWND_MESSAGE || m_windows.count(m_lastHandle) != 0);
        m_windows.emplace(m_lastHandle, std::move(window));
        return m_lastHandle;
    }

    // A copy of the window's record; nothing when the handle is not alive.
    std::optional<Window> find(HWND handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_windows.find(handle);
        if (found == m_windows.end())
            return std::nullopt;
        return found->second;
    }

    // Marks the window as being destroyed; false when it is gone or already going.
    bool beginDestroy(HWND handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_windows.find(handle);
        if (found == m_windows.end() || found->second.destroying)
            return false;
        found->second.destroying = true;
        return true;
    }

    // Returns a list of handles because destroying the children changes the map while the caller
    // goes through them. Children of other threads are left out, since only their own thread may
    // destroy them.
    std::vector<HWND> childrenOf(HWND parent, std::thread::id owner)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<HWND> children;
        for (const auto &[handle, window] : m_windows)
            if (window.parent == parent && window.owner == owner)
                children.push_back(handle);
        // In the order they were made, as a reader of the calls would expect.
        std::sort(children.begin(), children.end());
        return children;
    }

    // The optional tells a failure from success with a previous parent of 0. A new parent of 0
    // needs no look-up: it makes the window top-level.
    std::optional<HWND> setParent(HWND child, HWND parent)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_windows.find(child);
        if (found == m_windows.end() || (parent != 0 && m_windows.count(parent) == 0))
            return std::nullopt;
        return std::exchange(found->second.parent, parent);
    }

    void erase(HWND handle)
    {
        std::shared_ptr<MessageQueue> queue;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = m_windows.find(handle);
            if (found == m_windows.end())
                return;
            // This reference keeps the queue alive after the record is gone. The record goes
            // first, so a PostMessageW that starts later fails and adds nothing after discardFor,
            // which runs without the table's lock.
            queue = found->second.queue;
            m_windows.erase(found);
        }
        queue->discardFor(handle);
    }

    // Ends the windows of a thread that is ending; nobody is left to answer WM_DESTROY.
    void eraseOwnedBy(std::thread::id owner)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_windows.begin(); it != m_windows.end();)
            it = it->second.owner == owner ? m_windows.erase(it) : std::next(it);
    }

private:
    std::mutex m_mutex;
    HWND m_lastHandle = 0;
    std::unordered_map<std::u16string, WNDPROC> m_classes;
    std::unordered_map<HWND, Window> m_windows;
};

// Never destroyed: threads may end, and end their windows, after static destruction.
WindowTable &windows()
{
    static auto *table = new WindowTable;
    return *table;
}

// Made by a thread's first window; its end ends the thread's windows.
struct ThreadWindows
{
    ~ThreadWindows() { windows().eraseOwnedBy(std::this_thread::get_id()); }
};

// The guard is built when a thread first gets here, so this call is what arms the clean-up.
// Without it the records of an ended thread would remain, under a thread id that a later thread
// may be given.
void noteWindowOfThisThread()
{
    thread_local ThreadWindows guard;
    (void)guard;
}

// For callers that report a dead handle as an error; IsWindow and DispatchMessageW use find
// instead and leave the last error alone.
std::optional<Window> aliveWindow(HWND handle)
{
    auto window = windows().find(handle);
    if (!window)
        platform::setLastError(platform::ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

// The structure lives only for this call, so a procedure must copy what it wants to keep from
// lParam.
bool sendCreate(HWND handle, const Window &window, CREATESTRUCTW create)
{
    return window.procedure(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) != -1;
}

} // namespace

extern "C" {

ATOM RegisterClassW(const WNDCLASSW *windowClass)
{
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr || windowClass->lpfnWndProc == nullptr) {
        platform::setLastError(platform::ERROR_INVALID_PARAMETER);
        return 0;
    }
    static std::atomic<ATOM> lastAtom{0xC000};
    if (!windows().registerClass(className(windowClass->lpszClassName), windowClass->lpfnWndProc)) {
        platform::setLastError(platform::ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // The first registration that succeeds gets 0xC001; a refused one uses up no number.
    return ++lastAtom;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR classNameText, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, void *menu, HINSTANCE instance, LPVOID parameter)
{
    Window window;
    window.procedure = classNameText ? windows().classProcedure(className(classNameText)) : nullptr;
    if (window.procedure == nullptr) {
        platform::setLastError(platform::ERROR_CANNOT_FIND_WND_CLASS);
        return 0;
    }
    window.parent = parent == HWND_MESSAGE ? 0 : parent;
    if (window.parent != 0 && !aliveWindow(window.parent))
        return 0;
    window.owner = std::this_thread::get_id();
    window.queue = MessageQueue::current();
    noteWindowOfThisThread();
    // The record must be in the table before WM_CREATE, since the procedure may already use its
    // handle, for instance to post to itself or to create a child.
    const HWND handle = windows().insert(window);
    // The values follow the fields of CREATESTRUCTW, which run opposite to the parameters here:
    // height comes before width and y before x.
    if (!sendCreate(handle, window,
                    {parameter, instance, menu, window.parent, height, width, y, x, style, windowName, classNameText,
                     exStyle})) {
        // A procedure that answered -1 therefore still receives WM_DESTROY, and children it made
        // are destroyed as well.
        DestroyWindow(handle);
        return 0;
    }
    return handle;
}

// For window 1 with child 2 and grandchild 3 on the same thread, WM_DESTROY arrives in the order
// 1, 2, 3, and the records are removed in the order 3, 2, 1.
BOOL DestroyWindow(HWND handle)
{
    const auto window = aliveWindow(handle);
    if (!window)
        return FALSE;
    if (window->owner != std::this_thread::get_id()) {
        platform::setLastError(platform::ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A WM_DESTROY handler that destroys its window again must not recurse.
    if (!windows().beginDestroy(handle))
        return FALSE;
    window->procedure(handle, WM_DESTROY, 0, 0);
    // Listed only after the handler has run, so children that it created, destroyed or gave
    // another parent are accounted for.
    for (const HWND child : windows().childrenOf(handle, window->owner))
        DestroyWindow(child);
    windows().erase(handle);
    return TRUE;
}

// Stays TRUE while WM_DESTROY is being handled, as the record is removed last.
BOOL IsWindow(HWND handle)
{
    return windows().find(handle) ? TRUE : FALSE;
}

HWND SetParent(HWND child, HWND newParent)
{
    const auto previous = windows().setParent(child, newParent == HWND_MESSAGE ? 0 : newParent);
    if (!previous) {
        platform::setLastError(platform::ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return *previous;
}

HWND GetParent(HWND handle)
{
    const auto window = aliveWindow(handle);
    return window ? window->parent : 0;
}

LRESULT DefWindowProcW(HWND handle, UINT message, WPARAM, LPARAM)
{
    if (message == WM_CLOSE)
        DestroyWindow(handle);
    return 0;
}

BOOL PostMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<MessageQueue> queue;
    if (handle == 0) {
        queue = MessageQueue::current();
    } else {
        const auto window = aliveWindow(handle);
        if (!window)
            return FALSE;
        queue = window->queue;
    }
    // A message posted with handle 0 belongs to no window: DispatchMessageW ignores it, so the
    // thread's loop must handle it itself.
    queue->post(MSG{handle, message, wParam, lParam, 0});
    return TRUE;
}

LRESULT SendMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto window = aliveWindow(handle);
    if (!window)
        return 0;
    if (window->owner != std::this_thread::get_id()) {
        platform::setLastError(platform::ERROR_WINDOW_OF_OTHER_THREAD);
        return 0;
    }
    return window->procedure(handle, message, wParam, lParam);
}

void PostQuitMessage(int exitCode)
{
    MessageQueue::current()->postQuit(exitCode);
}

BOOL GetMessageW(MSG *message, HWND handle, UINT first, UINT last)
{
    // -1 is not zero, so a loop has to test for a positive result or it would go on after a
    // failure.
    if (message == nullptr || (handle != 0 && !aliveWindow(handle)))
        return -1;
    *message = *MessageQueue::current()->take({handle, first, last}, true, true);
    return message->message == WM_QUIT ? 0 : 1;
}

BOOL PeekMessageW(MSG *message, HWND handle, UINT first, UINT last, UINT removeFlags)
{
    if (message == nullptr || (handle != 0 && !aliveWindow(handle)))
        return FALSE;
    // Unlike GetMessageW, the result does not single out WM_QUIT: whatever was taken gives TRUE,
    // and the caller has to look at the message.
    const auto taken = MessageQueue::current()->take({handle, first, last}, false, (removeFlags & PM_REMOVE) != 0);
    if (!taken)
        return FALSE;
    *message = *taken;
    return TRUE;
}

int zqnMessageQueueDescriptor(void)
{
    return MessageQueue::current()->descriptor();
}

BOOL TranslateMessage(const MSG *)
{
    return FALSE;
}

LRESULT DispatchMessageW(const MSG *message)
{
    if (message == nullptr || message->hwnd == 0)
        return 0;
    // A message can outlast its window, so a dead handle is an ordinary case here and sets no last
    // error.
    const auto window = windows().find(message->hwnd);
    if (!window)
        return 0;
    return window->procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

} // extern "C"
