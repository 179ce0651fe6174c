#pragma once

#include "qtgui/ratesample.h"

#include <QMutex>
#include <cstdint>
#include <deque>
#include <functional>

// The traffic samples of one direction over the last second, from which the
// window shows a transfer rate.
class RateSampleWindow
{
public:
    using Clock = std::function<std::uint32_t()>;

    // `clock` gives GetTickCount's milliseconds; tests give their own.
    explicit RateSampleWindow(Clock clock = {});

    void addSample(std::uint32_t value);
    // Drops the samples older than a second and sums the others.
    std::uint32_t sumOverLastSecond();
    // The samples of the last second as of the last sum or sample.
    std::uint32_t count() const;

private:
    // Under the mutex.
    void dropOlderThanASecond(std::uint32_t now);

    Clock m_clock;
    mutable QMutex m_mutex;
    std::uint32_t m_sum = 0;
    std::deque<RateSample> m_samples;
};
