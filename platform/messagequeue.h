#pragma once

#include "platform/event.h"
#include "platform/windowmessages.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

// The posted messages of one thread, and its pending quit request. Any thread
// posts; only the owning thread takes.
class MessageQueue
{
public:
    // Which messages a take accepts: a window (0 for all) and a range (0, 0 for all).
    struct Filter
    {
        HWND window = 0;
        UINT first = 0;
        UINT last = 0;
    };

    void post(const MSG &message);
    void postQuit(int exitCode);
    // The first message the filter accepts, else WM_QUIT when a quit is pending;
    // waits for one when `wait` is set, and leaves it queued unless `remove`.
    std::optional<MSG> take(const Filter &filter, bool wait, bool remove);
    // Drops the messages posted to a window that is gone.
    void discardFor(HWND window);
    // Readable while a message or a quit request waits, so that an event loop
    // of another kind can watch the queue.
    int descriptor() const { return m_waiting.descriptor(); }

    // The calling thread's queue, made on first use.
    static std::shared_ptr<MessageQueue> current();

private:
    std::optional<MSG> findLocked(const Filter &filter, bool remove);
    void signalLocked();

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<MSG> m_messages;
    std::optional<int> m_quitCode;
    Event m_waiting{Event::Reset::Manual};
};

} // namespace platform
