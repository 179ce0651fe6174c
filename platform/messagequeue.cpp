/*
 * Keeps one thread's posted messages in order, with a quit request held apart from them as a
 * single optional code. Posting updates the descriptor under the mutex and then wakes waiters;
 * taking searches by filter and updates the descriptor again. Thus a waiter on the condition
 * variable and an event loop on the descriptor follow the same state.
 */
#include "platform/messagequeue.h"

#include "platform/tickcount.h"

#include <algorithm>

namespace platform {

namespace {

bool accepts(const MessageQueue::Filter &filter, const MSG &message)
{
    if (filter.window != 0 && message.hwnd != filter.window)
        return false;
    // Without this case the range 0 to 0 would accept only message number 0.
    if (filter.first == 0 && filter.last == 0)
        return true;
    return message.message >= filter.first && message.message <= filter.last;
}

} // namespace

void MessageQueue::post(const MSG &message)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(message);
        m_messages.back().time = GetTickCount();
        signalLocked();
    }
    m_posted.notify_all();
}

void MessageQueue::postQuit(int exitCode)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A second request before the first is taken replaces its exit code.
        m_quitCode = exitCode;
        signalLocked();
    }
    m_posted.notify_all();
}

std::optional<MSG> MessageQueue::take(const Filter &filter, bool wait, bool remove)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    std::optional<MSG> message = findLocked(filter, remove);
    // A wake-up may be spurious or bring a message the filter rejects, so each one searches again.
    while (wait && !message) {
        m_posted.wait(lock);
        message = findLocked(filter, remove);
    }
    signalLocked();
    return message;
}

std::optional<MSG> MessageQueue::findLocked(const Filter &filter, bool remove)
{
    const auto found = std::find_if(m_messages.begin(), m_messages.end(),
                                    [&](const MSG &message) { return accepts(filter, message); });
    if (found != m_messages.end()) {
        // Copied first, because erasing invalidates the iterator.
        const MSG message = *found;
        if (remove)
            m_messages.erase(found);
        return message;
    }
    // A quit request comes after every message the caller is waiting for.
    if (!m_quitCode)
        return std::nullopt;
    // The filter does not apply to the quit request: messages it rejects stay queued and do not
    // hold WM_QUIT back.
    MSG quit{};
    quit.message = WM_QUIT;
    quit.wParam = static_cast<WPARAM>(*m_quitCode);
    quit.time = GetTickCount();
    if (remove)
        m_quitCode.reset();
    return quit;
}

void MessageQueue::discardFor(HWND window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.erase(std::remove_if(m_messages.begin(), m_messages.end(),
                                    [window](const MSG &message) { return message.hwnd == window; }),
                     m_messages.end());
    signalLocked();
}

// Set and reset under the queue's mutex, so that the descriptor never stays
// readable over an empty queue, nor quiet over a full one.
void MessageQueue::signalLocked()
{
    if (m_messages.empty() && !m_quitCode)
        m_waiting.reset();
    else
        m_waiting.set();
}

std::shared_ptr<MessageQueue> MessageQueue::current()
{
    // Ownership is shared, so a queue that another thread still holds outlives its own thread.
    thread_local const auto queue = std::make_shared<MessageQueue>();
    return queue;
}

} // namespace platform
