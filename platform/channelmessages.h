#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

// The largest message of a virtual channel; longer writes are split into messages
// of this size.
constexpr std::uint32_t ChannelMessageLength = 1800;

// The messages of a channel that one receive brought in and no read has taken
// yet, in the order they came. A receive takes every message the socket holds,
// up to BatchCount, in one system call; reads then hand them out one message at
// a time without asking the system again. A message that does not fit a read's
// buffer keeps its tail in front for the next read, as a message pipe does.
class ChannelMessages
{
public:
    static constexpr std::size_t BatchCount = 64;

    enum class Outcome {
        Received,
        WouldBlock, // nothing there yet
        Closed, // the peer has gone, and every message it sent has been read
        Failed, // errno says why (EMSGSIZE: a message longer than a channel carries)
    };

    ChannelMessages();
    ~ChannelMessages();
    ChannelMessages(const ChannelMessages &) = delete;
    ChannelMessages &operator=(const ChannelMessages &) = delete;

    // Hands out up to `length` bytes of the front message, receiving the next
    // batch from `descriptor` first when none is left.
    Outcome read(int descriptor, char *buffer, std::uint32_t length, std::uint32_t *received);

    // Every message is handed out, and the last receive took fewer than a
    // batch: the socket held no more then.
    bool isDrained() const { return m_drained && isEmpty() && !m_behind; }

private:
    bool isEmpty() const { return m_front == m_count; }
    Outcome receiveBatch(int descriptor);

    // BatchCount slots of ChannelMessageLength bytes, made on the first receive.
    std::unique_ptr<char[]> m_slots;
    std::uint32_t m_lengths[BatchCount] = {};
    std::size_t m_count = 0;
    std::size_t m_front = 0;
    // Bytes of the front message already handed out.
    std::uint32_t m_offset = 0;
    // What came behind the queued messages, for the read that finds them gone.
    std::optional<Outcome> m_behind;
    int m_errorBehind = 0;
    bool m_drained = false;
};

} // namespace platform
