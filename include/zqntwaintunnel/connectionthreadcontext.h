#pragma once

#include "platform/event.h"
#include "platform/thread.h"

#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace quillmere::common {

// Through this record one thread asks another to stop and learns when it has
// ended. Always held through SharedPtr by the thread and by whoever may stop it.
class ConnectionThreadContext
{
public:
    ConnectionThreadContext();
    // Joins the thread, unless the thread itself lets go of the last reference.
    ~ConnectionThreadContext();
    ConnectionThreadContext(const ConnectionThreadContext &) = delete;
    ConnectionThreadContext &operator=(const ConnectionThreadContext &) = delete;

    // Runs the procedure on the thread this context stands for. Threads that
    // someone may wait for are started this way. The procedure may own what the
    // thread works on (move-only); when no thread can be started, it is freed here.
    template <class Procedure>
    void startThread(Procedure procedure)
    {
        // Under the mutex, so that nobody finds the thread running but not yet joinable.
        QMutexLocker locker(&m_mutex);
        m_thread = std::make_unique<platform::Thread>([procedure = std::move(procedure)]() mutable {
            procedure();
            endOfThread();
        });
    }

    // Signals the stop event, unless the thread has already finished.
    void requestStop();
    // Waits for the finished event, then until the thread is gone. A thread that
    // is asked to stop ends its blocking calls at once, so this wait ends too.
    // Returns at once when no thread was ever started: nobody would finish it.
    void waitForEnd();
    // Makes setFinished signal `event` too: whoever keeps many contexts learns
    // that one of them has finished.
    void signalWhenFinished(platform::EventHandle event);
    // Sets the finished flag and signals the finished event, once.
    void setFinished();
    // Signals the finished event without setting the flag (the writer's way).
    void signalFinished();
    bool isFinished();

    const platform::EventHandle &stopEvent() const { return m_stopEvent; }
    const platform::EventHandle &finishedEvent() const { return m_finishedEvent; }

private:
    // What every thread does last, after its procedure and what it owned are gone.
    static void endOfThread();

    QMutex m_mutex;
    platform::EventHandle m_stopEvent;
    platform::EventHandle m_finishedEvent;
    platform::EventHandle m_finishedNotification;
    bool m_finished = false;
    std::unique_ptr<platform::Thread> m_thread;
};

} // namespace quillmere::common
