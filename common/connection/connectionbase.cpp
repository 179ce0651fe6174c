/*
 * Reads and writes raw bytes and whole packets over one handle, with time-outs after which a later
 * call goes on where the last one stopped. readPacket gathers a packet in m_incoming through
 * readMore, or moves a large one into its final memory with startLanding and readIntoLanding; both
 * ways end in readPacketBytes, readDataInto and readDataEx_internal. The progress lives in
 * members, so one connection supports one packet read at a time. A failed read throws and clears
 * that progress, and m_partialHold accounts for the room of packets still arriving.
 */
#include "connection/connectionbase.h"

#include "connection/packetframing.h"
#include "connection/partialpacketbudget.h"
#include "platform/lasterror.h"
#include "platform/windowserror.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace quillmere::connection {

using platform::INFINITE;

namespace {

ZQN_COMPONENT_LOGGER("ConBase")

// The time left of one call's time-out, over the several reads it may make.
class Deadline
{
public:
    // For INFINITE the end time is not used, so 0 is added instead of treating the marker as a
    // number of milliseconds.
    explicit Deadline(std::uint32_t timeoutMs)
        : m_timeoutMs(timeoutMs)
        , m_end(Clock::now() + std::chrono::milliseconds(timeoutMs == INFINITE ? 0 : timeoutMs))
    {}

    std::uint32_t remainingMs() const
    {
        if (m_timeoutMs == INFINITE)
            return INFINITE;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_end - Clock::now()).count();
        // A passed deadline gives 0, which turns the next wait into a mere check; a negative rest
        // cast to unsigned would become a very long wait.
        return left > 0 ? static_cast<std::uint32_t>(left) : 0;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::uint32_t m_timeoutMs;
    Clock::time_point m_end;
};

// These errors mean that the peer has gone; a pending read that ends with one of them throws
// ConnectionDisconnectException instead of the general ConnectionException.
bool isDisconnectError(std::uint32_t error)
{
    return error == platform::ERROR_NETNAME_DELETED || error == platform::ERROR_BROKEN_PIPE
           || error == platform::ERROR_PIPE_NOT_CONNECTED;
}

constexpr std::uint32_t StatusInvalidParameter = 0xC0000008;

// What one read of a packet still arriving may fill. The buffer's capacity
// grows by doubling, but each read makes room (zero-filled) for this much only:
// a read often brings far less than a large room.
constexpr std::size_t ReadRoom = 64 * 1024;
// What a connection keeps of that room between packets.
constexpr std::size_t KeptRoom = 4 * 1024 * 1024;

} // namespace

ConnectionBase::ConnectionBase()
    : m_readContext(std::make_unique<IoContext>())
    , m_writeContext(std::make_unique<IoContext>())
    , m_partialHold(PartialPacketBudget::process())
{}

ConnectionBase::~ConnectionBase()
{
    freeContext(m_readContext);
    freeContext(m_writeContext);
}

void ConnectionBase::initConnection(platform::Handle handle)
{
    // The check comes before the assignment, so a refused call leaves the earlier handle in place.
    if (!handle.isValid())
        ZQN_THROW_CODE(ConnectionInitializedException, L"Initialisation failed!", StatusInvalidParameter);
    m_handle = std::move(handle);
}

// The clone gets this handle and this connection's budget, but nothing else: contexts, pending
// flags, gathered bytes and the shutdown event stay its own.
void ConnectionBase::shareHandleWith(ConnectionBase &clone) const
{
    clone.m_handle = m_handle;
    clone.m_partialHold.moveTo(m_partialHold.budget());
}

void ConnectionBase::readOutsideSharedBudget()
{
    m_partialHold.moveTo(nullptr);
}

void ConnectionBase::keepRoomOfWholePackets()
{
    m_keepsRoomOfWholePackets = true;
}

void ConnectionBase::releasePacketRoom()
{
    m_partialHold.release();
}

// Called when a packet's last byte has come. By default its room is given back at once; after
// keepRoomOfWholePackets the owner has to do that through releasePacketRoom.
void ConnectionBase::onPacketWhole()
{
    if (!m_keepsRoomOfWholePackets)
        m_partialHold.release();
}

void ConnectionBase::setShutdownEvent(platform::EventHandle event)
{
    m_shutdownEvent = std::move(event);
}

