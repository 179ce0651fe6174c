#include "qtgui/ratesamplewindow.h"

#include "platform/tickcount.h"

#include <QMutexLocker>

namespace {

constexpr std::uint32_t WindowMs = 1000;

} // namespace

RateSampleWindow::RateSampleWindow(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return static_cast<std::uint32_t>(GetTickCount()); }))
{}

// The window sums only while it is shown: the samples of a hidden one go as
// the later ones come, so that traffic never piles them up.
void RateSampleWindow::addSample(std::uint32_t value)
{
    QMutexLocker locker(&m_mutex);
    const std::uint32_t now = m_clock();
    dropOlderThanASecond(now);
    m_samples.push_back({value, now});
    m_sum += value;
}

std::uint32_t RateSampleWindow::sumOverLastSecond()
{
    QMutexLocker locker(&m_mutex);
    dropOlderThanASecond(m_clock());
    return m_sum;
}

// The age is an unsigned difference: a sample taken just before the tick count
// wraps is a second old a second later, not 49 days later.
void RateSampleWindow::dropOlderThanASecond(std::uint32_t now)
{
    while (!m_samples.empty() && static_cast<std::uint32_t>(now - m_samples.front().time) > WindowMs) {
        m_sum -= m_samples.front().value;
        m_samples.pop_front();
    }
}

std::uint32_t RateSampleWindow::count() const
{
    QMutexLocker locker(&m_mutex);
    return static_cast<std::uint32_t>(m_samples.size());
}
