#pragma once

#include "packet/basepacket.h"
#include "platform/event.h"
#include "utilities/sharedptr.h"

#include <QMutex>

#include <cstdint>
#include <deque>
#include <vector>

namespace quillmere::common {

// The one way packets pass between threads. Producers push; writer threads take
// the packets meant for them, after sleeping on an event they register here.
// Every push wakes every listener; a woken writer looks for its own packets.
//
// Lock order: the list mutex may be held while the count mutex is taken, never
// the reverse.
class SyncedPacketQueue
{
public:
    using PacketPtr = SharedPtr<packet::BasePacket>;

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
    // Cheap even while the list is busy: it takes only the count mutex.
    int getPacketCount();

    // Counts a packet that a thread handles itself, without queueing it.
    void countBytes(std::uint64_t bytes);
    // Growth since the previous call of the same operation.
    std::uint64_t takePacketDelta();
    std::uint64_t takeByteDelta();

    // The event is signalled on every push, and at once when packets wait.
    void addListener(const platform::EventHandle &event, std::uint32_t key);
    // Drops the event and every key entry equal to `key`.
    void removeListener(const platform::EventHandle &event, std::uint32_t key);

private:
    template <class Matches>
    PacketPtr takeFirst(Matches matches);
    template <class Matches>
    bool hasAny(Matches matches);
    void removeListenerLocked(const platform::EventHandle &event, std::uint32_t key);
    void changeCount(int delta);

    QMutex m_listMutex;
    std::deque<PacketPtr> m_packets;
    std::vector<platform::EventHandle> m_listenerEvents;
    std::deque<std::uint32_t> m_listenerKeys;
    int m_packetCount = 0;
    QMutex m_countMutex;
    std::uint64_t m_packetsPushed = 0;
    std::uint64_t m_bytesPushed = 0;
    std::uint64_t m_packetsAtLastSample = 0;
    std::uint64_t m_bytesAtLastSample = 0;
};

} // namespace quillmere::common
