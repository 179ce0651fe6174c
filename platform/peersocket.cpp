/*
 * Moves exact byte counts over blocking sockets and sets up the TCP, named pipe and virtual
 * channel ends that carry them. The listen and connect functions wrap a handle with a flag that
 * later picks how peers are accepted, and both accept overloads end in one wait loop. Stream reads
 * go straight from the socket to the caller, while channel reads pass through a buffer in the
 * object that joins messages, so each depends on what earlier ones left there.
 */
#include "platform/peersocket.h"

#include "platform/namedpipe.h"
#include "platform/overlappedio.h"
#include "platform/tcpsocket.h"
#include "platform/unixsocket.h"
#include "platform/virtualchannel.h"
#include "platform/wait.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace platform {

bool sendAll(const Handle &handle, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    // On a message socket, with a ChannelMessageLength of 1800, 4000 bytes go out as 1800, 1800
    // and 400. A stream is offered all that is left, and the loop resumes after a short send.
    const std::size_t piece = handle.kind() == Handle::Kind::Message ? ChannelMessageLength : size;
    for (std::size_t done = 0; done < size;) {
        const ssize_t sent = ::send(handle.descriptor(), bytes + done, std::min(piece, size - done), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

namespace {

// Whether bytes can be read from the handle before `deadline`.
bool readableBefore(const Handle &handle, std::chrono::steady_clock::time_point deadline)
{
    // Rounded up, so that 0.3 ms left waits 1 ms; rounding down would give 0 and report the
    // deadline as passed too early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0
           && waitForAny({Waitable::readable(handle.descriptor())}, static_cast<std::uint32_t>(left.count()))
                  == WAIT_OBJECT_0;
}

} // namespace

// With a deadline, each read first waits until then for bytes, and takes only
// what has come.
bool receiveAll(const Handle &handle, void *data, std::size_t size,
                std::optional<std::chrono::steady_clock::time_point> deadline)
{
    auto *bytes = static_cast<char *>(data);
    for (std::size_t done = 0; done < size;) {
        if (deadline && !readableBefore(handle, *deadline))
            return false;
        // Readiness can be gone again by the time of the read, and without MSG_DONTWAIT the call
        // could block past the deadline. EAGAIN goes back to the wait, which computes the time
        // left anew.
        const ssize_t received = ::recv(handle.descriptor(), bytes + done, size - done, deadline ? MSG_DONTWAIT : 0);
        if (received < 0 && (errno == EINTR || (deadline && errno == EAGAIN)))
            continue;
        if (received <= 0)
            return false;
        done += static_cast<std::size_t>(received);
    }
    return true;
}

PeerSocket PeerSocket::listenChannel(const std::string &channelName)
{
    return PeerSocket(virtualChannelListen(channelName), false);
}

PeerSocket PeerSocket::listenLoopbackTcp()
{
    return listenTcp(loopbackAddress(), 0);
}

PeerSocket PeerSocket::listenTcp(std::uint32_t address, std::uint16_t port)
{
    Handle listener = tcpSocket();
    if (!listener.isValid() || !tcpBind(listener, address, port) || !tcpListen(listener, 16))
        return {};
    return PeerSocket(std::move(listener), true);
}

PeerSocket PeerSocket::listenPipe(const std::wstring &pipeName)
{
    return PeerSocket(createNamedPipeListener(pipeName), false);
}

PeerSocket PeerSocket::connectPipe(const std::wstring &pipeName)
{
    return PeerSocket(openNamedPipe(pipeName), false);
}

PeerSocket PeerSocket::connectTcp(std::uint32_t address, std::uint16_t port)
{
    Handle socket = tcpSocket();
    if (!socket.isValid() || !tcpConnect(socket, address, port))
        return {};
    return PeerSocket(std::move(socket), true);
}

PeerSocket PeerSocket::connectChannel(const std::string &channelName)
{
    return PeerSocket(virtualChannelOpen(channelName), false);
}

std::uint16_t PeerSocket::port() const
{
    return tcpLocalPort(m_handle);
}

PeerSocket PeerSocket::accept() const
{
    return acceptUnless({});
}

PeerSocket PeerSocket::accept(const Event &stop) const
{
    return acceptUnless({Waitable::forEvent(stop)});
}

PeerSocket PeerSocket::acceptUnless(std::vector<Waitable> alsoWatched) const
{
    // Last: what else is watched wins over a peer that waits at the same time.
    const std::uint32_t peerWaits = WAIT_OBJECT_0 + static_cast<std::uint32_t>(alsoWatched.size());
    // The listener's index is the size before this line, as peerWaits expects: 0 when nothing else
    // is watched, 1 behind a stop event.
    alsoWatched.push_back(Waitable::readable(m_handle.descriptor()));
    for (;;) {
        if (waitForAny(alsoWatched, INFINITE) != peerWaits)
            return {};
        Handle peer = m_tcp ? tcpAccept(m_handle) : unixsocket::acceptSameUser(m_handle);
        if (peer.isValid())
            return PeerSocket(std::move(peer), m_tcp);
    }
}

bool PeerSocket::sendAll(const void *data, std::size_t size)
{
    return platform::sendAll(m_handle, data, size);
}

bool PeerSocket::receiveMessage()
{
    // A read from a message socket discards what does not fit, so the buffer has room for a full
    // message.
    std::vector<char> message(ChannelMessageLength);
    ssize_t received;
    do {
        received = ::recv(m_handle.descriptor(), message.data(), message.size(), 0);
    } while (received < 0 && errno == EINTR);
    if (received <= 0)
        return false;
    // Bytes already handed out go before the new ones are appended, so m_consumed can restart at
    // 0.
    m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(m_consumed));
    m_consumed = 0;
    m_received.insert(m_received.end(), message.begin(), message.begin() + received);
    return true;
}

bool PeerSocket::receiveExact(void *data, std::size_t size)
{
    char *bytes = static_cast<char *>(data);
    if (isChannel()) {
        // m_consumed never passes m_received.size(), so the difference cannot wrap. After a 10
        // byte message and a read of 4, a read of 8 finds 6 and fetches another message; if the
        // peer closes instead, those 6 stay buffered.
        while (m_received.size() - m_consumed < size) {
            if (!receiveMessage())
                return false;
        }
        std::memcpy(bytes, m_received.data() + m_consumed, size);
        m_consumed += size;
        return true;
    }
    return receiveAll(m_handle, data, size);
}

bool PeerSocket::receiveExact(void *data, std::size_t size, std::chrono::steady_clock::time_point deadline)
{
    // Reads the socket directly without looking at m_received, so it is for streams only.
    return receiveAll(m_handle, data, size, deadline);
}

PeerProcess PeerSocket::peerProcessAmong(const std::vector<int> &candidates) const
{
    return platform::peerProcessAmong(m_handle, candidates);
}

void PeerSocket::close()
{
    m_handle.close();
}

} // namespace platform
