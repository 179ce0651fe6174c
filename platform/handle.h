#pragma once

#include <cstdint>
#include <memory>

namespace platform {

class ChannelMessages;

// A kernel handle (here: a socket descriptor) shared by the objects that use it.
// Copies share one descriptor, which is closed exactly once: by `close`, or when
// the last copy goes. Descriptors are reused at once on Linux, so a second close
// could hit somebody else's file.
class Handle
{
public:
    // How reads and writes on the descriptor frame their bytes, and so how a
    // connection on it reads packets: the one place this is said.
    enum class Kind {
        Stream, // a byte stream: pipes and TCP; packets are read header first
        Message, // one datagram per message: the virtual channel; packets are joined from messages
    };

    Handle() = default;
    static Handle adopt(int descriptor, Kind kind = Kind::Stream);

    bool isValid() const;
    int descriptor() const;
    Kind kind() const;
    // Closes the descriptor if it is still open; false when there was none to close.
    bool close();
    // Unblocks the peer and any reader of this descriptor before it is closed.
    void shutdownBoth();

    // What a channel's reads have received and not handed out yet; none for a stream.
    ChannelMessages *receivedMessages();

    // A stream's bytes that a read received beyond what it asked for, for the
    // reads after it: one system call brings what is there.
    struct ReadAhead
    {
        static constexpr std::uint32_t Length = 16 * 1024;
        std::unique_ptr<char[]> bytes;
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
        // The last receive got less than it asked for: the stream held no more.
        bool drained = false;
    };
    // Shared by the clones of the handle, as the socket's own buffer is; none for a channel.
    ReadAhead *readAhead();

    friend bool operator==(const Handle &a, const Handle &b) { return a.m_shared == b.m_shared; }

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace platform