bool ConnectionBase::readInternal(void *buffer, std::uint32_t length, std::uint32_t *bytesRead,
                                  platform::OVERLAPPED *overlapped)
{
    return platform::ReadFile(m_handle, buffer, length, bytesRead, overlapped);
}

bool ConnectionBase::writeInternal(const std::vector<platform::WriteSegment> &segments, std::uint32_t *bytesWritten,
                                   platform::OVERLAPPED *overlapped)
{
    return platform::WriteFileGather(m_handle, segments, bytesWritten, overlapped);
}

bool ConnectionBase::getOverlappedResult(platform::OVERLAPPED *overlapped, std::uint32_t *bytes)
{
    return platform::GetOverlappedResult(m_handle, overlapped, bytes);
}

bool ConnectionBase::cancelIo(platform::OVERLAPPED *overlapped)
{
    return platform::CancelIo(m_handle, overlapped);
}

ConnectionBase::WaitOutcome ConnectionBase::waitForCompletion(IoContext &context, std::uint32_t timeoutMs)
{
    // One deadline covers all rounds of the loop, so wake-ups without a result do not lengthen the
    // time-out.
    const Deadline deadline(timeoutMs);
    for (;;) {
        // The order fixes the result codes tested below: index 0 is the request, index 1 the
        // shutdown event, which is left out when none has been set.
        std::vector<platform::Waitable> objects{platform::overlappedWaitable(m_handle, context.overlapped)};
        if (m_shutdownEvent)
            objects.push_back(platform::Waitable::forEvent(*m_shutdownEvent));
        const std::uint32_t result = platform::waitForAny(objects, deadline.remainingMs());
        if (result == platform::WAIT_OBJECT_0) {
            // Cleared first, so that an ERROR_IO_INCOMPLETE left over from an earlier call cannot
            // send the loop round again.
            platform::setLastError(platform::ERROR_SUCCESS);
            if (getOverlappedResult(&context.overlapped, &context.transferred))
                return WaitOutcome::Completed;
            // The socket woke us but had nothing after all: wait on.
            if (platform::getLastError() == platform::ERROR_IO_INCOMPLETE)
                continue;
            // The last error still holds the reason here, and the callers read it right after this
            // return.
            return WaitOutcome::Failed;
        }
        if (result == platform::WAIT_OBJECT_0 + 1)
            return WaitOutcome::Shutdown;
        if (result == platform::WAIT_TIMEOUT)
            return WaitOutcome::TimedOut;
        // A failed wait: nothing can still move into the buffer, the request ends here.
        cancelIo(&context.overlapped);
        return WaitOutcome::Failed;
    }
}

// Starts the read described by m_readContext or, with `resume`, only waits for the one still
// pending. It returns true with the bytes counted, or false with m_readPending set after a
// time-out; the other outcomes throw.
bool ConnectionBase::readDataEx_internal(std::uint32_t &count, std::uint32_t timeoutMs, bool resume)
{
    count = 0;
    IoContext &context = *m_readContext;
    if (!resume) {
        if (readInternal(context.buffer, context.length, &context.transferred, &context.overlapped)) {
            // A read that succeeds at once without a byte is the end of the stream, not an empty
            // message.
            if (context.transferred == 0)
                ZQN_THROW(ConnectionDisconnectException, L"Disconnected!");
            count = context.transferred;
            m_readPending = false;
            return true;
        }
        const std::uint32_t error = platform::getLastError();
        if (error == platform::ERROR_PIPE_NOT_CONNECTED)
            ZQN_THROW(ConnectionDisconnectException, L"Disconnected!");
        // ERROR_IO_PENDING is no failure: the request is under way and waitForCompletion collects
        // its result.
        if (error != platform::ERROR_IO_PENDING)
            ZQN_THROW_CODE(ConnectionException, L"Error while reading", error);
    }
    switch (waitForCompletion(context, timeoutMs)) {
    case WaitOutcome::Completed:
        count = context.transferred;
        m_readPending = false;
        return true;
    case WaitOutcome::Shutdown:
        ZQN_THROW(ConnectionShutdownException, L"Shutdown event received!");
    case WaitOutcome::TimedOut:
        // The request stays alive in the context; the flag makes the next readDataInto resume it
        // instead of issuing a second read.
        m_readPending = true;
        return false;
    case WaitOutcome::Failed:
        break;
    }
    const std::uint32_t error = platform::getLastError();
    if (isDisconnectError(error))
        ZQN_THROW(ConnectionDisconnectException, L"Disconnected!");
    ZQN_THROW_CODE(ConnectionException, L"Error while getting Overlapped Result", error);
}

