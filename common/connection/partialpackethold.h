#pragma once

#include "platform/event.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quillmere::connection {

class PartialPacketBudget;

// One reader's part of a PartialPacketBudget: the reservation of the packet it
// is reading, or its place in the queue for one. What it holds goes with it.
// A hold without a budget reads on its own bound: one packet at a time, of at
// most the largest length there may be, and it never waits.
class PartialPacketHold
{
public:
    enum class Admission { Admitted, TimedOut, Stopped };

    explicit PartialPacketHold(PartialPacketBudget &budget);
    ~PartialPacketHold();
    PartialPacketHold(const PartialPacketHold &) = delete;
    PartialPacketHold &operator=(const PartialPacketHold &) = delete;

    // Before more than the small length of a packet of `length` bytes is read:
    // waits until the packet has its reservation (at once for a small packet,
    // and for the packet already admitted), until the time runs out (the packet
    // keeps its place in the queue, and the next call waits on), or until
    // `stopEvent` is set.
    Admission admit(std::size_t length, const platform::Event *stopEvent, std::uint32_t timeoutMs);
    // The packet is complete or abandoned: its reservation, or its place in the
    // queue, goes.
    void release();
    // Whether the last `admit` ended by its time-out.
    bool timedOut() const { return m_timedOut; }
    std::size_t smallPacketLength() const;
    // Gives up what the hold has, and from now on reads within `budget`, or
    // on its own bound when that is null.
    void moveTo(PartialPacketBudget *budget);
    PartialPacketBudget *budget() const { return m_budget; }

    // Whether the packet holds room that other packets wait for, and has not
    // come whole within the stall period: it has stalled, and its reader must
    // give its room up.
    bool isOverdue() const;
    // How long the reader may wait for the packet's next bytes before it looks
    // again whether the packet is overdue: until the packet is due while others
    // wait, a stall period while none does (they may begin to meanwhile), and
    // without limit while the packet holds no room. 0 once it is overdue.
    std::uint32_t msUntilDue() const;
    // The length of the packet that holds or waits for room.
    std::size_t length() const;
    std::chrono::milliseconds stallPeriod() const;

private:
    friend class PartialPacketBudget;
    enum class State { Idle, Waiting, Admitted };

    Admission waitForAdmission(const platform::Event *stopEvent, std::uint32_t timeoutMs);
    bool isQueued() const;

    PartialPacketBudget *m_budget;
    // All three under the budget's mutex.
    std::size_t m_length = 0;
    State m_state = State::Idle;
    std::chrono::steady_clock::time_point m_admittedAt;
    // Set by the budget when it admits the waiting packet; made for the first wait.
    std::unique_ptr<platform::Event> m_admitted;
    // The reader's own view, which only it changes: so that the reads of an
    // admitted packet, and the packets that never asked, pass without the
    // budget's mutex.
    bool m_asked = false;
    bool m_holding = false;
    bool m_timedOut = false;
};

} // namespace quillmere::connection
