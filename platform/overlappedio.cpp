#include "platform/overlappedio.h"

#include "platform/lasterror.h"
#include "platform/windowserror.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace platform {

namespace {

enum class Step { Done, WouldBlock, Closed, Failed };

bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

// A channel message that does not fit the caller's buffer is not cut off: its
// tail waits in the handle for the next read, as a message pipe gives it.
Step receiveMessage(Handle &handle, char *buffer, std::uint32_t length, std::uint32_t *received)
{
    auto &remainder = *handle.messageRemainder();
    if (remainder.empty()) {
        char message[ChannelMessageLength];
        ssize_t result;
        while ((result = recv(handle.descriptor(), message, sizeof message, MSG_DONTWAIT | MSG_TRUNC)) < 0
               && errno == EINTR) {
        }
        if (result < 0)
            return wouldBlock() ? Step::WouldBlock : Step::Failed;
        if (result == 0)
            return Step::Closed;
        if (static_cast<std::size_t>(result) > sizeof message) {
            errno = EMSGSIZE;
            return Step::Failed;
        }
        remainder.assign(message, message + result);
    }
    *received = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(remainder.size()));
    std::memcpy(buffer, remainder.data(), *received);
    remainder.erase(remainder.begin(), remainder.begin() + *received);
    return Step::Done;
}

Step receive(Handle &handle, char *buffer, std::uint32_t length, std::uint32_t *received)
{
    if (handle.kind() == Handle::Kind::Message)
        return receiveMessage(handle, buffer, length, received);
    ssize_t result;
    while ((result = recv(handle.descriptor(), buffer, length, MSG_DONTWAIT)) < 0 && errno == EINTR) {
    }
    if (result < 0)
        return wouldBlock() ? Step::WouldBlock : Step::Failed;
    *received = static_cast<std::uint32_t>(result);
    return result == 0 ? Step::Closed : Step::Done;
}

// Sends what the socket takes now; `done` grows with every byte out. Channel
// writes go out as messages of at most ChannelMessageLength bytes.
Step sendSome(Handle &handle, const char *buffer, std::uint32_t length, std::uint32_t &done)
{
    const bool messages = handle.kind() == Handle::Kind::Message;
    while (done < length) {
        const std::uint32_t piece = messages ? std::min(length - done, ChannelMessageLength) : length - done;
        const ssize_t result = send(handle.descriptor(), buffer + done, piece, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return wouldBlock() ? Step::WouldBlock : Step::Failed;
        }
        done += static_cast<std::uint32_t>(result);
        // A short send means the socket buffer is full: asking again would
        // only hear EAGAIN, so wait for room at once.
        if (static_cast<std::uint32_t>(result) < piece && done < length)
            return Step::WouldBlock;
    }
    return Step::Done;
}

bool noHandle()
{
    setLastError(ERROR_INVALID_HANDLE);
    return false;
}

bool failFromErrno()
{
    setLastErrorFromErrno();
    return false;
}

void makePending(OVERLAPPED *overlapped, OVERLAPPED::Direction direction, const void *buffer, std::uint32_t length,
                 std::uint32_t done)
{
    overlapped->pending = direction;
    overlapped->buffer = static_cast<char *>(const_cast<void *>(buffer));
    overlapped->length = length;
    overlapped->done = done;
    setLastError(ERROR_IO_PENDING);
}

bool finishRead(Step step, std::uint32_t received, std::uint32_t *transferred, OVERLAPPED *overlapped)
{
    switch (step) {
    case Step::Done:
        overlapped->pending = OVERLAPPED::Direction::None;
        *transferred = received;
        return true;
    case Step::WouldBlock:
        setLastError(ERROR_IO_INCOMPLETE);
        return false;
    case Step::Closed:
        overlapped->pending = OVERLAPPED::Direction::None;
        setLastError(ERROR_BROKEN_PIPE);
        return false;
    case Step::Failed:
        break;
    }
    overlapped->pending = OVERLAPPED::Direction::None;
    return failFromErrno();
}

bool finishWrite(Step step, std::uint32_t *transferred, OVERLAPPED *overlapped)
{
    if (step == Step::WouldBlock) {
        setLastError(ERROR_IO_INCOMPLETE);
        return false;
    }
    overlapped->pending = OVERLAPPED::Direction::None;
    if (step == Step::Failed)
        return failFromErrno();
    *transferred = overlapped->done;
    return true;
}

} // namespace

bool ReadFile(Handle &handle, void *buffer, std::uint32_t length, std::uint32_t *transferred, OVERLAPPED *overlapped)
{
    *transferred = 0;
    if (!handle.isValid())
        return noHandle();
    std::uint32_t received = 0;
    switch (receive(handle, static_cast<char *>(buffer), length, &received)) {
    case Step::Done:
        *transferred = received;
        return true;
    case Step::Closed:
        return true;
    case Step::WouldBlock:
        makePending(overlapped, OVERLAPPED::Direction::Read, buffer, length, 0);
        return false;
    case Step::Failed:
        break;
    }
    return failFromErrno();
}

bool WriteFile(Handle &handle, const void *buffer, std::uint32_t length, std::uint32_t *transferred,
               OVERLAPPED *overlapped)
{
    *transferred = 0;
    if (!handle.isValid())
        return noHandle();
    std::uint32_t done = 0;
    switch (sendSome(handle, static_cast<const char *>(buffer), length, done)) {
    case Step::Done:
        *transferred = done;
        return true;
    case Step::WouldBlock:
        makePending(overlapped, OVERLAPPED::Direction::Write, buffer, length, done);
        return false;
    case Step::Closed:
    case Step::Failed:
        break;
    }
    return failFromErrno();
}

Waitable overlappedWaitable(const Handle &handle, const OVERLAPPED &overlapped)
{
    return overlapped.pending == OVERLAPPED::Direction::Write ? Waitable::writable(handle.descriptor())
                                                              : Waitable::readable(handle.descriptor());
}

bool GetOverlappedResult(Handle &handle, OVERLAPPED *overlapped, std::uint32_t *transferred)
{
    *transferred = 0;
    if (!handle.isValid())
        return noHandle();
    switch (overlapped->pending) {
    case OVERLAPPED::Direction::Read: {
        std::uint32_t received = 0;
        const Step step = receive(handle, overlapped->buffer, overlapped->length, &received);
        return finishRead(step, received, transferred, overlapped);
    }
    case OVERLAPPED::Direction::Write:
        return finishWrite(sendSome(handle, overlapped->buffer, overlapped->length, overlapped->done), transferred,
                           overlapped);
    case OVERLAPPED::Direction::None:
        break;
    }
    setLastError(ERROR_INVALID_PARAMETER);
    return false;
}

bool CancelIo(Handle &handle, OVERLAPPED *overlapped)
{
    overlapped->pending = OVERLAPPED::Direction::None;
    return handle.isValid();
}

} // namespace platform
