/*
 * Joins a std::thread under a mutex, so that of several callers only the first still finds it
 * joinable and the others return.
 */
#include "platform/thread.h"

namespace platform {

Thread::~Thread()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void Thread::join()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

} // namespace platform
