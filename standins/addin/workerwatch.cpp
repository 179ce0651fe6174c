/*
 * Runs one thread that sleeps on the ended descriptors of all watched processes plus a change
 * event, and reaps whichever process wakes it. The map of watched processes, the running call's
 * ticket and the stop flag are shared under one mutex. Neither the sleep nor an owner's callback
 * holds that mutex, so adding or forgetting a worker is not held up by the sleep.
 */
#include "workerwatch.h"

#include "platform/wait.h"

#include <vector>

WorkerWatch::WorkerWatch(Report report)
    : m_report(std::move(report))
    , m_thread([this] { run(); })
{}

WorkerWatch::~WorkerWatch()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    // Wakes the thread out of its sleep, where it would not see the flag; once it is joined, the
    // map needs no lock.
    m_changed.set();
    m_thread.join();
    for (auto &[ticket, watched] : m_watched)
        watched.process.terminate();
}

std::uint64_t WorkerWatch::watch(platform::Process process, const std::string &name, Ended ended)
{
    std::uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Incremented first, so tickets start at 1 and 0 stays free to mean none.
        ticket = ++m_lastTicket;
        m_watched.emplace(ticket, Watched{std::move(process), name, std::move(ended)});
    }
    m_changed.set();
    return ticket;
}

void WorkerWatch::forget(std::uint64_t ticket)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto found = m_watched.find(ticket);
    if (found != m_watched.end())
        found->second.ended = nullptr;
    // A call under way has already moved its `ended` out of the map, so clearing the entry cannot
    // stop it. A callback must not forget its own ticket: it would wait here for itself.
    m_callReturned.wait(lock, [&] { return m_calling != ticket; });
}

bool WorkerWatch::watches(std::uint64_t ticket)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calling == ticket || m_watched.count(ticket) != 0;
}

void WorkerWatch::run()
{
    for (std::uint64_t ended = waitForAnEnd(); ended != 0; ended = waitForAnEnd())
        reap(ended);
}

std::uint64_t WorkerWatch::waitForAnEnd()
{
    for (;;) {
        std::vector<platform::Waitable> waitables{platform::Waitable::forEvent(m_changed)};
        std::vector<std::uint64_t> tickets;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return 0;
            for (const auto &[ticket, watched] : m_watched) {
                waitables.push_back(platform::Waitable::readable(watched.process.endedDescriptor()));
                tickets.push_back(ticket);
            }
        }
        // The descriptors stay valid without the mutex, as entries are erased only by `reap`, on
        // this same thread. Index 0 is the change event, which just rebuilds the list; index 2 is
        // `tickets[1]`.
        const std::uint32_t woken = platform::waitForAny(waitables, platform::INFINITE);
        if (woken > platform::WAIT_OBJECT_0 && woken < platform::WAIT_OBJECT_0 + waitables.size())
            return tickets[woken - platform::WAIT_OBJECT_0 - 1];
    }
}

void WorkerWatch::reap(std::uint64_t ticket)
{
    Watched watched;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_watched.find(ticket);
        watched = std::move(found->second);
        m_watched.erase(found);
        // Set under the same lock as the erase, so `forget` and `watches` find the ticket either
        // in the map or here, with no gap between.
        m_calling = ticket;
    }
    const int exitCode = watched.process.wait();
    m_report("worker ended " + watched.name + " code=" + std::to_string(exitCode));
    if (watched.ended)
        watched.ended(exitCode);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calling = 0;
    }
    m_callReturned.notify_all();
}