// The counterpart of readDataEx_internal for m_writeContext. After a time-out the write is still
// under way, so the memory its segments point to must stay valid until a later call has finished
// it.
bool ConnectionBase::writeDataEx_internal(std::uint32_t &count, std::uint32_t timeoutMs, bool resume)
{
    count = 0;
    IoContext &context = *m_writeContext;
    if (!resume) {
        if (writeInternal(context.segments, &context.transferred, &context.overlapped)) {
            if (context.transferred == 0)
                ZQN_THROW(ConnectionDisconnectException, L"Disconnected while writing!");
            count = context.transferred;
            return true;
        }
        const std::uint32_t error = platform::getLastError();
        if (error != platform::ERROR_IO_PENDING)
            ZQN_THROW_CODE(ConnectionException, L"Error while writing", error);
    }
    switch (waitForCompletion(context, timeoutMs)) {
    case WaitOutcome::Completed:
        count = context.transferred;
        m_writePending = false;
        return true;
    case WaitOutcome::Shutdown:
        ZQN_THROW(ConnectionShutdownException, L"Shutdown event received!");
    case WaitOutcome::TimedOut:
        m_writePending = true;
        return false;
    case WaitOutcome::Failed:
        break;
    }
    ZQN_THROW_CODE(ConnectionException, L"Error while GetOverlappedResult_internal() for writing",
                   platform::getLastError());
}

// Cancels before freeing, because a pending request still refers to the OVERLAPPED inside the
// context. The pointer is null afterwards; the next read or write makes a new context.
void ConnectionBase::freeContext(std::unique_ptr<IoContext> &context)
{
    if (!context)
        return;
    cancelIo(&context->overlapped);
    context.reset();
}

// Makes one read of at most n bytes. A result of 0 with m_readPending set means a time-out, and
// the next call resumes that request: if 100 bytes were asked for first and 40 now, at most 40
// arrive.
std::uint32_t ConnectionBase::readDataInto(std::uint32_t n, void *buffer, std::uint32_t timeoutMs)
{
    if (!m_readContext)
        m_readContext = std::make_unique<IoContext>();
    IoContext &context = *m_readContext;
    const bool resume = m_readPending;
    if (resume) {
        // Nothing has moved into the earlier buffer yet: the resumed read fills
        // this call's buffer, and never more than either call asked for.
        context.length = std::min(context.length, n);
        // The request itself is redirected as well as the context, since the buffer of the
        // timed-out call may no longer exist: readData, for one, drops its vector when it returns
        // without data.
        context.overlapped.length = context.length;
        context.overlapped.buffer = static_cast<char *>(buffer);
    } else {
        context.overlapped = {};
        context.length = n;
        context.transferred = 0;
    }
    context.buffer = static_cast<char *>(buffer);
    std::uint32_t count = 0;
    try {
        readDataEx_internal(count, timeoutMs, resume);
    } catch (...) {
        resetReadState();
        throw;
    }
    return count;
}

void ConnectionBase::resetReadState()
{
    freeContext(m_readContext);
    m_readPending = false;
    // What readExact and readPacket had gathered, and the room they had made for
    // the rest, belongs to a read that has failed: a later read starts afresh.
    // Their memory goes too: a connection that ended in the middle of a large
    // packet keeps none of it.
    std::vector<char>().swap(m_exactGathered);
    m_exactWanted = 0;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<char>().swap(m_incoming);
    m_landing.reset();
    m_landed = 0;
    m_partialHold.release();
}

// Two waits can run out of time, the one for bytes and the one for the packet's admission to the
// budget. In both cases readMore returns 0, and its callers ask here whether to give up for now.
bool ConnectionBase::readTimedOut() const
{
    return m_readPending || m_partialHold.timedOut();
}

// Returns what a single read brings, which may be fewer than n bytes; nullopt means a time-out,
// after which the call can simply be repeated.
std::optional<std::vector<char>> ConnectionBase::readData(std::uint32_t n, std::uint32_t timeoutMs)
{
    std::vector<char> data(n);
    const std::uint32_t count = readDataInto(n, data.data(), timeoutMs);
    if (m_readPending)
        return std::nullopt;
    data.resize(count);
    return data;
}

