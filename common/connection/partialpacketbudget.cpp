#include "connection/partialpacketbudget.h"

#include "connection/partialpackethold.h"

#include <algorithm>

namespace quillmere::connection {

PartialPacketBudget::PartialPacketBudget(std::size_t bound, std::size_t smallPacketLength)
    : m_bound(bound)
    , m_smallPacketLength(smallPacketLength)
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

bool PartialPacketBudget::fits(std::size_t length) const
{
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
            return true;
        }
        if (!hold.m_admitted)
            hold.m_admitted = std::make_unique<platform::Event>(platform::Event::Reset::Auto);
        hold.m_length = length;
        hold.m_state = PartialPacketHold::State::Waiting;
        m_queue.push_back(&hold);
        return false;
    }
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
    if (hold.m_admitted)
        hold.m_admitted->reset();
    admitQueued();
}

void PartialPacketBudget::admitQueued()
{
    while (!m_queue.empty() && fits(m_queue.front()->m_length)) {
        PartialPacketHold &next = *m_queue.front();
        m_queue.pop_front();
        m_reserved += next.m_length;
        next.m_state = PartialPacketHold::State::Admitted;
        next.m_admitted->set();
    }
}

} // namespace quillmere::connection
