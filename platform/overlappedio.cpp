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

// Channel messages come from the handle's queue, which receives them in batches.
Step receiveMessage(Handle &handle, char *buffer, std::uint32_t length, std::uint32_t *received)
{
    switch (handle.receivedMessages()->read(handle.descriptor(), buffer, length, received)) {
    case ChannelMessages::Outcome::Received:
        return Step::Done;
    case ChannelMessages::Outcome::WouldBlock:
        return Step::WouldBlock;
    case ChannelMessages::Outcome::Closed:
        return Step::Closed;
    case ChannelMessages::Outcome::Failed:
        break;
    }
    return Step::Failed;
}

Step receiveStream(Handle &handle, char *buffer, std::uint32_t length, std::uint32_t *received)
{
    ssize_t result;
    while ((result = recv(handle.descriptor(), buffer, length, MSG_DONTWAIT)) < 0 && errno == EINTR) {
    }
    handle.readAhead()->drained = result < static_cast<ssize_t>(length);
    if (result < 0)
        return wouldBlock() ? Step::WouldBlock : Step::Failed;
    *received = static_cast<std::uint32_t>(result);
    return result == 0 ? Step::Closed : Step::Done;
}

// A short read (a header, a small packet) receives what the stream holds, up
// to ReadAhead::Length, and keeps the rest for the reads after it; a long one
// lands in the caller's buffer directly.
Step receiveAhead(Handle &handle, char *buffer, std::uint32_t length, std::uint32_t *received)
{
    Handle::ReadAhead &ahead = *handle.readAhead();
    if (ahead.begin == ahead.end) {
        if (length >= Handle::ReadAhead::Length)
            return receiveStream(handle, buffer, length, received);
        if (!ahead.bytes)
            ahead.bytes = std::make_unique<char[]>(Handle::ReadAhead::Length);
        std::uint32_t count = 0;
        const Step step = receiveStream(handle, ahead.bytes.get(), Handle::ReadAhead::Length, &count);
        if (step != Step::Done)
            return step;
        ahead.begin = 0;
        ahead.end = count;
    }
    *received = std::min(length, ahead.end - ahead.begin);
    std::memcpy(buffer, ahead.bytes.get() + ahead.begin, *received);
    ahead.begin += *received;
    return Step::Done;
}

Step receive(Handle &handle, char *buffer, std::uint32_t length, std::uint32_t *received)
{
    if (handle.kind() == Handle::Kind::Message)
        return receiveMessage(handle, buffer, length, received);
    return receiveAhead(handle, buffer, length, received);
}

// Nothing received is left and the last receive found the socket empty: asking
// it again before it is ready would only say "nothing yet", one system call per
// packet that a reader waiting for its peer can spare. A wait watches the socket
// itself, so what arrived since is not missed.
bool isDrained(Handle &handle)
{
    if (handle.kind() == Handle::Kind::Message)
        return handle.receivedMessages()->isDrained();
    const Handle::ReadAhead &ahead = *handle.readAhead();
    return ahead.drained && ahead.begin == ahead.end;
}

// What one system call of a gathered write hands the socket at most: pieces of
// a stream, messages of a channel.
constexpr std::size_t PiecesPerCall = 64;

// The pieces of a gathered write from byte `done` on, at most PiecesPerCall:
// on a channel each at most one message long.
class Pieces
{
public:
    Pieces(const std::vector<WriteSegment> &segments, std::uint32_t done, std::uint32_t longest)
    {
        std::size_t segment = 0;
        while (segment < segments.size() && done >= segments[segment].length)
            done -= segments[segment++].length;
        for (std::uint32_t offset = done; segment < segments.size() && m_count < PiecesPerCall;) {
            const std::uint32_t length = std::min(segments[segment].length - offset, longest);
            m_pieces[m_count++] = {const_cast<char *>(segments[segment].data + offset), length};
            m_asked += length;
            offset += length;
            for (; segment < segments.size() && offset == segments[segment].length; ++segment)
                offset = 0;
        }
    }