// Gathers n bytes over as many reads as that takes. After a time-out the part already read and the
// length first asked for are kept, so a resuming call's n is ignored: with 60 of 100 bytes there,
// the next call reads the other 40 whatever it passes. An n of 0 gives an empty vector without
// reading.
std::optional<std::vector<char>> ConnectionBase::readExact(std::uint32_t n, std::uint32_t timeoutMs)
{
    if (m_exactWanted == 0) {
        m_exactWanted = n;
        // The previous result was moved out of this vector; clear() brings it back to a known,
        // empty state.
        m_exactGathered.clear();
    }
    const Deadline deadline(timeoutMs);
    while (m_exactGathered.size() < m_exactWanted) {
        readMore(m_exactGathered, m_exactWanted, deadline.remainingMs());
        if (readTimedOut())
            return std::nullopt;
    }
    m_exactWanted = 0;
    return std::move(m_exactGathered);
}

// Gives the length to gather next, which grows in stages: first the common header, then for a
// version 1 packet its own header, and last the whole length that the header announces, header
// included. readPacket asks again after each read, and the packet is complete once the gathered
// size equals the answer.
std::size_t ConnectionBase::incomingPacketLength() const
{
    if (m_incoming.size() < PacketHeaderLength)
        return PacketHeaderLength;
    if (!isVersion1Header(m_incoming.data()))
        return announcedPacketLength(m_incoming.data(), PacketHeaderLength);
    if (m_incoming.size() < PacketV1HeaderLength)
        return PacketV1HeaderLength;
    return announcedPacketLength(m_incoming.data(), PacketV1HeaderLength);
}

// An empty result means a time-out; calling again continues the same packet. A packet whose
// landing has begun skips the loop, since its header has been dealt with.
ReadPacketResult ConnectionBase::readPacket(std::uint32_t timeoutMs)
{
    const Deadline deadline(timeoutMs);
    while (!m_landing) {
        const std::size_t wanted = incomingPacketLength();
        if (m_incoming.size() == wanted)
            return takeIncomingPacket();
        if (isLandable(m_incoming, wanted)) {
            if (!startLanding(wanted, deadline.remainingMs()))
                return {};
            break;
        }
        readMore(m_incoming, wanted, deadline.remainingMs());
        if (readTimedOut())
            return {};
    }
    return readIntoLanding(deadline.remainingMs());
}

// A large tunnel packet, once a read's length of it has come: its bytes would
// otherwise be gathered, then copied into the packet.
bool ConnectionBase::isLandable(const std::vector<char> &gathered, std::size_t wanted) const
{
    // A packet that is already complete is left to takeIncomingPacket, as is any version 1 packet,
    // for which there is no landing.
    return gathered.size() >= m_partialHold.smallPacketLength() && gathered.size() < wanted
           && !isVersion1Header(gathered.data());
}

// Continues a packet whose first bytes the caller has read itself; `gathered` comes back empty.
// The bytes must not reach past the end of that packet, and no other packet may be in progress,
// because what m_incoming held is dropped.
ReadPacketResult ConnectionBase::readPacketStartedIn(std::vector<char> &gathered, std::uint32_t timeoutMs)
{
    m_incoming.clear();
    m_incoming.swap(gathered);
    return readPacket(timeoutMs);
}

bool ConnectionBase::startLanding(std::size_t wanted, std::uint32_t timeoutMs)
{
    // Admitted already as a rule, when its reads passed the small length.
    if (!admitPacket(wanted, timeoutMs))
        return false;
    // From here on the bytes go straight into the packet's own memory, after the part gathered so
    // far has been copied there.
    m_landing = packetFromHeader(m_incoming.data());
    std::memcpy(m_landing->getData() + PacketHeaderLength, m_incoming.data() + PacketHeaderLength,
                m_incoming.size() - PacketHeaderLength);
    // Counts from the packet's start, header included: if 70,000 of 200,000 bytes were gathered,
    // landing starts at 70,000 and 130,000 are still to come.
    m_landed = m_incoming.size();
    m_incoming.clear();
    shrinkAfterPacket(m_incoming);
    return true;
}

