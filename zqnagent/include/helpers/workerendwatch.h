#pragma once

#include "platform/event.h"
#include "platform/windowmessages.h"

#include <chrono>
#include <thread>

class DsmWrapper;

// Sees the worker to its end once it has been told to end, whatever its data
// source does. A termination request (SIGTERM: the session or the add-in ends
// the worker) asks the message loop to leave, so that the worker ends as after
// a destroy: its transfers ended, the source disabled and closed, the DSM
// closed. Once termination was requested or the connection has ended, a main
// thread that stays inside one call of the DSM and its source for longer than
// the grace period cannot be waited for: the process ends, with a log line.
class WorkerEndWatch
{
public:
    // `connectionEnded` is set once the reader has ended.
    WorkerEndWatch(HWND window, platform::EventHandle connectionEnded, const DsmWrapper &dsm,
                   std::chrono::seconds gracePeriod);
    // The worker has ended by itself: nothing is watched any more.
    ~WorkerEndWatch();
    WorkerEndWatch(const WorkerEndWatch &) = delete;
    WorkerEndWatch &operator=(const WorkerEndWatch &) = delete;

private:
    void watch();
    // False when the worker ended by itself first.
    bool waitUntilToldToEnd();
    // Returns when the worker has ended by itself; ends the process when a
    // call outlasts the grace period.
    void watchTheCalls();
    [[noreturn]] void endProcess(std::chrono::steady_clock::duration inCall);

    HWND m_window;
    platform::EventHandle m_connectionEnded;
    const DsmWrapper &m_dsm;
    std::chrono::seconds m_gracePeriod;
    platform::Event m_workerEnded{platform::Event::Reset::Manual};
    std::thread m_thread;
};
