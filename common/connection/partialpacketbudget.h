#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace quillmere::connection {

class PartialPacketHold;

// The memory that the readers of a process may hold for packets whose bytes are
// still arriving. Each peer chooses how long its packets are, up to the largest
// packet there may be, and how slowly it sends them: without a bound, many
// peers together would decide the size of the process.
//
// A packet no longer than the small length (what one read brings) never waits.
// A longer one reserves its whole length before more than that is read of it
// and keeps the reservation until it is complete or abandoned, so a reader that
// has its reservation never waits again for that packet: the packets being read
// always finish as their peers send them, and their memory comes back. The
// reservations stay within the bound; a packet that does not fit waits, and the
// waiting packets are admitted in the order in which they asked, so that
// smaller packets never keep a large one waiting for ever. A packet longer than
// the whole bound is admitted when no other holds a reservation.
//
// A packet keeps its reservation as long as it needs while no other waits. But
// once another waits, each packet that holds room must come whole within the
// stall period (counted from its admission, or from when the others began to
// wait, whichever is later): a peer that starts packets and leaves them
// unfinished, or sends them a byte now and then, must not keep the room from
// everyone else. Its reader ends its connection instead (see
// PartialPacketHold::isOverdue).
class PartialPacketBudget
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t DefaultBound = 256u * 1024 * 1024;
    static constexpr std::size_t DefaultSmallPacketLength = 64u * 1024;
    static constexpr std::chrono::milliseconds DefaultStallPeriod{5000};

    PartialPacketBudget(std::size_t bound, std::size_t smallPacketLength,
                        std::chrono::milliseconds stallPeriod = DefaultStallPeriod);
    PartialPacketBudget(const PartialPacketBudget &) = delete;
    PartialPacketBudget &operator=(const PartialPacketBudget &) = delete;

    // The budget that every connection of this process reads within.
    static PartialPacketBudget &process();

    std::size_t bound() const { return m_bound; }
    std::size_t smallPacketLength() const { return m_smallPacketLength; }
    // The bytes reserved by the packets admitted now.
    std::size_t reserved() const;
    // How many packets wait for room now.
    std::size_t waiting() const;
    std::chrono::milliseconds stallPeriod() const;
    void setStallPeriod(std::chrono::milliseconds stallPeriod);

private:
    friend class PartialPacketHold;

    // Admits the hold's packet at once when it fits and no other waits before
    // it; otherwise queues it. True when the packet is admitted.
    bool request(PartialPacketHold &hold, std::size_t length);
    // Gives back the reservation of the hold's packet, or its place in the queue.
    void cancel(PartialPacketHold &hold);
    bool fits(std::size_t length) const;
    // Admits queued packets from the front while they fit; under the mutex.
    void admitQueued();
    // When the hold's admitted packet must be whole; none while no packet
    // waits. Under the mutex.
    std::optional<Clock::time_point> dueTime(const PartialPacketHold &hold) const;

    const std::size_t m_bound;
    const std::size_t m_smallPacketLength;
    mutable std::mutex m_mutex;
    std::chrono::milliseconds m_stallPeriod;
    std::size_t m_reserved = 0;
    std::deque<PartialPacketHold *> m_queue;
    // Since when packets have been waiting without a break.
    Clock::time_point m_waitingSince;
};

} // namespace quillmere::connection
