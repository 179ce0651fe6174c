#include "peakresidentsampler.h"

#include "support/processprobe.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Often enough that the program cannot reach its peak and end between two
// readings unseen; a reading costs the watcher some microseconds.
constexpr std::chrono::milliseconds ReadingInterval{2};

} // namespace

PeakResidentSampler::PeakResidentSampler(std::function<pid_t()> findProcess)
    : m_findProcess(std::move(findProcess))
    , m_thread([this] { sample(); })
{}

PeakResidentSampler::~PeakResidentSampler()
{
    m_stopping = true;
    m_thread.join();
}

void PeakResidentSampler::sample()
{
    pid_t processId = 0;
    while (!m_stopping) {
        if (processId == 0)
            processId = m_findProcess();
        if (processId != 0)
            m_peakKiB = std::max(m_peakKiB.load(), testing_support::ProcessProbe(processId).peakResidentKiB());
        std::this_thread::sleep_for(ReadingInterval);
    }
}
