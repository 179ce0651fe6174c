/*
 * A mutex guards the map of running threads and the one slot for the last that ended, while every
 * join happens outside that mutex.
 */
#include "connectionthreads.h"

#include <utility>

ConnectionThreads::~ConnectionThreads()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_allEnded.wait(lock, [this] { return m_running.empty(); });
    // With the map empty, the last handle is parked here, though its thread may still be joining
    // the one before; this join waits out that chain.
    std::thread last = std::move(m_lastEnded);
    lock.unlock();
    if (last.joinable())
        last.join();
}

void ConnectionThreads::start(std::function<void()> serve)
{
    // Under the lock: the thread must find itself among the running when it ends.
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint64_t id = ++m_lastId;
    m_running.emplace(id, std::thread([this, id, serve = std::move(serve)] {
                          serve();
                          ended(id);
                      }));
}

void ConnectionThreads::ended(std::uint64_t id)
{
    std::thread before;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto self = m_running.find(id);
        before = std::exchange(m_lastEnded, std::move(self->second));
        m_running.erase(self);
        m_allEnded.notify_all();
    }
    // Joined without the lock, since the earlier thread may itself still be joining and `start`
    // must not wait for that.
    if (before.joinable())
        before.join();
}
