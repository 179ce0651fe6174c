/*
 * Takes one reader through the reservation of a packet: admit asks the budget and, if the packet
 * was queued, waits on the hold's own event; release hands everything back. The state that the
 * budget changes is read under the budget's mutex, while three flags of the reader's own let most
 * calls skip it. Each packet that went through admit needs a release before the next one.
 */
#include "connection/partialpackethold.h"

#include "connection/partialpacketbudget.h"
#include "platform/wait.h"
#include "platform/windowserror.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace quillmere::connection {

namespace {
ZQN_COMPONENT_LOGGER("PacketBudget")
}

PartialPacketHold::PartialPacketHold(PartialPacketBudget &budget)
    : m_budget(&budget)
{}

PartialPacketHold::~PartialPacketHold()
{
    release();
}

std::size_t PartialPacketHold::smallPacketLength() const
{
    return m_budget ? m_budget->smallPacketLength() : PartialPacketBudget::DefaultSmallPacketLength;
}

void PartialPacketHold::moveTo(PartialPacketBudget *budget)
{
    // Comes before the change of budget, because the reservation or queue place must go back to
    // the budget that gave it.
    release();
    m_budget = budget;
}

PartialPacketHold::Admission PartialPacketHold::admit(std::size_t length, const platform::Event *stopEvent,
                                                      std::uint32_t timeoutMs)
{
    // Once m_holding is set the length is not compared again, so without a release in between, a
    // second packet would pass on the reservation of the first.
    if (!m_budget || length <= m_budget->smallPacketLength() || m_holding)
        return Admission::Admitted;
    const bool waitedBefore = m_timedOut;
    m_timedOut = false;
    // Set before the request, so that release also cancels after a wait that was stopped or threw.
    m_asked = true;
    Admission admission = Admission::Admitted;
    if (m_budget->request(*this, length)) {
        // Admitted while nobody waited for it: the signal meant for the wait
        // that timed out must not end a later one.
        if (waitedBefore)
            m_admitted->reset();
    } else {
        if (!waitedBefore)
            LOG4CPLUS_DEBUG(logger(), "A packet of " << length << " bytes waits for room: " << m_budget->reserved()
                                                     << " of " << m_budget->bound()
                                                     << " bytes are held for packets in progress");
        admission = waitForAdmission(stopEvent, timeoutMs);
    }
    // After a time-out or a stop the packet is still queued; release is what takes it out.
    m_holding = admission == Admission::Admitted;
    m_timedOut = admission == Admission::TimedOut;
    return admission;
}

PartialPacketHold::Admission PartialPacketHold::waitForAdmission(const platform::Event *stopEvent,
                                                                 std::uint32_t timeoutMs)
{
    // The order fixes the results below: index 0 is the admission, index 1 the stop event, which
    // is there only if the caller gave one.
    std::vector<platform::Waitable> objects{platform::Waitable::forEvent(*m_admitted)};
    if (stopEvent)
        objects.push_back(platform::Waitable::forEvent(*stopEvent));
    switch (platform::waitForAny(objects, timeoutMs)) {
    case platform::WAIT_OBJECT_0:
        return Admission::Admitted;
    case platform::WAIT_OBJECT_0 + 1:
        return Admission::Stopped;
    case platform::WAIT_TIMEOUT:
        if (isQueued())
            return Admission::TimedOut;
        // Admitted just as the time ran out: the reservation is there to use,
        // and its signal must not end a later wait.
        m_admitted->reset();
        return Admission::Admitted;
    default:
        throw std::runtime_error("Waiting for room for a packet failed");
    }
}

void PartialPacketHold::release()
{
    // m_asked also guards the pointer: admit sets it only with a budget present, and moveTo
    // releases before it changes the budget.
    if (!m_asked)
        return;
    m_budget->cancel(*this);
    m_asked = false;
    m_holding = false;
    m_timedOut = false;
}

bool PartialPacketHold::isQueued() const
{
    const std::lock_guard<std::mutex> lock(m_budget->m_mutex);
    return m_state == State::Waiting;
}

bool PartialPacketHold::isOverdue() const
{
    // A packet without room gets INFINITE, and one that nobody waits for gets the stall period,
    // which is at least 1 ms, so neither counts as overdue.
    return msUntilDue() == 0;
}

std::uint32_t PartialPacketHold::msUntilDue() const
{
    if (!m_holding)
        return platform::INFINITE;
    const std::lock_guard<std::mutex> lock(m_budget->m_mutex);
    const auto due = m_budget->dueTime(*this);
    // Rounded up, so that 0 appears only once the due time has come: 0.3 ms left gives 1.
    const auto left = due ? std::chrono::ceil<std::chrono::milliseconds>(*due - PartialPacketBudget::Clock::now())
                          : m_budget->m_stallPeriod;
    // A due time in the past gives 0. The upper limit stays one below INFINITE, which would mean a
    // wait without end.
    return static_cast<std::uint32_t>(
        std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, platform::INFINITE - 1));
}

std::size_t PartialPacketHold::length() const
{
    if (!m_budget)
        return 0;
    const std::lock_guard<std::mutex> lock(m_budget->m_mutex);
    return m_length;
}

std::chrono::milliseconds PartialPacketHold::stallPeriod() const
{
    return m_budget ? m_budget->stallPeriod() : std::chrono::milliseconds::zero();
}

} // namespace quillmere::connection
