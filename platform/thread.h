#pragma once

#include <mutex>
#include <thread>
#include <utility>

namespace platform {

// A thread that its owner can join from any thread, any number of times. The
// Windows programs close a thread's handle at once and learn of its end through
// events; joining in addition makes "stopped" mean the thread is gone, so that
// nothing it uses is freed under it and no thread outlives its owner.
class Thread
{
public:
    // The procedure may be move-only: what it owns goes with it to the thread,
    // and is freed with it when the thread cannot be started.
    template <class Procedure>
    explicit Thread(Procedure procedure)
        : m_thread(std::move(procedure))
    {}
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
