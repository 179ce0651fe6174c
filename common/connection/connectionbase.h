#pragma once

#include "connection/partialpackethold.h"
#include "packet/basepacket.h"
#include "packet/packetv1.h"
#include "platform/event.h"
#include "platform/handle.h"
#include "platform/overlappedio.h"
#include "platform/wait.h"
#include "utilities/baseexception.h"
#include "utilities/sharedptr.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere::connection {

using common::BaseException;
using common::SharedPtr;

// What one read or write is doing: the bytes, how many were asked for and how
// many moved, and the overlapped request that may still be pending.
struct IoContext
{
    platform::OVERLAPPED overlapped;
    std::unique_ptr<char[]> ownedBuffer;
    // A read's buffer and the bytes asked for.
    char *buffer = nullptr;
    std::uint32_t length = 0;
    // A write's bytes, one piece after the other.
    std::vector<platform::WriteSegment> segments;
    std::uint32_t transferred = 0;
};

// One packet as `readPacket` returns it: a tunnel packet or a version-1 packet,
// never both; neither after a time-out.
struct ReadPacketResult
{
    SharedPtr<packet::BasePacket> packet;
    std::unique_ptr<common::PacketV1> packetV1;
};

// A handle to a peer (a pipe end, a socket, a virtual channel) driven with
// overlapped reads and writes. Every wait also watches the shutdown event, so
// that another thread ends a blocked read or write at once by signalling it.
//
// One thread may read while another writes; two readers or two writers on one
// object never run at once. Threads that share a handle use clones.
class ConnectionBase
{
public:
    ZQN_DECLARE_EXCEPTION(ConnectionException, BaseException);
    ZQN_DECLARE_EXCEPTION(ConnectionDisconnectException, BaseException);
    ZQN_DECLARE_EXCEPTION(ConnectionShutdownException, BaseException);
    ZQN_DECLARE_EXCEPTION(ConnectionInitializedException, BaseException);

    ConnectionBase();
    // Never closes the handle: that is `closeConnection`'s job.
    virtual ~ConnectionBase();
    ConnectionBase(const ConnectionBase &) = delete;
    ConnectionBase &operator=(const ConnectionBase &) = delete;

    // Refuses an invalid handle with "Initialisation failed!". The handle's kind is
    // the read mode: a stream is read header first, a channel one message a read.
    void initConnection(platform::Handle handle);
    virtual int closeConnection() = 0;
    // A new object of the same class on the same handle, with its own state and
    // no shutdown event.
    virtual std::unique_ptr<ConnectionBase> clone() const = 0;

    void setShutdownEvent(platform::EventHandle event);
    // Reads outside the process's partial packet budget, which the connections
    // that servers accept share. For a client's connection, the process's one
    // link to its peer (the relay's tunnel): it then never waits for room that
    // the others hold, and holds at most the one packet it is reading.
    void readOutsideSharedBudget();
    // From now on a packet that has come whole keeps its room in the budget
    // until `releasePacketRoom`: for a reader that may wait with the packet
    // before it passes it on, so that the packets waiting so count against the
    // budget too, however many connections hold one.
    void keepRoomOfWholePackets();
    // The whole packet has gone on, or is given up: its room goes.
    void releasePacketRoom();
    platform::Handle::Kind getReadMode() const { return m_handle.kind(); }
    void setConnected(int connected) { m_connected = connected; }
    bool isConnected() const { return m_connected != 0; }
    bool isReadPending() const { return m_readPending; }
    bool isWritePending() const { return m_writePending; }
    const platform::Handle &handle() const { return m_handle; }

    // Up to n bytes in a new buffer; nothing on time-out (the read stays pending
    // and the next read continues it).
    std::optional<std::vector<char>> readData(std::uint32_t n, std::uint32_t timeoutMs);
    // Up to n bytes into the caller's buffer; 0 on time-out. A read that resumes
    // a pending one fills this call's buffer, never the earlier call's, with at
    // most the smaller of the two sizes.
    std::uint32_t readDataInto(std::uint32_t n, void *buffer, std::uint32_t timeoutMs);
    // Exactly n bytes; nothing on time-out. The bytes gathered so far are kept,
    // and the next call goes on gathering them for the size first asked for.
    std::optional<std::vector<char>> readExact(std::uint32_t n, std::uint32_t timeoutMs);
    // One whole packet. A time-out keeps the bytes read so far; the next call
    // goes on with the same packet. Once a read's length of a large tunnel
    // packet has come, the rest lands in the packet itself.
    ReadPacketResult readPacket(std::uint32_t timeoutMs);
    // Whether the rest of a packet of `wanted` bytes, whose first bytes are
    // `gathered`, would land in the packet itself.
    bool isLandable(const std::vector<char> &gathered, std::size_t wanted) const;
    // readPacket for a packet whose first bytes another reader of this
    // connection gathered; it takes them, and leaves `gathered` empty. Only
    // while this object reads no packet of its own.
    ReadPacketResult readPacketStartedIn(std::vector<char> &gathered, std::uint32_t timeoutMs);
    // One read's worth of the bytes `gathered` still lacks to hold `wanted`,
    // appended to it; returns how many came (0 on time-out, as readDataInto).
    // Room is made as the bytes come, never for more than `wanted`: a peer that
    // announces a large packet and sends little of it holds little memory. Past
    // one read's length, a packet first waits for its length in the process's
    // partial packet budget (the time-out and the shutdown event end that wait
    // as they end a read); once that much has come, it gets its whole room at
    // once (whose pages are touched only as its bytes come). It gives its length
    // back once `gathered` holds it whole (or, when the connection keeps the room
    // of whole packets, at `releasePacketRoom`). A packet that has stalled while other
    // packets wait for its room (see PartialPacketBudget) is given up, and the
    // read ends with ConnectionDisconnectException: the peer is dropped.
    std::uint32_t readMore(std::vector<char> &gathered, std::size_t wanted, std::uint32_t timeoutMs);
    // After a packet has been taken from the front of `gathered`: the room of a
    // large packet goes with it, a small room stays for the next.
    static void shrinkAfterPacket(std::vector<char> &gathered);
    // The memory an unfinished readPacket or readExact holds for its bytes.
    std::size_t gatheringCapacity() const
    {
        return m_incoming.capacity() + m_exactGathered.capacity() + (m_landing ? m_landing->getLength() : 0);
    }

