/*
 * Fetches messages from a socket in batches and hands them out one piece at a time, so that one
 * system call can serve many reads. A new batch is received only when the previous one is used up.
 * An end or error found within a batch waits in m_behind until the messages before it are read.
 * Nothing here locks, so calls on one object must not overlap.
 */
#include "platform/channelmessages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <utility>

namespace platform {

ChannelMessages::ChannelMessages() = default;
ChannelMessages::~ChannelMessages() = default;

ChannelMessages::Outcome ChannelMessages::read(int descriptor, char *buffer, std::uint32_t length,
                                               std::uint32_t *received)
{
    *received = 0;
    if (isEmpty()) {
        if (m_behind) {
            errno = m_errorBehind;
            return *std::exchange(m_behind, std::nullopt);
        }
        const Outcome outcome = receiveBatch(descriptor);
        if (outcome != Outcome::Received)
            return outcome;
    }
    // One call never joins two messages: a message of 1000 bytes read with a length of 600 gives
    // 600, then the remaining 400.
    const std::uint32_t left = m_lengths[m_front] - m_offset;
    *received = std::min(length, left);
    std::memcpy(buffer, m_slots.get() + m_front * ChannelMessageLength + m_offset, *received);
    m_offset += *received;
    if (m_offset == m_lengths[m_front]) {
        ++m_front;
        m_offset = 0;
    }
    return Outcome::Received;
}

// Expects the previous batch to be used up and m_behind to be empty, since it starts filling again
// from the first slot.
ChannelMessages::Outcome ChannelMessages::receiveBatch(int descriptor)
{
    if (!m_slots)
        m_slots = std::make_unique<char[]>(BatchCount * ChannelMessageLength);
    iovec pieces[BatchCount];
    mmsghdr headers[BatchCount] = {};
    for (std::size_t i = 0; i < BatchCount; ++i) {
        pieces[i] = {m_slots.get() + i * ChannelMessageLength, ChannelMessageLength};
        headers[i].msg_hdr.msg_iov = &pieces[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    int count;
    while ((count = recvmmsg(descriptor, headers, BatchCount, MSG_DONTWAIT, nullptr)) < 0 && errno == EINTR) {
    }
    // A full batch may have left more in the socket; a short one, or a failure (-1), counts as
    // drained.
    m_drained = count < static_cast<int>(BatchCount);
    if (count < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? Outcome::WouldBlock : Outcome::Failed;
    m_front = 0;
    m_offset = 0;
    m_count = 0;
    for (int i = 0; i < count && !m_behind; ++i) {
        if (headers[i].msg_len == 0) {
            // A channel whose peer has gone reads as empty messages, as many as
            // were asked for: the first one ends the channel behind what came
            // before it.
            m_behind = Outcome::Closed;
        } else if (headers[i].msg_hdr.msg_flags & MSG_TRUNC) {
            // Longer than a channel carries: not a channel's message. Those
            // before it are still read first.
            m_behind = Outcome::Failed;
            m_errorBehind = EMSGSIZE;
        } else {
            m_lengths[m_count++] = headers[i].msg_len;
        }
    }
    if (m_count > 0)
        return Outcome::Received;
    // Reached when the very first message ended the batch, so m_behind has a value. Taking it out
    // reports it once, and the next read asks the socket again.
    errno = m_errorBehind;
    return *std::exchange(m_behind, std::nullopt);
}

} // namespace platform
