#pragma once

#include "platform/event.h"
#include "platform/handle.h"
#include "platform/peerprocess.h"
#include "platform/wait.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Blocking sockets for the peers that stand in for programs outside this
// repository (the client add-in, a virtual data source) and for the tests and
// benchmarks that play them: the listening end of a virtual channel, loopback
// TCP, and the client end of a named pipe.
namespace platform {

// Blocking send of every byte (in messages of at most ChannelMessageLength bytes
// on a message socket); false when the peer has gone.
bool sendAll(const Handle &handle, const void *data, std::size_t size);
// Blocking receive of exactly `size` bytes of a stream socket; false when the
// peer closed first, or when a `deadline` given passed before they all came.
bool receiveAll(const Handle &handle, void *data, std::size_t size,
                std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

class PeerSocket
{
public:
    PeerSocket() = default;

    // Listens on the virtual channel of the current session; invalid on failure.
    static PeerSocket listenChannel(const std::string &channelName);
    // Listens on a free loopback port (see `port`).
    static PeerSocket listenLoopbackTcp();
    // Listens on a TCP port of an IPv4 address (network byte order); port 0 is
    // a free one (see `port`). Invalid on failure.
    static PeerSocket listenTcp(std::uint32_t address, std::uint16_t port);
    // Serves a named pipe "\\.\pipe\..." (see `accept`); invalid on failure.
    static PeerSocket listenPipe(const std::wstring &pipeName);
    // Connects to a named pipe "\\.\pipe\..."; invalid when no server listens.
    static PeerSocket connectPipe(const std::wstring &pipeName);
    // Connects to a TCP port of an IPv4 address (network byte order); invalid
    // when nobody listens there.
    static PeerSocket connectTcp(std::uint32_t address, std::uint16_t port);
    // Opens the virtual channel of the current session as the relay would.
    static PeerSocket connectChannel(const std::string &channelName);

    bool isValid() const { return m_handle.isValid(); }
    std::uint16_t port() const;
    // Waits for the next peer; invalid when the listener failed.
    PeerSocket accept() const;
    // The same, but invalid as soon as `stop` is set.
    PeerSocket accept(const Event &stop) const;

    // Writes every byte; on a channel as messages of at most 1800 bytes. False
    // when the peer has gone.
    bool sendAll(const void *data, std::size_t size);
    // Reads exactly `size` bytes; a channel's messages are read as one stream.
    // False when the peer closed first.
    bool receiveExact(void *data, std::size_t size);
    // The same on a stream, but false also once `deadline` has passed.
    bool receiveExact(void *data, std::size_t size, std::chrono::steady_clock::time_point deadline);
    // Which of `candidates` made this connection (see peerProcessAmong).
    PeerProcess peerProcessAmong(const std::vector<int> &candidates) const;
    void close();
    // Ends both directions, also for a thread that is blocked in a transfer on
    // this socket; the descriptor stays open until `close`.
    void hangUp() { m_handle.shutdownBoth(); }

private:
    PeerSocket(Handle handle, bool tcp)
        : m_handle(std::move(handle))
        , m_tcp(tcp)
    {}
    bool isChannel() const { return m_handle.kind() == Handle::Kind::Message; }
    // Waits for the next peer or for any of `alsoWatched`: invalid then.
    PeerSocket acceptUnless(std::vector<Waitable> alsoWatched) const;
    bool receiveMessage();

    Handle m_handle;
    bool m_tcp = false;
    std::vector<char> m_received;
    std::size_t m_consumed = 0;
};

} // namespace platform