    // Writes a copy of the bytes; -1 on time-out (the write stays pending and the
    // next write finishes it, ignoring its own bytes).
    std::int32_t writeData(const void *bytes, std::uint32_t n, std::uint32_t timeoutMs);
    // Writes the caller's pieces one behind the other without time-out, in as
    // few system calls as the socket allows; on a channel each piece keeps
    // messages of its own. Together they must fit a 32-bit count.
    std::int32_t writeDataInPlace(const std::vector<platform::WriteSegment> &segments);
    void writePacket(const SharedPtr<packet::BasePacket> &packet);
    void writePacketV1(const common::PacketV1 &packet);

protected:
    virtual bool readInternal(void *buffer, std::uint32_t length, std::uint32_t *bytesRead,
                              platform::OVERLAPPED *overlapped);
    virtual bool writeInternal(const std::vector<platform::WriteSegment> &segments, std::uint32_t *bytesWritten,
                               platform::OVERLAPPED *overlapped);
    virtual bool getOverlappedResult(platform::OVERLAPPED *overlapped, std::uint32_t *bytes);
    virtual bool cancelIo(platform::OVERLAPPED *overlapped);

    // Gives a clone this object's handle and the budget it reads within, and nothing else.
    void shareHandleWith(ConnectionBase &clone) const;

    platform::Handle m_handle;

private:
    enum class WaitOutcome { Completed, Failed, Shutdown, TimedOut };

    bool readDataEx_internal(std::uint32_t &count, std::uint32_t timeoutMs, bool resume);
    bool writeDataEx_internal(std::uint32_t &count, std::uint32_t timeoutMs, bool resume);
    WaitOutcome waitForCompletion(IoContext &context, std::uint32_t timeoutMs);
    std::uint32_t readInto(IoContext &context, std::uint32_t timeoutMs);
    void prepareRead(char *buffer, std::uint32_t n);
    void freeContext(std::unique_ptr<IoContext> &context);
    // After a read that ended with an exception.
    void resetReadState();
    // Whether the last read ended by its time-out, in the read or in the wait for room.
    bool readTimedOut() const;
    // False when the time ran out before a packet of `length` had its room.
    bool admitPacket(std::size_t length, std::uint32_t timeoutMs);
    std::size_t incomingPacketLength() const;
    ReadPacketResult takeIncomingPacket();
    // False when the time ran out before the packet had its room.
    bool startLanding(std::size_t wanted, std::uint32_t timeoutMs);
    ReadPacketResult readIntoLanding(std::uint32_t timeoutMs);
    // readDataInto for the bytes of a packet in progress. While the packet
    // holds room that others wait for, the read also wakes when the packet is
    // due to be whole, and a packet that is overdue ends its connection.
    std::uint32_t readPacketBytes(std::uint32_t room, char *into, std::uint32_t timeoutMs);
    [[noreturn]] void endStalledPacket();
    void onPacketWhole();

    platform::EventHandle m_shutdownEvent;
    std::unique_ptr<IoContext> m_readContext;
    bool m_readPending = false;
    std::unique_ptr<IoContext> m_writeContext;
    bool m_writePending = false;
    int m_connected = 0;
    // The bytes of an unfinished readExact and the size it was asked for.
    std::vector<char> m_exactGathered;
    std::uint32_t m_exactWanted = 0;
    // The bytes of the packet that readPacket is gathering.
    std::vector<char> m_incoming;
    // The large packet that readPacket fills in place, and how many of its bytes
    // are there.
    SharedPtr<packet::BasePacket> m_landing;
    std::size_t m_landed = 0;
    PartialPacketHold m_partialHold;
    bool m_keepsRoomOfWholePackets = false;
};

} // namespace quillmere::connection
