#pragma once

#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// A thread that its owner can join from any thread, any number of times. The
// Windows programs close a thread's handle at once and learn of its end through
// events; joining in addition makes "stopped" mean the thread is gone, so that
// nothing it uses is freed under it and no thread outlives its owner.
class Thread
{
public:
    explicit Thread(std::function<void()> procedure);
    // Joins; a thread that drops its own last reference detaches itself instead.
    ~Thread();
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    // Waits until the thread has ended; from the thread itself, returns at once.
    void join();

private:
    std::mutex m_mutex;
    std::thread m_thread;
};

} // namespace platform
