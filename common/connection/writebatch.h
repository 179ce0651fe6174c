#pragma once

#include "packet/basepacket.h"
#include "platform/event.h"
#include "platform/overlappedio.h"
#include "utilities/sharedptr.h"

#include <cstdint>
#include <vector>

namespace quillmere::connection {

// The packets that a writer takes from its queue to write in one go: the bytes
// that leave of each, in order, and the completion events to signal once the
// batch is done with, written or not (whoever waits for one must never wait
// for ever).
class WriteBatch
{
public:
    // Enough small packets to spare a system call each; a large packet fills
    // the batch alone, and its write costs the calls its bytes need anyway.
    static constexpr std::size_t MaxPackets = 64;
    static constexpr std::uint32_t MaxBytes = 1024 * 1024;

    WriteBatch() = default;
    ~WriteBatch();
    WriteBatch(const WriteBatch &) = delete;
    WriteBatch &operator=(const WriteBatch &) = delete;

    // `bytes` are the packet's own and stay valid while the batch holds it.
    void add(common::SharedPtr<packet::BasePacket> packet, const char *bytes, std::uint32_t length);
    // Signals the event (when there is one) as the batch goes.
    void completeOnRelease(platform::EventHandle event);

    bool isEmpty() const { return m_packets.empty(); }
    bool isFull() const { return m_packets.size() >= MaxPackets || m_bytes >= MaxBytes; }
    const std::vector<platform::WriteSegment> &segments() const { return m_segments; }
    const std::vector<common::SharedPtr<packet::BasePacket>> &packets() const { return m_packets; }

private:
    std::vector<common::SharedPtr<packet::BasePacket>> m_packets;
    std::vector<platform::WriteSegment> m_segments;
    std::uint32_t m_bytes = 0;
    std::vector<platform::EventHandle> m_completionEvents;
};

} // namespace quillmere::connection
