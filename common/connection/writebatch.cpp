/*
 * Gathers packets with the bytes to send for them, and signals the collected completion events in
 * its destructor, so that an exception thrown during the write releases the waiters as well.
 */
#include "connection/writebatch.h"

namespace quillmere::connection {

WriteBatch::~WriteBatch()
{
    for (const platform::EventHandle &event : m_completionEvents)
        event->set();
}

void WriteBatch::add(common::SharedPtr<packet::BasePacket> packet, const char *bytes, std::uint32_t length)
{
    m_packets.push_back(std::move(packet));
    m_segments.push_back({bytes, length});
    m_bytes += length;
}

void WriteBatch::completeOnRelease(platform::EventHandle event)
{
    if (event)
        m_completionEvents.push_back(std::move(event));
}

} // namespace quillmere::connection
