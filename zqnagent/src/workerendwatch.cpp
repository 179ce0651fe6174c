/*
 * Runs a thread beside the main one that makes sure a worker told to end really ends, even when
 * the main thread is stuck in a data source call. It first sleeps until the worker has ended,
 * termination is requested or the connection is over. In the last two cases it then times the DSM
 * calls and ends the process once one has lasted for the grace period.
 */
#include "helpers/workerendwatch.h"

#include "appcontext/appcontextdatasourceworker.h"
#include "helpers/arguments.h"
#include "helpers/dsmwrapper.h"
#include "platform/terminationrequest.h"
#include "platform/wait.h"
#include "threads/workermessages.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <cstdlib>

using std::chrono::steady_clock;

namespace {

ZQN_COMPONENT_LOGGER("initialization")

std::uint32_t milliseconds(steady_clock::duration duration)
{
    // A negative duration must become 0 before the cast, or it would wrap round to a huge wait.
    return static_cast<std::uint32_t>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
}

} // namespace

// The thread starts inside the constructor, so the members that watch() reads must be declared
// before m_thread.
WorkerEndWatch::WorkerEndWatch(HWND window, platform::EventHandle connectionEnded, const DsmWrapper &dsm,
                               std::chrono::seconds gracePeriod)
    : m_window(window)
    , m_connectionEnded(std::move(connectionEnded))
    , m_dsm(dsm)
    , m_gracePeriod(gracePeriod)
    , m_thread([this] { watch(); })
{}

WorkerEndWatch::~WorkerEndWatch()
{
    // Set before the join: both waits of the thread listen for this event, and without it the join
    // could block for good.
    m_workerEnded.set();
    m_thread.join();
}

void WorkerEndWatch::watch()
{
    if (waitUntilToldToEnd())
        watchTheCalls();
}

bool WorkerEndWatch::waitUntilToldToEnd()
{
    const std::uint32_t woken =
        platform::waitForAny({platform::Waitable::forEvent(m_workerEnded),
                              platform::Waitable::forEvent(*platform::terminationRequestEvent()),
                              platform::Waitable::forEvent(*m_connectionEnded)},
                             platform::INFINITE);
    if (woken == platform::WAIT_OBJECT_0)
        return false;
    if (woken == platform::WAIT_OBJECT_0 + 1) {
        LOG4CPLUS_INFO(logger(), "Termination requested: ending the worker");
        // Posted, not sent: a send would block this thread for as long as the main thread is stuck
        // in a call.
        PostMessageW(m_window, WM_EXIT_WORKER, 0, 0);
    }
    return true;
}

void WorkerEndWatch::watchTheCalls()
{
    const steady_clock::time_point toldToEnd = steady_clock::now();
    for (;;) {
        // A call counts from when the worker was told to end: a source's dialog
        // may rightly have been open for long before.
        const std::optional<steady_clock::duration> inCall = m_dsm.timeInCall();
        // With a grace period of 30 s, a call open for 600 s when the worker was told to end 5 s
        // ago counts as 5 s, and the next look follows in 25 s. Outside a call the count is zero.
        const steady_clock::duration stuck =
            inCall ? std::min(*inCall, steady_clock::now() - toldToEnd) : steady_clock::duration::zero();
        if (stuck >= m_gracePeriod)
            endProcess(stuck);
        if (platform::waitForAny({platform::Waitable::forEvent(m_workerEnded)}, milliseconds(m_gracePeriod - stuck))
            == platform::WAIT_OBJECT_0)
            return;
    }
}

// The main thread is inside the data source, holding whatever the source and
// the DSM hold: nothing can be closed in order, nor waited for.
void WorkerEndWatch::endProcess(steady_clock::duration inCall)
{
    LOG4CPLUS_FATAL(logger(), "The data source has not returned from its call for "
                                  << std::chrono::duration_cast<std::chrono::seconds>(inCall).count()
                                  << " s since the worker was told to end: ending the worker");
    // _Exit runs no destructors, so the transfer file has to be removed by hand first.
    quillmere::zqnscan::AppContextDataSourceWorker::instance().removeTemporaryTransferFile();
    std::_Exit(ExitStartupFailed);
}
