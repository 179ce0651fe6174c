#pragma once

#include "platform/event.h"
#include "platform/process.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// The workers that the add-in started, each watched until it ends by one
// thread that waits for them all: a worker that ends, however and whenever,
// is reaped at once, reported ("worker ended <name> code=<exit code>", -1 for
// one ended by a signal) and its owner told. Waiting for one worker keeps the
// add-in from nothing else.
class WorkerWatch
{
public:
    using Ended = std::function<void(int exitCode)>;
    using Report = std::function<void(const std::string &)>;

    explicit WorkerWatch(Report report);
    // Ends the workers still running, which end in order, and reaps them,
    // without reporting: nobody is left to tell.
    ~WorkerWatch();
    WorkerWatch(const WorkerWatch &) = delete;
    WorkerWatch &operator=(const WorkerWatch &) = delete;

    // Watches `process`; `ended` is called on the watch's thread once the
    // worker has been reaped. The ticket is for `forget`.
    std::uint64_t watch(platform::Process process, const std::string &name, Ended ended);
    // The owner goes: its `ended` is not called any more, and a call under way
    // has returned when this returns. The worker is still reaped and reported.
    void forget(std::uint64_t ticket);
    // Whether `ended` of the ticket may still be called: its worker runs, or
    // the call is under way. The owner need not forget a ticket that is done.
    bool watches(std::uint64_t ticket);

private:
    struct Watched
    {
        platform::Process process;
        std::string name;
        Ended ended;
    };

    void run();
    // The ticket of the next worker that ends; 0 when the watch is to stop.
    std::uint64_t waitForAnEnd();
    void reap(std::uint64_t ticket);

    Report m_report;
    std::mutex m_mutex;
    std::condition_variable m_callReturned;
    std::map<std::uint64_t, Watched> m_watched;
    std::uint64_t m_lastTicket = 0;
    // Whose `ended` runs now; 0 for nobody's.
    std::uint64_t m_calling = 0;
    bool m_stopping = false;
    // Set when a worker is added or the watch stops.
    platform::Event m_changed{platform::Event::Reset::Auto};
    std::thread m_thread;
};
