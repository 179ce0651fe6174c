/*
 * Keeps one sum of reserved bytes and one queue of holds behind a single mutex. A request either
 * reserves at once or queues the hold; cancel gives back what the hold has and then lets
 * admitQueued move holds from the front of the queue into the sum and set their events. The queue
 * stores plain pointers, so a hold must be cancelled before it is destroyed.
 */
#include "connection/partialpacketbudget.h"

#include "connection/partialpackethold.h"

#include <algorithm>

namespace quillmere::connection {

namespace {
// A reader that holds room looks whether it is overdue once a stall period: at
// least this rarely.
constexpr std::chrono::milliseconds MinimumStallPeriod{1};
} // namespace

PartialPacketBudget::PartialPacketBudget(std::size_t bound, std::size_t smallPacketLength,
                                         std::chrono::milliseconds stallPeriod)
    : m_bound(bound)
    , m_smallPacketLength(smallPacketLength)
    , m_stallPeriod(std::max(stallPeriod, MinimumStallPeriod))
{}

PartialPacketBudget &PartialPacketBudget::process()
{
    static PartialPacketBudget budget(DefaultBound, DefaultSmallPacketLength);
    return budget;
}

std::size_t PartialPacketBudget::reserved() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_reserved;
}

std::size_t PartialPacketBudget::waiting() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

std::chrono::milliseconds PartialPacketBudget::stallPeriod() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_stallPeriod;
}

void PartialPacketBudget::setStallPeriod(std::chrono::milliseconds stallPeriod)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stallPeriod = std::max(stallPeriod, MinimumStallPeriod);
}

bool PartialPacketBudget::fits(std::size_t length) const
{
    // With nothing reserved, even a length above the bound fits. The sum can then exceed the
    // bound, and the min keeps the unsigned subtraction from wrapping: with a bound of 100 and 150
    // reserved, the room is 0; with 60 reserved, 40 fits and 41 does not.
    return m_reserved == 0 || length <= m_bound - std::min(m_reserved, m_bound);
}

bool PartialPacketBudget::request(PartialPacketHold &hold, std::size_t length)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (hold.m_state == PartialPacketHold::State::Idle) {
        if (m_queue.empty() && fits(length)) {
            m_reserved += length;
            hold.m_length = length;
            hold.m_state = PartialPacketHold::State::Admitted;
            hold.m_admittedAt = Clock::now();
            return true;
        }
        // The event must exist before the hold is queued, because admitQueued sets it without
        // looking for null.
        if (!hold.m_admitted)
            hold.m_admitted = std::make_unique<platform::Event>(platform::Event::Reset::Auto);
        hold.m_length = length;
        hold.m_state = PartialPacketHold::State::Waiting;
        if (m_queue.empty())
            m_waitingSince = Clock::now();
        m_queue.push_back(&hold);
        return false;
    }
    // Asking again neither reserves nor queues twice; it tells whether admitQueued has admitted
    // the hold meanwhile.
    return hold.m_state == PartialPacketHold::State::Admitted;
}

void PartialPacketBudget::cancel(PartialPacketHold &hold)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (hold.m_state == PartialPacketHold::State::Admitted)
        m_reserved -= hold.m_length;
    else if (hold.m_state == PartialPacketHold::State::Waiting)
        m_queue.erase(std::find(m_queue.begin(), m_queue.end(), &hold));
    else
        return;
    hold.m_state = PartialPacketHold::State::Idle;
    hold.m_length = 0;
    // A signal that no wait has consumed must not admit the hold's next packet.
    if (hold.m_admitted)
        hold.m_admitted->reset();
    // Either case can let others in: a returned reservation frees bytes, and a large packet that
    // leaves the front uncovers a smaller one behind it.
    admitQueued();
}

void PartialPacketBudget::admitQueued()
{
    // Stops at the first packet that does not fit, even if a later one would.
    while (!m_queue.empty() && fits(m_queue.front()->m_length)) {
        PartialPacketHold &next = *m_queue.front();
        m_queue.pop_front();
        m_reserved += next.m_length;
        next.m_state = PartialPacketHold::State::Admitted;
        next.m_admittedAt = Clock::now();
        next.m_admitted->set();
    }
}

std::optional<PartialPacketBudget::Clock::time_point> PartialPacketBudget::dueTime(const PartialPacketHold &hold) const
{
    if (hold.m_state != PartialPacketHold::State::Admitted || m_queue.empty())
        return std::nullopt;
    // Admitted at 10 s with others waiting since 12 s and a period of 5 s, the packet is due at 17
    // s; admitted at 14 s, at 19 s.
    return std::max(hold.m_admittedAt, m_waitingSince) + m_stallPeriod;
}

} // namespace quillmere::connection
