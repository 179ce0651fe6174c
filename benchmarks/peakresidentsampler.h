#pragma once

#include "platform/thread.h"

#include <sys/types.h>

#include <atomic>
#include <functional>

// The peak resident size (VmHWM) of a program that is started and ends while
// it is watched, read from /proc by a thread of the watcher, so that the
// program itself does nothing for it. The mark only grows, and the page's
// peak lies well before the program's end, so the last reading before it is
// gone holds the program's peak.
class PeakResidentSampler
{
public:
    // `findProcess` names the program once it runs (0 before); it is asked
    // again at every reading until it does.
    explicit PeakResidentSampler(std::function<pid_t()> findProcess);
    // Stops the readings: call it once the program has ended.
    ~PeakResidentSampler();
    PeakResidentSampler(const PeakResidentSampler &) = delete;
    PeakResidentSampler &operator=(const PeakResidentSampler &) = delete;

    // The highest mark read so far, in KiB; 0 before the first reading.
    long long peakKiB() const { return m_peakKiB; }

private:
    void sample();

    std::function<pid_t()> m_findProcess;
    std::atomic<bool> m_stopping{false};
    std::atomic<long long> m_peakKiB{0};
    platform::Thread m_thread;
};