// Fills the rest of the packet in place. On a time-out m_landing and m_landed are kept, so the
// next readPacket comes straight back here and writes behind the last byte received.
ReadPacketResult ConnectionBase::readIntoLanding(std::uint32_t timeoutMs)
{
    const Deadline deadline(timeoutMs);
    const std::size_t length = m_landing->getLength();
    while (m_landed < length) {
        std::size_t room = length - m_landed;
        // A channel delivers at most one message per read.
        if (getReadMode() == platform::Handle::Kind::Message)
            room = std::min<std::size_t>(room, platform::ChannelMessageLength);
        char *into = reinterpret_cast<char *>(m_landing->getData()) + m_landed;
        // A read may bring less than the room offered, so the position advances by what came; a
        // timed-out read adds 0.
        m_landed += readPacketBytes(static_cast<std::uint32_t>(room), into, deadline.remainingMs());
        if (m_readPending)
            return {};
    }
    m_landed = 0;
    onPacketWhole();
    m_landing->setPayLoadInited(true);
    ReadPacketResult result;
    // The move empties m_landing, which tells the next readPacket to begin with a new header.
    result.packet = std::move(m_landing);
    return result;
}

// Appends the bytes of one read to `gathered` and returns their number. The caller must still be
// short of `wanted`, as the difference is taken in unsigned arithmetic.
std::uint32_t ConnectionBase::readMore(std::vector<char> &gathered, std::size_t wanted, std::uint32_t timeoutMs)
{
    const std::size_t have = gathered.size();
    // Of a 200,000-byte packet with 100,000 gathered, 65,536 are asked for now and the other
    // 34,464 by the next read, if this one comes back full.
    std::size_t room = std::min(wanted - have, ReadRoom);
    // A channel delivers at most one message per read.
    if (getReadMode() == platform::Handle::Kind::Message)
        room = std::min<std::size_t>(room, platform::ChannelMessageLength);
    const std::size_t small = m_partialHold.smallPacketLength();
    // Admission is asked for only when this read could take the packet past the small length, so a
    // small packet does not wait for others. On a time-out nothing has been read yet and
    // `gathered` is unchanged.
    if (have + room > small && !admitPacket(wanted, timeoutMs))
        return 0;
    // Past one read's length, the packet's length is reserved: its whole room
    // is made once, and its bytes are never moved to a larger room as they come.
    if (have >= small)
        gathered.reserve(wanted);
    else if (gathered.capacity() < have + room)
        gathered.reserve(std::min(wanted, std::max(2 * gathered.capacity(), have + room)));
    gathered.resize(have + room);
    const std::uint32_t count = readPacketBytes(static_cast<std::uint32_t>(room), gathered.data() + have, timeoutMs);
    // Cuts off the room that was not filled, so the size is again the number of bytes received.
    // After a time-out the count is 0 and the vector is back at its old length.
    gathered.resize(have + count);
    // Whole: from here on its bytes are a packet, no longer one in progress.
    if (gathered.size() == wanted)
        onPacketWhole();
    return count;
}

// Splits the wait so that a stalled packet is noticed even during an infinite call. With 10,000 ms
// left for the caller and 3,000 ms until the packet is due, the read waits 3,000 ms; then the hold
// is asked again and 7,000 ms remain.
std::uint32_t ConnectionBase::readPacketBytes(std::uint32_t room, char *into, std::uint32_t timeoutMs)
{
    const Deadline deadline(timeoutMs);
    for (;;) {
        const std::uint32_t untilDue = m_partialHold.msUntilDue();
        if (untilDue == 0)
            endStalledPacket();
        const std::uint32_t remaining = deadline.remainingMs();
        const std::uint32_t count = readDataInto(room, into, std::min(remaining, untilDue));
        // Returns when the read has completed or when the caller's own time was the limit. Only a
        // wait cut short by the packet's due time goes round again.
        if (!m_readPending || remaining <= untilDue)
            return count;
    }
}

void ConnectionBase::endStalledPacket()
{
    // Logged before the reset, because resetReadState releases the hold whose length is reported
    // here.
    LOG4CPLUS_ERROR(logger(), "A packet of " << m_partialHold.length() << " bytes has not come whole within "
                                             << m_partialHold.stallPeriod().count()
                                             << " ms while other packets wait for its room: ending its connection");
    resetReadState();
    ZQN_THROW(ConnectionDisconnectException, L"Disconnected: its packet in progress stalled!");
}

// Asks the hold for room for the whole packet, not just for the next read. False is a time-out and
// keeps what has been gathered; a shutdown while waiting discards it and throws.
bool ConnectionBase::admitPacket(std::size_t length, std::uint32_t timeoutMs)
{
    switch (m_partialHold.admit(length, m_shutdownEvent.get(), timeoutMs)) {
    case PartialPacketHold::Admission::Admitted:
        return true;
    case PartialPacketHold::Admission::TimedOut:
        return false;
    case PartialPacketHold::Admission::Stopped:
        break;
    }
    resetReadState();
    ZQN_THROW(ConnectionShutdownException, L"Shutdown event received!");
}