    iovec *data() { return m_pieces; }
    std::size_t count() const { return m_count; }
    std::size_t asked() const { return m_asked; }

private:
    iovec m_pieces[PiecesPerCall];
    std::size_t m_count = 0;
    std::size_t m_asked = 0;
};

// One sendmsg of the stream's next pieces; how many bytes went, -1 on failure.
ssize_t sendStreamPieces(const Handle &handle, Pieces &pieces)
{
    msghdr header{};
    header.msg_iov = pieces.data();
    header.msg_iovlen = pieces.count();
    return sendmsg(handle.descriptor(), &header, MSG_DONTWAIT | MSG_NOSIGNAL);
}

// One sendmmsg of the channel's next messages; how many bytes went, -1 on failure.
ssize_t sendChannelPieces(const Handle &handle, Pieces &pieces)
{
    mmsghdr headers[PiecesPerCall] = {};
    for (std::size_t i = 0; i < pieces.count(); ++i) {
        headers[i].msg_hdr.msg_iov = pieces.data() + i;
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    const int sent =
        sendmmsg(handle.descriptor(), headers, static_cast<unsigned>(pieces.count()), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0)
        return -1;
    ssize_t bytes = 0;
    for (int i = 0; i < sent; ++i)
        bytes += headers[i].msg_len;
    return bytes;
}

// Sends what the socket takes now; `done` grows with every byte out.
Step sendSome(Handle &handle, const std::vector<WriteSegment> &segments, std::uint32_t &done)
{
    const bool messages = handle.kind() == Handle::Kind::Message;
    std::uint32_t total = 0;
    for (const WriteSegment &segment : segments)
        total += segment.length;
    while (done < total) {
        Pieces pieces(segments, done, messages ? ChannelMessageLength : total);
        const ssize_t result = messages ? sendChannelPieces(handle, pieces) : sendStreamPieces(handle, pieces);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return wouldBlock() ? Step::WouldBlock : Step::Failed;
        }
        done += static_cast<std::uint32_t>(result);
        // Less than asked means the socket buffer is full: asking again would
        // only hear EAGAIN, so wait for room at once.
        if (static_cast<std::size_t>(result) < pieces.asked() && done < total)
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

void makeReadPending(OVERLAPPED *overlapped, void *buffer, std::uint32_t length)
{
    overlapped->pending = OVERLAPPED::Direction::Read;
    overlapped->buffer = static_cast<char *>(buffer);
    overlapped->length = length;
    overlapped->done = 0;
    setLastError(ERROR_IO_PENDING);
}

void makeWritePending(OVERLAPPED *overlapped, const std::vector<WriteSegment> &segments, std::uint32_t done)
{
    overlapped->pending = OVERLAPPED::Direction::Write;
    overlapped->segments = segments;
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
    if (isDrained(handle)) {
        makeReadPending(overlapped, buffer, length);
        return false;
    }
    std::uint32_t received = 0;
    switch (receive(handle, static_cast<char *>(buffer), length, &received)) {
    case Step::Done:
        *transferred = received;
        return true;
    case Step::Closed:
        return true;
    case Step::WouldBlock:
        makeReadPending(overlapped, buffer, length);
        return false;
    case Step::Failed:
        break;
    }
    return failFromErrno();
}

bool WriteFileGather(Handle &handle, const std::vector<WriteSegment> &segments, std::uint32_t *transferred,
                     OVERLAPPED *overlapped)
{
    *transferred = 0;
    if (!handle.isValid())
        return noHandle();
    std::uint32_t done = 0;
    switch (sendSome(handle, segments, done)) {
    case Step::Done:
        *transferred = done;
        return true;
    case Step::WouldBlock:
        makeWritePending(overlapped, segments, done);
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
        return finishWrite(sendSome(handle, overlapped->segments, overlapped->done), transferred, overlapped);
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
