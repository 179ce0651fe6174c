/*
 * Holds the packets of many connections and owners in one list, from which takers pick by key. The
 * list mutex guards the packets, listeners, closed keys and pushed totals; the count mutex guards
 * just the tallies, so they can be read without waiting for the list. Where both are held, the
 * list mutex is taken first. Adding, taking and dropping a packet each go through changeCount,
 * which updates the tallies and then signals the listeners whose threshold has just been reached.
 */
#include "zqntwaintunnel/syncedpacketqueue.h"

#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <QMutexLocker>

#include <algorithm>

namespace quillmere::common {

ZQN_COMPONENT_LOGGER("syncedPQ")

SyncedPacketQueue::~SyncedPacketQueue()
{
    QMutexLocker locker(&m_listMutex);
    m_packets.clear();
    m_listeners.clear();
}

// Needs the list mutex held, as it walks the listeners; delta is 1 for a packet added and -1 for
// one removed.
void SyncedPacketQueue::changeCount(const packet::BasePacket &packet, int delta)
{
    const std::uint32_t connection = packet.getTunnelConnectionID();
    {
        QMutexLocker locker(&m_countMutex);
        m_packetCount += delta;
        Tally &tally = m_connectionTallies[connection];
        tally.packets += delta;
        // The same length must come off later as went on here, so a packet's length must not
        // change while it is queued.
        if (delta > 0)
            tally.bytes += packet.getLength();
        else
            tally.bytes -= packet.getLength();
        // Keeps the map down to connections with queued packets. The reference into the map is
        // dead after this.
        if (tally.packets == 0)
            m_connectionTallies.erase(connection);
    }
    // Only after the counts: a woken writer asks them, without the list mutex.
    for (Listener &listener : m_listeners) {
        if (!listener.follows(packet))
            continue;
        // Signals only when the threshold is crossed. If it is reached from one packet on, going
        // from 0 to 1 sets the event and going from 1 to 2 does not, so a woken reader must not
        // expect one signal per packet.
        const bool wasReached = listener.threshold.isReached(listener.queued);
        listener.queued += delta;
        if (!wasReached && listener.threshold.isReached(listener.queued))
            listener.event->set();
    }
}

namespace {

// Used for packets that are discarded, so that whoever waits for their completion does not wait
// for ever; a packet may have no such event.
void complete(const SyncedPacketQueue::PacketPtr &packet)
{
    if (const auto &event = packet->getCompletionEvent())
        event->set();
}

} // namespace

bool SyncedPacketQueue::Key::matches(const packet::BasePacket &packet) const
{
    return field == Field::OwnerTag ? packet.getOwnerTag() == value : packet.getTunnelConnectionID() == value;
}

// Takes over the caller's pointer, which is null afterwards whether the packet was queued or
// discarded.
void SyncedPacketQueue::push(PacketPtr &packet)
{
    if (!packet)
        return;
    QMutexLocker locker(&m_listMutex);
    // The check and the append share one lock, so a close cannot come between them and leave a
    // packet behind for a closed key.
    if (isClosedLocked(*packet)) {
        complete(packet);
        packet.reset();
        return;
    }
    m_packets.push_back(packet);
    changeCount(*packet, 1);
    m_packetsPushed += 1;
    m_bytesPushed += packet->getLength();
    packet.reset();
}

// A missing listener is only logged, and the packet is queued all the same. The connection
// argument serves that check and the log line; the tallies go by the packet's own connection ID.
void SyncedPacketQueue::pushForConnection(PacketPtr &packet, std::uint32_t connection)
{
    if (!packet)
        return;
    bool listened;
    {
        QMutexLocker locker(&m_listMutex);
        listened = std::any_of(m_listeners.begin(), m_listeners.end(), [connection](const Listener &listener) {
            return listener.key && listener.key->value == connection;
        });
    }
    // Logged outside the list mutex: a network log appender pushes into a queue itself.
    if (!listened)
        LOG4CPLUS_TRACE(logger(), "Packet (" << packet->getPacketNumber() << ") received"
                                             << "for connection " << connection << " has no registred listeners");
    push(packet);
}

SyncedPacketQueue::PacketPtr SyncedPacketQueue::takePacketFor(const Key &key)
{
    QMutexLocker locker(&m_listMutex);
    // Finds the oldest match, so the packets of one key leave in the order in which they were
    // pushed.
    const auto found = std::find_if(m_packets.begin(), m_packets.end(),
                                    [&key](const PacketPtr &packet) { return key.matches(*packet); });
    if (found == m_packets.end())
        return {};
    // Moved out before the erase, so that the packet is still there for changeCount and the
    // caller.
    PacketPtr packet = std::move(*found);
    m_packets.erase(found);
    changeCount(*packet, -1);
    return packet;
}

bool SyncedPacketQueue::hasPacketFor(const Key &key)
{
    // Every woken writer asks this: for a connection the tally answers without
    // walking the packets of all the other connections.
    if (key.field == Key::Field::TunnelConnectionId)
        return getPacketCountForConnectionID(static_cast<std::uint32_t>(key.value)) > 0;
    QMutexLocker locker(&m_listMutex);
    return std::any_of(m_packets.begin(), m_packets.end(),
                       [&key](const PacketPtr &packet) { return key.matches(*packet); });
}

SyncedPacketQueue::PacketPtr SyncedPacketQueue::takePacketByOwner(std::uintptr_t ownerTag)
{
    return takePacketFor({Key::Field::OwnerTag, ownerTag});
}

SyncedPacketQueue::PacketPtr SyncedPacketQueue::takePacketByConnectionID(std::uint32_t tunnelConnectionId)
{
    return takePacketFor({Key::Field::TunnelConnectionId, tunnelConnectionId});
}

bool SyncedPacketQueue::hasPacketForOwner(std::uintptr_t ownerTag)
{
    return hasPacketFor({Key::Field::OwnerTag, ownerTag});
}

bool SyncedPacketQueue::hasPacketForConnectionID(std::uint32_t tunnelConnectionId)
{
    return hasPacketFor({Key::Field::TunnelConnectionId, tunnelConnectionId});
}

void SyncedPacketQueue::dropPacketsFor(const Key &key)
{
    QMutexLocker locker(&m_listMutex);
    dropLocked(key);
}

void SyncedPacketQueue::close(const Key &key)
{
    QMutexLocker locker(&m_listMutex);
    // Marked and emptied under one lock, so that no push can add a packet in between.
    m_closed.insert(key);
    dropLocked(key);
}

void SyncedPacketQueue::open(const Key &key)
{
    QMutexLocker locker(&m_listMutex);
    m_closed.erase(key);
}

void SyncedPacketQueue::dropLocked(const Key &key)
{
    // Stable, so the packets that stay keep their order: dropping key B turns A1 B1 A2 B2 into A1
    // A2 and B1 B2, and the second part is completed, counted out and erased.
    const auto dropped = std::stable_partition(m_packets.begin(), m_packets.end(),
                                               [&key](const PacketPtr &packet) { return !key.matches(*packet); });
    std::for_each(dropped, m_packets.end(), [this](const PacketPtr &packet) {
        complete(packet);
        changeCount(*packet, -1);
    });
    m_packets.erase(dropped, m_packets.end());
}

bool SyncedPacketQueue::isClosedLocked(const packet::BasePacket &packet) const
{
    // Either key is enough to refuse a packet: a closed owner or a closed connection.
    return m_closed.count({Key::Field::OwnerTag, packet.getOwnerTag()}) != 0
           || m_closed.count({Key::Field::TunnelConnectionId, packet.getTunnelConnectionID()}) != 0;
}

int SyncedPacketQueue::getPacketCount()
{
    QMutexLocker locker(&m_countMutex);
    return m_packetCount;
}

int SyncedPacketQueue::getPacketCountForConnectionID(std::uint32_t tunnelConnectionId)
{
    QMutexLocker locker(&m_countMutex);
    const auto found = m_connectionTallies.find(tunnelConnectionId);
    return found == m_connectionTallies.end() ? 0 : found->second.packets;
}

std::uint64_t SyncedPacketQueue::getByteCountForConnectionID(std::uint32_t tunnelConnectionId)
{
    QMutexLocker locker(&m_countMutex);
    const auto found = m_connectionTallies.find(tunnelConnectionId);
    return found == m_connectionTallies.end() ? 0 : found->second.bytes;
}

// Adds one packet to the pushed totals without queueing anything: the deltas include it, the
// counts of queued packets do not.
void SyncedPacketQueue::countBytes(std::uint64_t bytes)
{
    QMutexLocker locker(&m_listMutex);
    m_packetsPushed += 1;
    m_bytesPushed += bytes;
}

std::uint64_t SyncedPacketQueue::takePacketDelta()
{
    QMutexLocker locker(&m_listMutex);
    // With 10 pushed and 7 at the last sample this gives 3, and 0 if asked again at once. Each
    // call moves the sample, so two callers would split the packets between them.
    const std::uint64_t delta = m_packetsPushed - m_packetsAtLastSample;
    m_packetsAtLastSample = m_packetsPushed;
    return delta;
}

std::uint64_t SyncedPacketQueue::takeByteDelta()
{
    QMutexLocker locker(&m_listMutex);
    const std::uint64_t delta = m_bytesPushed - m_bytesAtLastSample;
    m_bytesAtLastSample = m_bytesPushed;
    return delta;
}

void SyncedPacketQueue::addListener(const platform::EventHandle &event, const std::optional<Key> &key,
                                    Threshold threshold)
{
    QMutexLocker locker(&m_listMutex);
    // An event has one entry at most; adding it again replaces its key and threshold.
    removeListenerLocked(event);
    // Counted under the same lock that adds the listener, because from then on changeCount only
    // applies differences to this number.
    const int queued = countLocked(key);
    m_listeners.push_back({event, key, threshold, queued});
    // A threshold reached already is signalled now, since changeCount would stay silent until the
    // next crossing.
    if (threshold.isReached(queued))
        event->set();
}

void SyncedPacketQueue::removeListener(const platform::EventHandle &event)
{
    QMutexLocker locker(&m_listMutex);
    removeListenerLocked(event);
}

void SyncedPacketQueue::removeListenerLocked(const platform::EventHandle &event)
{
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                     [&event](const Listener &listener) { return listener.event == event; }),
                      m_listeners.end());
}

int SyncedPacketQueue::countLocked(const std::optional<Key> &key) const
{
    if (!key)
        return static_cast<int>(m_packets.size());
    return static_cast<int>(std::count_if(m_packets.begin(), m_packets.end(),
                                          [&key](const PacketPtr &packet) { return key->matches(*packet); }));
}

int SyncedPacketQueue::getPacketCountFor(const std::optional<Key> &key)
{
    if (!key)
        return getPacketCount();
    if (key->field == Key::Field::TunnelConnectionId)
        return getPacketCountForConnectionID(static_cast<std::uint32_t>(key->value));
    // No tally is kept per owner, so an owner's packets are counted by walking the list.
    QMutexLocker locker(&m_listMutex);
    return countLocked(key);
}

} // namespace quillmere::common