// The callers have cleared the vector before, so the swap leaves hardly any memory: a capacity of
// 5 MiB is given back, while one of 3 MiB stays for the next packet.
void ConnectionBase::shrinkAfterPacket(std::vector<char> &gathered)
{
    if (gathered.capacity() > KeptRoom)
        std::vector<char>(gathered.begin(), gathered.end()).swap(gathered);
}

// Requires m_incoming to hold exactly one whole packet. It fills either packetV1 or packet,
// according to the header; the caller has to look at both.
ReadPacketResult ConnectionBase::takeIncomingPacket()
{
    const std::vector<char> &bytes = m_incoming;
    ReadPacketResult result;
    if (isVersion1Header(bytes.data())) {
        result.packetV1 = packetV1FromHeader(bytes.data());
        result.packetV1->setPayLoad(bytes.data() + PacketV1HeaderLength, bytes.size() - PacketV1HeaderLength);
    } else {
        result.packet = packetFromHeader(bytes.data());
        // `bytes` refers to m_incoming, so the payload must be handed over before the vector is
        // cleared below.
        result.packet->setPayLoad(bytes.data() + PacketHeaderLength, bytes.size() - PacketHeaderLength);
    }
    // The room stays for the next packet: making it anew for every packet costs
    // more than the bytes themselves.
    m_incoming.clear();
    shrinkAfterPacket(m_incoming);
    return result;
}

// Returns the number of bytes written, or -1 after a time-out. The write is then still under way,
// and the next call only waits for it: that call's own bytes and n are ignored, and the count
// returned is that of the earlier data.
std::int32_t ConnectionBase::writeData(const void *bytes, std::uint32_t n, std::uint32_t timeoutMs)
{
    if (!m_writeContext)
        m_writeContext = std::make_unique<IoContext>();
    IoContext &context = *m_writeContext;
    const bool resume = m_writePending;
    if (!resume) {
        context.overlapped = {};
        // The copy lets the caller reuse its memory after a time-out, while the pending write goes
        // on reading from the context.
        context.ownedBuffer = std::make_unique<char[]>(n);
        if (n > 0)
            std::memcpy(context.ownedBuffer.get(), bytes, n);
        context.segments.assign(1, {context.ownedBuffer.get(), n});
        context.transferred = 0;
    }
    std::uint32_t count = 0;
    try {
        if (!writeDataEx_internal(count, timeoutMs, resume))
            return -1;
    } catch (...) {
        freeContext(m_writeContext);
        m_writePending = false;
        throw;
    }
    // The segment list still points at the freed copy, but each new write replaces the list before
    // it is used.
    context.ownedBuffer.reset();
    return static_cast<std::int32_t>(count);
}

// Writes the caller's segments without copying them. That works because the wait has no time
// limit: the memory is needed only until this call returns or throws.
std::int32_t ConnectionBase::writeDataInPlace(const std::vector<platform::WriteSegment> &segments)
{
    // A timed write of another user still owns the stream: its bytes go first.
    if (m_writePending)
        writeData(nullptr, 0, INFINITE);
    if (!m_writeContext)
        m_writeContext = std::make_unique<IoContext>();
    IoContext &context = *m_writeContext;
    context.overlapped = {};
    context.ownedBuffer.reset();
    context.segments = segments;
    context.transferred = 0;
    std::uint32_t count = 0;
    try {
        // An infinite wait ends with the write completed or with an exception, so the result needs
        // no check.
        writeDataEx_internal(count, INFINITE, false);
    } catch (...) {
        // m_writePending is already false here, since an earlier timed write was finished above,
        // so only the context has to go.
        freeContext(m_writeContext);
        throw;
    }
    return static_cast<std::int32_t>(count);
}

void ConnectionBase::writePacket(const SharedPtr<packet::BasePacket> &packet)
{
    // With INFINITE the call does not return -1: it ends with the write completed or with an
    // exception.
    writeData(packet->getData(), packet->getLength(), INFINITE);
}

void ConnectionBase::writePacketV1(const common::PacketV1 &packet)
{
    writeData(packet.getData(), packet.getLength(), INFINITE);
}

} // namespace quillmere::connection
