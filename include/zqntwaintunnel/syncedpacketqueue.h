#pragma once

#include "packet/basepacket.h"
#include "platform/event.h"
#include "utilities/sharedptr.h"

#include <QMutex>

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace quillmere::common {

// The one way packets pass between threads. Producers push; writer threads take
// the packets meant for them, after sleeping on an event they register here.
// A listener is woken only by the packets of its key, and only when their
// number reaches its threshold: a writer when a packet arrives where none of
// its own waited, a producer held back when the queue has drained enough. Every
// other push or take signals nothing, which saves a wake-up (and its system
// calls) per packet.
//
// Lock order: the list mutex may be held while the count mutex is taken, never
// the reverse.
class SyncedPacketQueue
{
public:
    using PacketPtr = SharedPtr<packet::BasePacket>;

    // Which packets one writer takes: those whose owner tag, or whose tunnel
    // connection id, has the value.
    struct Key
    {
        enum class Field { OwnerTag, TunnelConnectionId };
        Field field;
        std::uintptr_t value;

        bool matches(const packet::BasePacket &packet) const;
        bool operator<(const Key &other) const
        {
            return field != other.field ? field < other.field : value < other.value;
        }
    };

    // When a listener's event is signalled: as the number of packets queued for
    // its key reaches `count`, from below (Rising) or from above (Falling), and
    // at once when the listener comes while that number is already there.
    struct Threshold
    {
        enum class Direction { Rising, Falling };
        Direction direction;
        int count;

        // A packet arrived where none waited.
        static Threshold arrival() { return {Direction::Rising, 1}; }
        bool isReached(int queued) const { return direction == Direction::Rising ? queued >= count : queued <= count; }
    };

    SyncedPacketQueue() = default;
    virtual ~SyncedPacketQueue();
    SyncedPacketQueue(const SyncedPacketQueue &) = delete;
    SyncedPacketQueue &operator=(const SyncedPacketQueue &) = delete;

    // Takes over the caller's reference (the pointer is empty afterwards); an
    // empty pointer is ignored.
    void push(PacketPtr &packet);
    // As push, but logs when no listener registered for the connection.
    void pushForConnection(PacketPtr &packet, std::uint32_t connection);

    PacketPtr takePacketByOwner(std::uintptr_t ownerTag);
    PacketPtr takePacketByConnectionID(std::uint32_t tunnelConnectionId);
    bool hasPacketForOwner(std::uintptr_t ownerTag);
    bool hasPacketForConnectionID(std::uint32_t tunnelConnectionId);
    PacketPtr takePacketFor(const Key &key);
    bool hasPacketFor(const Key &key);
    // Cheap even while the list is busy: it takes only the count mutex.
    int getPacketCount();
    // The packets, and their bytes, queued for one connection (by tunnel
    // connection ID), so that one connection can be held back or bounded alone.
    int getPacketCountForConnectionID(std::uint32_t tunnelConnectionId);
    std::uint64_t getByteCountForConnectionID(std::uint32_t tunnelConnectionId);

    // Removes every packet for the key and completes its completion event: whoever
    // waits for one of them must not wait for a write that will never come.
    void dropPacketsFor(const Key &key);
    // The writer for the key has ended: its packets are dropped as above, and so
    // is every packet pushed for it later, at once, until `open` is called again.
    void close(const Key &key);
    // A writer serves the key (again).
    void open(const Key &key);

    // Counts a packet that a thread handles itself, without queueing it.
    void countBytes(std::uint64_t bytes);
    // Growth since the previous call of the same operation.
    std::uint64_t takePacketDelta();
    std::uint64_t takeByteDelta();

    // The event is signalled as `threshold` says for the packets of `key` (every
    // packet without a key). Adding an event again replaces its listener.
    void addListener(const platform::EventHandle &event, const std::optional<Key> &key,
                     Threshold threshold = Threshold::arrival());
    void removeListener(const platform::EventHandle &event);
    // The packets queued for `key`, every packet without one.
    int getPacketCountFor(const std::optional<Key> &key);

private:
    void dropLocked(const Key &key);
    bool isClosedLocked(const packet::BasePacket &packet) const;
    void removeListenerLocked(const platform::EventHandle &event);
    int countLocked(const std::optional<Key> &key) const;
    // Counts a packet in (+1) or out (-1): a packet is not changed while it is
    // queued. Signals the listeners whose threshold the change reaches.
    void changeCount(const packet::BasePacket &packet, int delta);

    QMutex m_listMutex;
    std::deque<PacketPtr> m_packets;
    struct Listener
    {
        platform::EventHandle event;
        std::optional<Key> key;
        Threshold threshold;
        // The packets queued for the key, kept as they come and go.
        int queued;

        bool follows(const packet::BasePacket &packet) const { return !key || key->matches(packet); }
    };
    std::vector<Listener> m_listeners;
    // Keys whose writer has ended. Connection numbers are not given twice, so
    // this grows by one entry per ended connection.
    std::set<Key> m_closed;
    struct Tally
    {
        int packets = 0;
        std::uint64_t bytes = 0;
    };
    int m_packetCount = 0;
    std::unordered_map<std::uint32_t, Tally> m_connectionTallies;
    QMutex m_countMutex;
    std::uint64_t m_packetsPushed = 0;
    std::uint64_t m_bytesPushed = 0;
    std::uint64_t m_packetsAtLastSample = 0;
    std::uint64_t m_bytesAtLastSample = 0;
};

} // namespace quillmere::common
