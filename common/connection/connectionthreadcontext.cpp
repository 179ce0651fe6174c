/*
 * Carries the stop request to a thread and the news of its end back to whoever waits. The mutex
 * guards the finished flag, the thread pointer and the notification event.
 */
#include "zqntwaintunnel/connectionthreadcontext.h"

#include "platform/wait.h"

#include <log4cplus/logger.h>

namespace quillmere::common {

// Manual reset keeps both events set, so a late or second waiter still sees them.
ConnectionThreadContext::ConnectionThreadContext()
    : m_stopEvent(platform::createEvent(platform::Event::Reset::Manual))
    , m_finishedEvent(platform::createEvent(platform::Event::Reset::Manual))
{}

ConnectionThreadContext::~ConnectionThreadContext() = default;

void ConnectionThreadContext::endOfThread()
{
    // log4cplus keeps per-thread data (the NDC among it) until told otherwise.
    log4cplus::threadCleanup();
}

void ConnectionThreadContext::requestStop()
{
    QMutexLocker locker(&m_mutex);
    if (!m_finished)
        m_stopEvent->set();
}

void ConnectionThreadContext::waitForEnd()
{
    platform::Thread *thread = nullptr;
    {
        // The lock covers only the pointer read: setFinished needs the same mutex, so waiting
        // under it would deadlock.
        QMutexLocker locker(&m_mutex);
        thread = m_thread.get();
    }
    if (!thread)
        return;
    platform::waitForAny({platform::Waitable::forEvent(*m_finishedEvent)}, platform::INFINITE);
    thread->join();
}

void ConnectionThreadContext::signalWhenFinished(platform::EventHandle event)
{
    QMutexLocker locker(&m_mutex);
    m_finishedNotification = std::move(event);
}

void ConnectionThreadContext::setFinished()
{
    QMutexLocker locker(&m_mutex);
    if (m_finished)
        return;
    // The flag is set before the notification, so a server woken by it finds isFinished true and
    // can drop this client.
    m_finished = true;
    m_finishedEvent->set();
    if (m_finishedNotification)
        m_finishedNotification->set();
}

void ConnectionThreadContext::signalFinished()
{
    QMutexLocker locker(&m_mutex);
    if (!m_finished)
        m_finishedEvent->set();
}

bool ConnectionThreadContext::isFinished()
{
    QMutexLocker locker(&m_mutex);
    return m_finished;
}

} // namespace quillmere::common
