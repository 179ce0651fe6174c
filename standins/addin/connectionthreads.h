#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// The threads that serve the connections of the workers' endpoint, one each.
// A thread that has ended is joined by the next one to end, or by the
// destructor: however many connections come and go, at most one ended thread
// keeps its stack.
class ConnectionThreads
{
public:
    ConnectionThreads() = default;
    // Waits for every thread: their owner makes them end first, by hanging up
    // their connections.
    ~ConnectionThreads();
    ConnectionThreads(const ConnectionThreads &) = delete;
    ConnectionThreads &operator=(const ConnectionThreads &) = delete;

    void start(std::function<void()> serve);

private:
    // The last step of thread `id`: it takes the place of the thread that
    // ended before it, and joins that one.
    void ended(std::uint64_t id);

    std::mutex m_mutex;
    std::condition_variable m_allEnded;
    std::map<std::uint64_t, std::thread> m_running;
    std::thread m_lastEnded;
    std::uint64_t m_lastId = 0;
};
