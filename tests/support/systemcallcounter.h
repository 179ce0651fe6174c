#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Counts the system calls that a process enters, as the kernel sees them: one
// tracepoint counter per thread that runs when counting starts, inherited by
// every thread those threads start later. Reading never stops the counting.
// Counting needs the right to trace (root, or a low perf_event_paranoid);
// without it `isCounting` is false and every count reads 0.
class SystemCallCounter
{
public:
    // The calls that a measurement names apart from the total.
    static const std::vector<std::string> &namedCalls();

    explicit SystemCallCounter(pid_t processId);
    ~SystemCallCounter();
    SystemCallCounter(const SystemCallCounter &) = delete;
    SystemCallCounter &operator=(const SystemCallCounter &) = delete;

    bool isCounting() const { return !m_total.empty(); }
    std::uint64_t total() const;
    // One entry per name of `namedCalls`, in that order.
    std::vector<std::uint64_t> named() const;

private:
    std::vector<int> m_total;
    std::vector<std::vector<int>> m_named;
};

} // namespace testing_support
