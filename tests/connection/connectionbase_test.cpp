#include "connection/connectionpipe.h"
#include "connection/connectiontcpip.h"
#include "connection/partialpacketbudget.h"
#include "connection/partialpackethold.h"
#include "connectiontesting.h"
#include "packet/unkownpacket.h"
#include "packet/v1wrapperpacket.h"
#include "platform/peersocket.h"
#include "platform/windowserror.h"
#include "support/socketpair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace quillmere::connection;
using namespace connectiontesting;
using platform::INFINITE;

namespace {

using Exception = quillmere::common::BaseException;

// One connection on one end of a socket pair; the test plays the peer.
class ConnectionPair : public ::testing::Test
{
protected:
    void open(platform::Handle::Kind kind)
    {
        auto ends = testing_support::createSocketPair(kind);
        ASSERT_TRUE(ends.first.isValid());
        connection.initConnection(ends.first);
        connection.setShutdownEvent(shutdown);
        peer = ends.second;
    }

    void send(const std::vector<char> &bytes) { ASSERT_TRUE(platform::sendAll(peer, bytes.data(), bytes.size())); }

    Watchdog watchdog;
    ConnectionTcpIp connection;
    platform::Handle peer;
    platform::EventHandle shutdown = platform::createEvent(platform::Event::Reset::Manual);
};

struct PiecesCase
{
    const char *name;
    std::vector<char> bytes;
    bool expectVersion1;
    bool expectUnknown;
    // A wrapper packet whose payload is one whole version-1 packet: what its
    // writer asks of it shows that the packet counts as filled.
    bool wrapsVersion1 = false;
};

void PrintTo(const PiecesCase &c, std::ostream *out)
{
    *out << c.name;
}

// A wrapper packet on the wire around the bytes of a version-1 packet.
std::vector<char> wrapperBytes(const std::vector<char> &wrapped)
{
    const wire::Bytes payload(wrapped.begin(), wrapped.end());
    return chars(wire::packet({2, quillmere::packet::V1WrapperPacket::TypeId, 9, 3, 0}, payload));
}

class PacketInPieces : public ConnectionPair, public ::testing::WithParamInterface<PiecesCase>
{};

// Each piece is read with time-out 0 before the next is sent: the partial packet
// must survive every time-out and come out whole at the end, and nothing of the
// packet that follows may be taken with it.
TEST_P(PacketInPieces, ArrivesWholeAfterTimeOuts)
{
    const auto &c = GetParam();
    open(platform::Handle::Kind::Stream);
    // The later cuts fall around the length past which a large packet's bytes
    // land in the packet itself.
    const std::size_t cuts[] = {5, 31, 33, 39, 41, 90, 65535, 65567, 65569, 100000, 150001};
    std::size_t sent = 0;
    for (const std::size_t cut : cuts) {
        if (cut >= c.bytes.size())
            break;
        send({c.bytes.begin() + sent, c.bytes.begin() + cut});
        sent = cut;
        const ReadPacketResult nothing = connection.readPacket(0);
        EXPECT_FALSE(nothing.packet || nothing.packetV1) << "after " << cut << " bytes";
    }
    const auto follower = packetBytes(0x0008FFFF, 3, 7);
    std::vector<char> rest(c.bytes.begin() + sent, c.bytes.end());
    rest.insert(rest.end(), follower.begin(), follower.end());
    send(rest);

    ReadPacketResult result = connection.readPacket(INFINITE);
    if (c.expectVersion1) {
        ASSERT_TRUE(result.packetV1);
        EXPECT_FALSE(result.packet);
        EXPECT_EQ(bytesOf(*result.packetV1), c.bytes);
    } else {
        ASSERT_TRUE(result.packet);
        EXPECT_EQ(bytesOf(*result.packet), c.bytes);
        if (const auto *wrapper = dynamic_cast<const quillmere::packet::V1WrapperPacket *>(result.packet.get())) {
            EXPECT_EQ(wrapper->holdsOneVersion1Packet(), c.wrapsVersion1);
        }
        EXPECT_EQ(dynamic_cast<quillmere::packet::UnkownPacket *>(result.packet.get()) != nullptr, c.expectUnknown);
    }
    const ReadPacketResult next = connection.readPacket(INFINITE);
    ASSERT_TRUE(next.packet);
    EXPECT_EQ(bytesOf(*next.packet), follower);
}

INSTANTIATE_TEST_SUITE_P(
    StreamMode, PacketInPieces,
    ::testing::Values(PiecesCase{"registered_type", packetBytes(0x0008FFFF, 100, 3, 9), false, false},
                      PiecesCase{"empty_payload", packetBytes(0x0008FFFF, 0, 3), false, false},
                      PiecesCase{"large", wrapperBytes(packetV1Bytes(200003)), false, false, true},
                      PiecesCase{"unregistered_type_keeps_its_bytes", packetBytes(0x00012345, 70, 4, 2, 'a'), false,
                                 true},
                      PiecesCase{"version_1_takes_exactly_its_bytes", packetV1Bytes(60), true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A channel carries at most 1800 bytes per message: a longer packet comes in
// several messages and must be joined, and the packet after it stays intact.
TEST_F(ConnectionPair, MessageModeJoinsMessagesOfOnePacket)
{
    open(platform::Handle::Kind::Message);
    ConnectionTcpIp writer;
    writer.initConnection(peer);
    const auto large = packetBytes(0x00012345, 5000, 1, 1, 'x');
    const auto small = packetBytes(0x00012345, 10, 1, 2);
    auto largePacket = quillmere::packet::UnkownPacket::create();
    largePacket->initByStream(large.data(), large.size(), false);
    writer.writePacket(quillmere::common::SharedPtr<quillmere::packet::BasePacket>(std::move(largePacket)));
    send(small);

    const ReadPacketResult first = connection.readPacket(INFINITE);
    ASSERT_TRUE(first.packet);
    EXPECT_EQ(bytesOf(*first.packet), large);
    const ReadPacketResult second = connection.readPacket(INFINITE);
    ASSERT_TRUE(second.packet);
    EXPECT_EQ(bytesOf(*second.packet), small);
}

// Message `index` of a peer's sequence, with bytes of its own: a message handed
// out of order, or joined with another, shows.
std::vector<char> numberedMessage(std::size_t index, std::size_t length)
{
    std::vector<char> message(length);
    for (std::size_t i = 0; i < length; ++i)
        message[i] = static_cast<char>(index * 7 + i);
    return message;
}

std::vector<std::size_t> repeated(std::initializer_list<std::size_t> lengths, std::size_t times)
{
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < times; ++i)
        all.insert(all.end(), lengths);
    return all;
}

enum class ChannelEnd { StaysOpen, PeerCloses, MessageTooLong };

struct ChannelReadCase
{
    const char *name;
    // Each a message of its own.
    std::vector<std::size_t> lengths;
    // What every read asks for.
    std::uint32_t readLength;
    ChannelEnd end;
    // All sent (and the end) before the first read, so that one receive takes
    // the messages and the end together; else sent while the reads go on.
    bool sentBeforeReading;
};

void PrintTo(const ChannelReadCase &c, std::ostream *out)
{
    *out << c.name;
}

class ChannelReads : public ConnectionPair, public ::testing::WithParamInterface<ChannelReadCase>
{};

// A channel's messages come in many to a system call and go out one to a read:
// no read spans two messages, a short read leaves its message's tail in front,
// and the end of the channel, or a message that no channel carries, comes only
// after every message sent before it.
TEST_P(ChannelReads, HandOutEveryMessageInOrderAndTheEndLast)
{
    const auto &c = GetParam();
    open(platform::Handle::Kind::Message);
    auto sending = std::async(std::launch::async, [&] {
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            const auto message = numberedMessage(i, c.lengths[i]);
            if (!platform::sendAll(peer, message.data(), message.size()))
                return false;
        }
        if (c.end == ChannelEnd::MessageTooLong && !testing_support::sendOneMessage(peer, std::vector<char>(2000, 'L')))
            return false;
        if (c.end == ChannelEnd::PeerCloses)
            peer.close();
        return true;
    });
    if (c.sentBeforeReading) {
        ASSERT_TRUE(sending.get());
    }
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
        const auto message = numberedMessage(i, c.lengths[i]);
        for (std::size_t offset = 0; offset < message.size();) {
            const auto piece = connection.readData(c.readLength, INFINITE);
            ASSERT_TRUE(piece.has_value());
            const std::size_t expected = std::min<std::size_t>(c.readLength, message.size() - offset);
            ASSERT_EQ(*piece, std::vector<char>(message.begin() + offset, message.begin() + offset + expected))
                << "message " << i << " at " << offset;
            offset += expected;
        }
    }
    if (!c.sentBeforeReading) {
        ASSERT_TRUE(sending.get());
    }
    switch (c.end) {
    case ChannelEnd::StaysOpen:
        EXPECT_FALSE(connection.readData(c.readLength, 0).has_value()) << "a message came twice";
        break;
    case ChannelEnd::PeerCloses:
        EXPECT_THROW(connection.readData(c.readLength, INFINITE), ConnectionBase::ConnectionDisconnectException);
        break;
    case ChannelEnd::MessageTooLong: {
        const auto refused =
            thrownBy<ConnectionBase::ConnectionException>([&] { connection.readData(c.readLength, INFINITE); });
        ASSERT_TRUE(refused) << "a message longer than a channel carries was read";
        EXPECT_EQ(refused->code(), platform::ERROR_INSUFFICIENT_BUFFER);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(
    MessageMode, ChannelReads,
    ::testing::Values(
        ChannelReadCase{"many_batches", repeated({1800, 1, 700, 64}, 60), 1800, ChannelEnd::StaysOpen, false},
        ChannelReadCase{"short_reads_leave_the_tail_in_front", {1800, 5, 1000, 1800}, 512, ChannelEnd::StaysOpen,
                        true},
        ChannelReadCase{"peer_closes_behind_a_few_messages", {100, 1800, 3}, 1800, ChannelEnd::PeerCloses, true},
        ChannelReadCase{"peer_closes_while_batches_come", repeated({100}, 150), 1800, ChannelEnd::PeerCloses, false},
        ChannelReadCase{"message_too_long_behind_good_ones", {100, 200}, 1800, ChannelEnd::MessageTooLong, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Packets that come in one piece are read in one system call; what the first
// read took beyond its packet belongs to the stream, not to the object that
// read it: a clone, as a reader thread gets after a handshake, reads on from
// there.
TEST_F(ConnectionPair, StreamBytesReadAheadReachTheClone)
{
    open(platform::Handle::Kind::Stream);
    const auto first = packetBytes(0x00012345, 64, 1, 1);
    const auto second = packetBytes(0x00012345, 64, 1, 2);
    const auto large = packetBytes(0x00012345, 200 * 1024, 1, 3, 'L');
    std::vector<char> all = first;
    all.insert(all.end(), second.begin(), second.end());
    all.insert(all.end(), large.begin(), large.end());
    auto sending = std::async(std::launch::async, [&] { return platform::sendAll(peer, all.data(), all.size()); });
    const ReadPacketResult handshake = connection.readPacket(INFINITE);
    ASSERT_TRUE(handshake.packet);
    EXPECT_EQ(bytesOf(*handshake.packet), first);
    const auto clone = connection.clone();
    for (const auto &expected : {second, large}) {
        const ReadPacketResult next = clone->readPacket(INFINITE);
        ASSERT_TRUE(next.packet);
        EXPECT_TRUE(bytesOf(*next.packet) == expected);
    }
    EXPECT_TRUE(sending.get());
}

// A read that timed out is resumed by the next one, into the next one's buffer:
// the first buffer is gone by then (AddressSanitizer watches), and the read
// never takes more than either call asked for.
TEST_F(ConnectionPair, ResumedReadFillsTheNewBuffer)
{
    open(platform::Handle::Kind::Stream);
    EXPECT_FALSE(connection.readData(16, 0).has_value());
    EXPECT_TRUE(connection.isReadPending());
    send({'a', 'b', 'c', 'd', 'e', 'f'});
    const auto resumed = connection.readData(4, INFINITE);
    ASSERT_TRUE(resumed.has_value());
    EXPECT_EQ(*resumed, (std::vector<char>{'a', 'b', 'c', 'd'}));
    EXPECT_FALSE(connection.isReadPending());
    EXPECT_EQ(connection.readData(100, INFINITE), (std::vector<char>{'e', 'f'}));
}

// The bytes gathered before a time-out stay gathered: the next call hands them
// out in front of the rest, and takes nothing of what follows.
TEST_F(ConnectionPair, ReadExactKeepsItsBytesOverATimeOut)
{
    open(platform::Handle::Kind::Stream);
    send({'a', 'b', 'c', 'd'});
    EXPECT_FALSE(connection.readExact(10, 0).has_value());
    send({'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'});
    EXPECT_EQ(connection.readExact(10, INFINITE),
              (std::vector<char>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}));
    EXPECT_EQ(connection.readExact(2, INFINITE), (std::vector<char>{'k', 'l'}));
}

struct FailedReadCase
{
    const char *name;
    // Part of what the call waits for: the call blocks for the rest.
    std::vector<char> partial;
    std::function<bool(ConnectionBase &)> readsSomething;
};

void PrintTo(const FailedReadCase &c, std::ostream *out)
{
    *out << c.name;
}

std::vector<char> headerOf(std::vector<char> packet)
{
    packet.resize(32);
    return packet;
}

class FailedRead : public ConnectionPair, public ::testing::WithParamInterface<FailedReadCase>
{};

// A read that ended with an exception leaves nothing behind: the next read
// neither hands out the old bytes nor the room made for the rest (zeros).
TEST_P(FailedRead, LeavesNoStaleBytes)
{
    open(platform::Handle::Kind::Stream);
    send(GetParam().partial);
    shutdown->set();
    EXPECT_THROW(GetParam().readsSomething(connection), ConnectionBase::ConnectionShutdownException);
    shutdown->reset();
    EXPECT_FALSE(GetParam().readsSomething(connection)) << "the failed read's bytes came out";
}

INSTANTIATE_TEST_SUITE_P(
    Connection, FailedRead,
    ::testing::Values(FailedReadCase{"packet_after_its_header", headerOf(packetBytes(0x00012345, 100, 1, 1)),
                                     [](ConnectionBase &c) {
                                         const ReadPacketResult result = c.readPacket(0);
                                         return result.packet || result.packetV1;
                                     }},
                      FailedReadCase{"exact_bytes",
                                     {'a', 'b', 'c', 'd'},
                                     [](ConnectionBase &c) { return c.readExact(10, 0).has_value(); }}),
    [](const auto &info) { return std::string(info.param.name); });

// A packet that announces the largest length there may be and brings little of it.
std::vector<char> largestAnnouncedWithLittleSent(const std::vector<char> &packet)
{
    return withAnnouncedLength(packet, quillmere::packet::MaxPacketLength);
}

struct AnnouncedCase
{
    const char *name;
    platform::Handle::Kind kind;
    std::vector<char> sent;
    // Waits for more than was sent: with time-out 0 it gives up, with INFINITE it
    // blocks until the peer hangs up.
    std::function<void(ConnectionBase &, std::uint32_t)> read;
};

void PrintTo(const AnnouncedCase &c, std::ostream *out)
{
    *out << c.name;
}

class AnnouncedButNotSent : public ConnectionPair, public ::testing::WithParamInterface<AnnouncedCase>
{};

// Memory is taken as the bytes come, not as the peer announces them: many peers
// that announce large packets and send little must not exhaust the host. And a
// connection that ends keeps nothing of the packet it was gathering.
TEST_P(AnnouncedButNotSent, HoldsOnlyWhatCameAndNothingOnceTheConnectionEnds)
{
    const auto &c = GetParam();
    open(c.kind);
    send(c.sent);
    c.read(connection, 0);
    c.read(connection, 0);
    EXPECT_LT(connection.gatheringCapacity(), 1024u * 1024u);
    peer.close();
    EXPECT_THROW(c.read(connection, INFINITE), ConnectionBase::ConnectionDisconnectException);
    EXPECT_EQ(connection.gatheringCapacity(), 0u);
}

const auto readsPacket = [](ConnectionBase &c, std::uint32_t timeoutMs) { c.readPacket(timeoutMs); };

INSTANTIATE_TEST_SUITE_P(
    Connection, AnnouncedButNotSent,
    ::testing::Values(
        AnnouncedCase{"packet", platform::Handle::Kind::Stream,
                      largestAnnouncedWithLittleSent(packetBytes(0x00012345, 1000)), readsPacket},
        AnnouncedCase{"version_1_packet", platform::Handle::Kind::Stream,
                      largestAnnouncedWithLittleSent(packetV1Bytes(1000)), readsPacket},
        AnnouncedCase{"packet_over_channel_messages", platform::Handle::Kind::Message,
                      largestAnnouncedWithLittleSent(packetBytes(0x00012345, 4000)), readsPacket},
        AnnouncedCase{"exact_bytes", platform::Handle::Kind::Stream, std::vector<char>(1000, 'x'),
                      [](ConnectionBase &c, std::uint32_t timeoutMs) {
                          c.readExact(quillmere::packet::MaxPacketLength, timeoutMs);
                      }}),
    [](const auto &info) { return std::string(info.param.name); });

struct BlockedCallCase
{
    const char *name;
    const wchar_t *function;
    // Blocks: reads from a quiet peer, or writes more than the socket buffers hold.
    std::function<void(ConnectionBase &)> call;
};

void PrintTo(const BlockedCallCase &c, std::ostream *out)
{
    *out << c.name;
}

class BlockedCall : public ConnectionPair, public ::testing::WithParamInterface<BlockedCallCase>
{};

TEST_P(BlockedCall, EndsWhenTheShutdownEventIsSet)
{
    open(platform::Handle::Kind::Stream);
    auto blocked = std::async(std::launch::async, [this] { GetParam().call(connection); });
    shutdown->set();
    const auto ended = thrownBy<ConnectionBase::ConnectionShutdownException>([&] { blocked.get(); });
    ASSERT_TRUE(ended) << "the call did not end with the shutdown";
    EXPECT_EQ(ended->message(), L"Shutdown event received!");
    EXPECT_EQ(ended->function(), GetParam().function);
}

INSTANTIATE_TEST_SUITE_P(
    Connection, BlockedCall,
    ::testing::Values(BlockedCallCase{"read", L"quillmere::connection::ConnectionBase::readDataEx_internal",
                                      [](ConnectionBase &c) { c.readPacket(INFINITE); }},
                      BlockedCallCase{"write", L"quillmere::connection::ConnectionBase::writeDataEx_internal",
                                      [](ConnectionBase &c) {
                                          const std::vector<char> lots(16 * 1024 * 1024, 'w');
                                          c.writeData(lots.data(), static_cast<std::uint32_t>(lots.size()), INFINITE);
                                      }}),
    [](const auto &info) { return std::string(info.param.name); });

// Writing to a closed peer must not raise SIGPIPE: the process lives on and the
// write reports the broken pipe.
TEST_F(ConnectionPair, PeerThatClosesIsADisconnect)
{
    open(platform::Handle::Kind::Stream);
    auto reading = std::async(std::launch::async, [this] { connection.readPacket(INFINITE); });
    peer.close();
    const auto disconnected = thrownBy<ConnectionBase::ConnectionDisconnectException>([&] { reading.get(); });
    ASSERT_TRUE(disconnected);
    EXPECT_EQ(disconnected->message(), L"Disconnected!");

    const char byte = 1;
    const auto broken =
        thrownBy<ConnectionBase::ConnectionException>([&] { connection.writeData(&byte, 1, INFINITE); });
    ASSERT_TRUE(broken) << "writing to a closed peer succeeded";
    EXPECT_EQ(broken->message(), L"Error while writing");
    EXPECT_EQ(broken->code(), platform::ERROR_BROKEN_PIPE);
}

struct BadLengthCase
{
    const char *name;
    std::uint32_t length;
};

void PrintTo(const BadLengthCase &c, std::ostream *out)
{
    *out << c.name;
}

class BadLength : public ConnectionPair, public ::testing::WithParamInterface<BadLengthCase>
{};

// The length field is the peer's word: it is checked before it sizes anything.
TEST_P(BadLength, IsRefusedBeforeAllocating)
{
    open(platform::Handle::Kind::Stream);
    auto header = wire::packet({2, 0x00012345});
    wire::setField(header, wire::LengthOffset, GetParam().length);
    send(chars(header));
    EXPECT_THROW(connection.readPacket(INFINITE), ConnectionBase::ConnectionException);
}

INSTANTIATE_TEST_SUITE_P(StreamMode, BadLength,
                         ::testing::Values(BadLengthCase{"shorter_than_its_header", 31},
                                           BadLengthCase{"beyond_the_largest_packet",
                                                         quillmere::packet::MaxPacketLength + 1},
                                           BadLengthCase{"four_gigabytes", 0xFFFFFFFF}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ConnectionWithoutHandle, FailsWithInvalidHandle)
{
    ConnectionPipe connection;
    EXPECT_EQ(connection.closeConnection(), 0);
    EXPECT_FALSE(connection.isConnected());
    const auto unread = thrownBy<ConnectionBase::ConnectionException>([&] { connection.readData(4, INFINITE); });
    ASSERT_TRUE(unread) << "a read without a handle succeeded";
    EXPECT_EQ(unread->message(), L"Error while reading");
    EXPECT_EQ(unread->code(), platform::ERROR_INVALID_HANDLE);
    const auto refused = thrownBy<ConnectionBase::ConnectionInitializedException>(
        [&] { connection.initConnection(platform::Handle()); });
    ASSERT_TRUE(refused) << "an invalid handle was accepted";
    EXPECT_EQ(refused->message(), L"Initialisation failed!");
    EXPECT_EQ(refused->code(), 0xC0000008u);
}

// The descriptor number of a closed handle is reused at once; a clone must then
// see no handle rather than somebody else's file.
TEST(ConnectionClone, SeesTheHandleClosedByItsOwner)
{
    auto ends = testing_support::createSocketPair(platform::Handle::Kind::Stream);
    ConnectionPipe owner;
    owner.initConnection(ends.first);
    const auto clone = owner.clone();
    EXPECT_NE(owner.closeConnection(), 0);
    ends.first = {};
    const auto reused = testing_support::createSocketPair(platform::Handle::Kind::Stream);
    try {
        clone->readData(4, 0);
        FAIL() << "the clone read after the owner closed";
    } catch (const ConnectionBase::ConnectionException &e) {
        EXPECT_EQ(e.code(), platform::ERROR_INVALID_HANDLE);
    }
}

// The connection reads a large packet while other readers of the process hold
// or wait for room in the budget for packets in progress, whose stall period is
// short for the time of the test.
class ConnectionBesideOtherReaders : public ConnectionPair, public ::testing::WithParamInterface<HandleKindCase>
{
protected:
    using Admission = PartialPacketHold::Admission;

    ConnectionBesideOtherReaders() { budget.setStallPeriod(std::chrono::milliseconds(50)); }
    ~ConnectionBesideOtherReaders() override { budget.setStallPeriod(stallPeriod); }

    // Sends as a peer of the connection's kind does: a channel in messages.
    void sendFromPeer(const std::vector<char> &bytes)
    {
        ConnectionTcpIp writer;
        writer.initConnection(peer);
        EXPECT_EQ(writer.writeData(bytes.data(), static_cast<std::uint32_t>(bytes.size()), INFINITE),
                  static_cast<std::int32_t>(bytes.size()));
    }

    PartialPacketBudget &budget = PartialPacketBudget::process();
    const std::chrono::milliseconds stallPeriod = budget.stallPeriod();
    PartialPacketHold other{budget};
    const std::vector<char> packet = packetBytes(0x00012345, 1024 * 1024, 1, 1, 'p');
};

// A packet that holds room and stalls while another waits for room is given
// up, its connection ended and its room handed to the one that waits.
TEST_P(ConnectionBesideOtherReaders, APacketThatStallsWhileAnotherWaitsIsGivenUp)
{
    open(GetParam().kind);
    auto reading = std::async(std::launch::async, [this] { connection.readPacket(INFINITE); });
    sendFromPeer({packet.begin(), packet.begin() + 100 * 1024});
    while (budget.reserved() == 0)
        std::this_thread::yield();
    ASSERT_EQ(other.admit(budget.bound(), nullptr, 0), Admission::TimedOut);

    const auto ended = thrownBy<ConnectionBase::ConnectionDisconnectException>([&] { reading.get(); });
    ASSERT_TRUE(ended) << "the stalled packet kept its room";
    EXPECT_EQ(other.admit(budget.bound(), nullptr, INFINITE), Admission::Admitted);
    EXPECT_EQ(connection.gatheringCapacity(), 0u);
}

// A client's connection reads outside the budget: it neither waits for the
// room that others hold nor is given up when it stalls while others wait.
TEST_P(ConnectionBesideOtherReaders, AConnectionOutsideTheBudgetNeitherWaitsNorIsGivenUp)
{
    open(GetParam().kind);
    connection.readOutsideSharedBudget();
    ASSERT_EQ(other.admit(budget.bound(), nullptr, 0), Admission::Admitted);
    PartialPacketHold waiting(budget);
    ASSERT_EQ(waiting.admit(budget.bound(), nullptr, 0), Admission::TimedOut);

    auto reading = std::async(std::launch::async, [this] { return connection.readPacket(INFINITE); });
    const std::size_t half = packet.size() / 2;
    sendFromPeer({packet.begin(), packet.begin() + half});
    // Silent for longer than the stall period.
    std::this_thread::sleep_for(budget.stallPeriod() * 4);
    sendFromPeer({packet.begin() + half, packet.end()});
    const ReadPacketResult result = reading.get();
    ASSERT_TRUE(result.packet);
    EXPECT_EQ(bytesOf(*result.packet), packet);
    EXPECT_EQ(budget.reserved(), budget.bound()) << "the connection took room";
}

INSTANTIATE_TEST_SUITE_P(Connection, ConnectionBesideOtherReaders, bothHandleKinds(), handleKindName);

} // namespace
