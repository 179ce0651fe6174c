/*
 * Opens kernel tracepoint counters for the threads a process has at construction: one set for all
 * system calls, then one set for each named call. The descriptors stay open until destruction, and
 * each query reads them and adds up their values. The total set decides whether counting works at
 * all; when it is empty, the named sets are not tried.
 */
#include "support/systemcallcounter.h"

#include <filesystem>
#include <fstream>

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support {

namespace {

const char TracingEvents[] = "/sys/kernel/tracing/events/";

// The tracepoint's number, or -1 when the kernel does not show it.
long long tracepointId(const std::string &event)
{
    std::ifstream file(TracingEvents + event + "/id");
    long long id = -1;
    file >> id;
    // A failed extraction can leave 0 in the variable, so the stream's state decides, not the
    // number.
    return file ? id : -1;
}

int openCounter(long long tracepoint, pid_t thread)
{
    perf_event_attr attributes{};
    attributes.type = PERF_TYPE_TRACEPOINT;
    attributes.size = sizeof attributes;
    attributes.config = static_cast<std::uint64_t>(tracepoint);
    // Threads started later count into the counter of the thread that started them, so they need
    // no descriptor of their own.
    attributes.inherit = 1;
    attributes.exclude_hv = 1;
    // Called through syscall because glibc has no wrapper. The first -1 follows the thread on
    // whatever CPU it runs, the second puts the counter in no group.
    return static_cast<int>(syscall(SYS_perf_event_open, &attributes, thread, -1, -1, 0));
}

std::vector<pid_t> threadsOf(pid_t processId)
{
    std::vector<pid_t> threads;
    std::error_code error;
    // With the error code, a process that has already gone gives an empty list instead of an
    // exception.
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(processId) + "/task", error);
         it != std::filesystem::directory_iterator(); it.increment(error))
        threads.push_back(static_cast<pid_t>(std::stoi(it->path().filename().string())));
    return threads;
}

// One counter per thread; empty when any of them cannot be opened, so that a
// count is never a partial one.
std::vector<int> openForThreads(long long tracepoint, const std::vector<pid_t> &threads)
{
    std::vector<int> counters;
    for (const pid_t thread : threads) {
        const int counter = tracepoint < 0 ? -1 : openCounter(tracepoint, thread);
        if (counter < 0) {
            // The counters opened so far are closed here, since the caller gets no list to close
            // them from.
            for (const int open : counters)
                close(open);
            return {};
        }
        counters.push_back(counter);
    }
    return counters;
}

std::uint64_t sum(const std::vector<int> &counters)
{
    std::uint64_t total = 0;
    for (const int counter : counters) {
        std::uint64_t value = 0;
        // A counter that cannot be read in full adds nothing to the sum.
        if (read(counter, &value, sizeof value) == sizeof value)
            total += value;
    }
    return total;
}

void closeAll(const std::vector<int> &counters)
{
    for (const int counter : counters)
        close(counter);
}

} // namespace

const std::vector<std::string> &SystemCallCounter::namedCalls()
{
    static const std::vector<std::string> names{"sendto",  "recvfrom", "sendmsg", "recvmsg", "sendmmsg",
                                                "recvmmsg", "writev",   "write",   "read",    "poll"};
    return names;
}

SystemCallCounter::SystemCallCounter(pid_t processId)
{
    const std::vector<pid_t> threads = threadsOf(processId);
    m_total = openForThreads(tracepointId("raw_syscalls/sys_enter"), threads);
    if (m_total.empty())
        return;
    // A name whose tracepoint is unavailable still gets an entry, an empty one that sums to 0, so
    // that positions keep matching the names.
    for (const std::string &name : namedCalls())
        m_named.push_back(openForThreads(tracepointId("syscalls/sys_enter_" + name), threads));
}

SystemCallCounter::~SystemCallCounter()
{
    closeAll(m_total);
    for (const auto &counters : m_named)
        closeAll(counters);
}

std::uint64_t SystemCallCounter::total() const
{
    return sum(m_total);
}

std::vector<std::uint64_t> SystemCallCounter::named() const
{
    std::vector<std::uint64_t> counts;
    for (const auto &counters : m_named)
        counts.push_back(sum(counters));
    // When the constructor stopped early there are no named sets; this fills the result with
    // zeros, one for each name.
    counts.resize(namedCalls().size());
    return counts;
}

} // namespace testing_support
