#include "connection/connectiontcpip.h"
#include "connection/partialpacketbudget.h"
#include "connection/partialpackethold.h"
#include "connectiontesting.h"
#include "packet/unkownpacket.h"
#include "packet/v1wrapperpacket.h"
#include "platform/peersocket.h"
#include "support/descriptorshortage.h"
#include "support/socketpair.h"
#include "support/testthreads.h"

#include <gtest/gtest.h>

#include <system_error>
#include <thread>

using namespace quillmere::connection;
using namespace connectiontesting;
using namespace testing_support;
using quillmere::connection::PartialPacketBudget;
using quillmere::connection::PartialPacketHold;
using quillmere::packet::BasePacket;
using quillmere::packet::V1WrapperPacket;

namespace {

std::vector<char> joined(std::initializer_list<std::vector<char>> parts)
{
    std::vector<char> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A reader and a writer on one end of a socket pair; the test plays the peer on
// the other end.
class ThreadPair : public ::testing::Test
{
public:
    static constexpr int ConnectionId = 5;

protected:
    template <class Writer = QueueWriter>
    void start(platform::Handle::Kind kind)
    {
        auto ends = testing_support::createSocketPair(kind);
        connection.initConnection(ends.first);
        peer = ends.second;
        auto writerContext = std::make_shared<ConnectionThreadContext>();
        quillmere::thread::startThreadPair(
            std::make_unique<QueueingReader>(connection.clone(), ConnectionId, readerContext, writerContext, received),
            readerContext,
            std::make_unique<Writer>(connection.clone(), ConnectionId, writerContext, readerContext, outgoing),
            writerContext);
    }

    void send(const std::vector<char> &bytes) { ASSERT_TRUE(platform::sendAll(peer, bytes.data(), bytes.size())); }

    void expectBothEnded()
    {
        readerContext->waitForEnd();
        EXPECT_TRUE(readerContext->isFinished());
    }

    Watchdog watchdog;
    ConnectionTcpIp connection;
    platform::Handle peer;
    SyncedPacketQueue received;
    SyncedPacketQueue outgoing;
    SharedPtr<ConnectionThreadContext> readerContext = std::make_shared<ConnectionThreadContext>();
};

struct MessageCase
{
    const char *name;
    // Each entry is sent as channel messages of at most 1800 bytes.
    std::vector<std::vector<char>> sends;
    std::vector<std::vector<char>> expected;
};

void PrintTo(const MessageCase &c, std::ostream *out)
{
    *out << c.name;
}

class MessageReassembly : public ThreadPair, public ::testing::WithParamInterface<MessageCase>
{};

TEST_P(MessageReassembly, DeliversEveryPacketOnceAndWhole)
{
    const auto &c = GetParam();
    start(platform::Handle::Kind::Message);
    for (const auto &bytes : c.sends)
        send(bytes);
    waitForPackets(received, static_cast<int>(c.expected.size()));
    for (const auto &expected : c.expected) {
        const auto packet = received.takePacketByOwner(0);
        ASSERT_TRUE(packet);
        EXPECT_EQ(bytesOf(*packet), expected);
    }
    peer.close();
    expectBothEnded();
    EXPECT_EQ(received.getPacketCount(), 0) << "a packet came twice";
}

const auto large = packetBytes(0x00012345, 4000, ThreadPair::ConnectionId, 1, 'L');
const auto small = packetBytes(0x00012345, 20, ThreadPair::ConnectionId, 2, 's');
const auto empty = packetBytes(0x00012345, 0, ThreadPair::ConnectionId, 3);
const auto version1 = packetV1Bytes(12);
// Past the length from which a packet's rest lands in the packet itself.
const auto huge = packetBytes(0x00012345, 100001, ThreadPair::ConnectionId, 4, 'H');

INSTANTIATE_TEST_SUITE_P(
    MessageMode, MessageReassembly,
    ::testing::Values(
        MessageCase{"packet_over_three_messages", {large}, {large}},
        MessageCase{"two_packets_in_one_message", {joined({small, empty})}, {small, empty}},
        MessageCase{"payload_completes_in_a_message_with_the_next_header", {joined({large, small})}, {large, small}},
        MessageCase{"version_1_header_is_an_ordinary_packet", {version1}, {version1}},
        MessageCase{"large_packet_ends_in_a_message_with_the_next", {joined({huge, small}), large}, {huge, small, large}}),
    [](const auto &info) { return std::string(info.param.name); });

// In stream mode a version-1 peer is refused, but only after its whole packet
// was read: the stream stays in step.
TEST(StreamReader, RefusesAVersion1PeerAfterItsPayload)
{
    Watchdog watchdog;
    auto ends = testing_support::createSocketPair(platform::Handle::Kind::Stream);
    ConnectionTcpIp connection;
    connection.initConnection(ends.first);
    const auto rest = connection.clone();
    SyncedPacketQueue received;
    QueueingReader reader(connection.clone(), 1, nullptr, nullptr, received);
    const auto follower = packetBytes(0x00012345, 4);
    const auto stream = joined({packetV1Bytes(50), follower});
    ASSERT_TRUE(platform::sendAll(ends.second, stream.data(), stream.size()));
    const auto refused = thrownBy<ConnectionBase::ConnectionDisconnectException>([&] { reader.processLoop(); });
    ASSERT_TRUE(refused) << "the version-1 peer was accepted";
    EXPECT_EQ(refused->message(), L"Wrong Client version! Needed at least version 1.1");
    const ReadPacketResult next = rest->readPacket(0);
    ASSERT_TRUE(next.packet);
    EXPECT_EQ(bytesOf(*next.packet), follower);
}

// A queueing reader that shows the memory it holds for a packet not yet whole,
// and what the process's budget for packets in progress held while it handled
// each packet.
class RoomShowingReader : public QueueingReader
{
public:
    using QueueingReader::QueueingReader;
    std::size_t room() const
    {
        return m_buffer.capacity() + m_connection->gatheringCapacity()
               + (m_currentPacket ? m_currentPacket->getLength() : 0);
    }

    void handlePacket() override
    {
        reservedWhileHandled.push_back(PartialPacketBudget::process().reserved());
        QueueingReader::handlePacket();
    }

    std::vector<std::size_t> reservedWhileHandled;
};

class ReaderOfAnAnnouncedPacket : public ::testing::TestWithParam<HandleKindCase>
{
protected:
    void SetUp() override
    {
        m_ends = testing_support::createSocketPair(GetParam().kind);
        m_connection.initConnection(m_ends.first);
        m_reader = std::make_unique<RoomShowingReader>(m_connection.clone(), 1, nullptr, nullptr, m_received);
    }

    // The peer sends the bytes and hangs up; the reader reads until then.
    void readUntilHangUp(const std::vector<char> &bytes)
    {
        std::thread peer([&] {
            EXPECT_TRUE(platform::sendAll(m_ends.second, bytes.data(), bytes.size()));
            m_ends.second.close();
        });
        EXPECT_THROW(m_reader->processLoop(), ConnectionBase::ConnectionDisconnectException);
        peer.join();
    }

    Watchdog m_watchdog;
    std::pair<platform::Handle, platform::Handle> m_ends;
    ConnectionTcpIp m_connection;
    SyncedPacketQueue m_received;
    std::unique_ptr<RoomShowingReader> m_reader;
};

// A peer that announces the largest packet there may be, sends a little of it
// and hangs up leaves the reader holding memory for what came only: a reader
// thread is what every peer of a program talks to.
TEST_P(ReaderOfAnAnnouncedPacket, HoldsRoomOnlyForWhatCame)
{
    readUntilHangUp(withAnnouncedLength(packetBytes(0x00012345, 4000), quillmere::packet::MaxPacketLength));
    EXPECT_LT(m_reader->room(), 1024u * 1024u);
    EXPECT_EQ(m_received.getPacketCount(), 0);
}

// Once a large packet is delivered, the reader keeps no room for it: a peer
// that sent one packet of the largest size would otherwise hold that much of
// the program for the rest of the connection's life.
TEST_P(ReaderOfAnAnnouncedPacket, KeepsNoRoomOnceALargePacketIsDelivered)
{
    readUntilHangUp(packetBytes(0x00012345, 8 * 1024 * 1024));
    EXPECT_EQ(m_received.getPacketCount(), 1);
    EXPECT_LT(m_reader->room(), 1024u * 1024u);
}

// A whole packet keeps its room while its handler works on it, which may wait
// to pass it on: what readers hold so stays within the budget. The room goes
// once it is handled, before the next packet: a small one takes none.
TEST_P(ReaderOfAnAnnouncedPacket, KeepsTheRoomOfAWholePacketUntilItIsHandled)
{
    const auto large = packetBytes(0x00012345, 1024 * 1024);
    readUntilHangUp(joined({large, packetBytes(0x00012345, 20)}));
    EXPECT_EQ(m_reader->reservedWhileHandled, (std::vector<std::size_t>{large.size(), 0}));
    EXPECT_EQ(PartialPacketBudget::process().reserved(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothModes, ReaderOfAnAnnouncedPacket, bothHandleKinds(), handleKindName);

// The readers of this process find the room for packets in progress taken by
// others: a packet longer than one read has to wait for it.
class ReaderWithoutRoom : public ThreadPair, public ::testing::WithParamInterface<HandleKindCase>
{
protected:
    using Admission = PartialPacketHold::Admission;

    void SetUp() override { ASSERT_EQ(m_others.admit(m_budget.bound(), nullptr, 0), Admission::Admitted); }

    // Starts the pair and a peer that sends `bytes`, as far as the reader takes
    // them, and waits until the reader waits for room.
    void startWaitingFor(std::vector<char> bytes)
    {
        start(GetParam().kind);
        m_sending = std::move(bytes);
        m_sender = std::thread([this] { m_sent = platform::sendAll(peer, m_sending.data(), m_sending.size()); });
        while (m_budget.waiting() == 0)
            std::this_thread::yield();
    }

    void TearDown() override
    {
        peer.close();
        if (m_sender.joinable())
            m_sender.join();
    }

    PartialPacketBudget &m_budget = PartialPacketBudget::process();
    PartialPacketHold m_others{m_budget};
    std::vector<char> m_sending;
    std::thread m_sender;
    bool m_sent = false;
};

TEST_P(ReaderWithoutRoom, ReadsOnOnceRoomComesBackAndDeliversThePacketWhole)
{
    const auto bytes = packetBytes(0x00012345, 1024 * 1024, ConnectionId, 1, 'b');
    startWaitingFor(bytes);
    EXPECT_EQ(received.getPacketCount(), 0);
    m_others.release();
    waitForPackets(received, 1);
    m_sender.join();
    EXPECT_TRUE(m_sent);
    EXPECT_EQ(bytesOf(*received.takePacketByOwner(0)), bytes);
    EXPECT_EQ(m_budget.reserved(), 0u) << "the delivered packet still holds its room";
    readerContext->requestStop();
    expectBothEnded();
}

TEST_P(ReaderWithoutRoom, EndsWhenToldToStopAndGivesUpItsPlace)
{
    startWaitingFor(packetBytes(0x00012345, 1024 * 1024, ConnectionId));
    readerContext->requestStop();
    expectBothEnded();
    EXPECT_EQ(m_budget.waiting(), 0u);
    EXPECT_EQ(received.getPacketCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothModes, ReaderWithoutRoom, bothHandleKinds(), handleKindName);

// The writer takes only its connection's packets, and a completion event says
// that the bytes are out: the peer can read them at once.
TEST_F(ThreadPair, WriterSignalsCompletionOnceWritten)
{
    start(platform::Handle::Kind::Stream);
    auto other = packetFrom(packetBytes(0x00012345, 8, ConnectionId + 1));
    outgoing.push(other);
    const auto bytes = packetBytes(0x00012345, 300, ConnectionId, 7);
    const auto written = platform::createEvent(platform::Event::Reset::Manual);
    auto mine = packetFrom(bytes);
    mine->setCompletionEvent(written);
    outgoing.push(mine);

    platform::waitForAny({platform::Waitable::forEvent(*written)}, platform::INFINITE);
    ConnectionTcpIp peerSide;
    peerSide.initConnection(peer);
    const ReadPacketResult arrived = peerSide.readPacket(0);
    ASSERT_TRUE(arrived.packet);
    EXPECT_EQ(bytesOf(*arrived.packet), bytes);
    EXPECT_TRUE(outgoing.hasPacketForConnectionID(ConnectionId + 1));
    EXPECT_FALSE(peerSide.readPacket(0).packet) << "another connection's packet was written";

    readerContext->requestStop();
    expectBothEnded();
}

// A waiter queues a packet, waits for it, is told to stop and gives up, dropping
// its event, all before the writer runs: the packet keeps the event alive for
// the writer to signal.
TEST_F(ThreadPair, CompletionEventOutlivesAWaiterThatGaveUp)
{
    const auto bytes = packetBytes(0x00012345, 8, ConnectionId);
    const auto giveUp = platform::createEvent(platform::Event::Reset::Manual);
    std::weak_ptr<platform::Event> watched;
    std::thread waiter([&] {
        const auto written = platform::createEvent(platform::Event::Reset::Manual);
        watched = written;
        auto packet = packetFrom(bytes);
        packet->setCompletionEvent(written);
        outgoing.push(packet);
        giveUp->set();
        platform::waitForAny({platform::Waitable::forEvent(*written), platform::Waitable::forEvent(*giveUp)},
                             platform::INFINITE);
    });
    waiter.join();

    // Only the queued packet holds the event now.
    const platform::EventHandle written = watched.lock();
    ASSERT_TRUE(written) << "the event went with the waiter";
    start(platform::Handle::Kind::Stream);
    platform::waitForAny({platform::Waitable::forEvent(*written)}, platform::INFINITE);
    ConnectionTcpIp peerSide;
    peerSide.initConnection(peer);
    const ReadPacketResult arrived = peerSide.readPacket(0);
    ASSERT_TRUE(arrived.packet);
    EXPECT_EQ(bytesOf(*arrived.packet), bytes);
    readerContext->requestStop();
    expectBothEnded();
}

// A packet that cannot be written still completes: whoever waits for it must
// not wait for ever. The failed writer also ends its reader.
TEST_F(ThreadPair, FailedWriteStillCompletesAndEndsThePair)
{
    start(platform::Handle::Kind::Stream);
    peer.close();
    const auto done = platform::createEvent(platform::Event::Reset::Manual);
    auto packet = packetFrom(packetBytes(0x00012345, 8, ConnectionId));
    packet->setCompletionEvent(done);
    outgoing.push(packet);
    platform::waitForAny({platform::Waitable::forEvent(*done)}, platform::INFINITE);
    expectBothEnded();
}

// The peer hangs up, the pair ends, and only then is a packet queued for it:
// nobody will write it, so it completes at once.
TEST_F(ThreadPair, PacketQueuedAfterThePairEndedCompletesAtOnce)
{
    start(platform::Handle::Kind::Stream);
    peer.close();
    expectBothEnded();
    const auto done = platform::createEvent(platform::Event::Reset::Manual);
    auto packet = packetFrom(packetBytes(0x00012345, 8, ConnectionId));
    packet->setCompletionEvent(done);
    outgoing.push(packet);
    platform::waitForAny({platform::Waitable::forEvent(*done)}, platform::INFINITE);
    EXPECT_EQ(outgoing.getPacketCount(), 0);
}

enum class Ending { OwnerStops, OwnerStopsABlockedWriter, PeerDisconnects };

std::string endingName(Ending ending)
{
    switch (ending) {
    case Ending::OwnerStops:
        return "owner_stops";
    case Ending::OwnerStopsABlockedWriter:
        return "owner_stops_a_blocked_writer";
    case Ending::PeerDisconnects:
        break;
    }
    return "peer_disconnects";
}

class PairEnding : public ThreadPair, public ::testing::WithParamInterface<Ending>
{};

// However a pair ends, waiting for the reader's end means both threads are gone.
TEST_P(PairEnding, EndsBothThreads)
{
    start(platform::Handle::Kind::Stream);
    switch (GetParam()) {
    case Ending::OwnerStops:
        readerContext->requestStop();
        break;
    case Ending::OwnerStopsABlockedWriter: {
        // More than the socket buffers hold, to a peer that never reads.
        auto packet = packetFrom(packetBytes(0x00012345, 16 * 1024 * 1024, ConnectionId));
        outgoing.push(packet);
        readerContext->requestStop();
        break;
    }
    case Ending::PeerDisconnects:
        peer.close();
        break;
    }
    expectBothEnded();
}

INSTANTIATE_TEST_SUITE_P(Pair, PairEnding,
                         ::testing::Values(Ending::OwnerStops, Ending::OwnerStopsABlockedWriter,
                                           Ending::PeerDisconnects),
                         [](const auto &info) { return endingName(info.param); });

// The packets that a writer finds queued when it starts: more than one write
// takes and more than the socket holds, of every size around a channel
// message, one of them larger than a batch.
std::vector<std::vector<char>> queuedPackets()
{
    const std::uint32_t payloads[] = {0, 10, 1768, 1769, 5000, 64};
    std::vector<std::vector<char>> packets;
    for (std::uint32_t i = 0; i < 200; ++i) {
        const std::uint32_t payload = i == 100 ? 1024 * 1024 + 1 : payloads[i % std::size(payloads)];
        packets.push_back(packetBytes(0x00012345, payload, ThreadPair::ConnectionId, i + 1, static_cast<char>(i)));
    }
    return packets;
}

// What a peer sees of packets written one at a time: on a channel each packet
// in messages of its own, of at most 1800 bytes.
std::vector<std::vector<char>> messagesOf(const std::vector<std::vector<char>> &packets)
{
    std::vector<std::vector<char>> messages;
    for (const auto &packet : packets) {
        for (std::size_t offset = 0; offset < packet.size(); offset += platform::ChannelMessageLength) {
            const std::size_t end = std::min(packet.size(), offset + platform::ChannelMessageLength);
            messages.emplace_back(packet.begin() + offset, packet.begin() + end);
        }
    }
    return messages;
}

class QueuedPackets : public ThreadPair, public ::testing::WithParamInterface<platform::Handle::Kind>
{
protected:
    // Queues the packets, each with a completion event of its own.
    void queue(const std::vector<std::vector<char>> &packets)
    {
        for (const auto &bytes : packets) {
            auto packet = packetFrom(bytes);
            completions.push_back(platform::createEvent(platform::Event::Reset::Manual));
            packet->setCompletionEvent(completions.back());
            outgoing.push(packet);
        }
    }

    bool allCompleted() const
    {
        for (const auto &event : completions) {
            if (platform::waitForAny({platform::Waitable::forEvent(*event)}, 0) != platform::WAIT_OBJECT_0)
                return false;
        }
        return true;
    }

    std::vector<platform::EventHandle> completions;
};

// The writer hands the socket many queued packets at once and goes on where
// the socket took only part of them; the peer gets the very bytes, and on a
// channel the very messages, of one write per packet.
TEST_P(QueuedPackets, ReachThePeerAsIfWrittenOneByOne)
{
    const auto packets = queuedPackets();
    queue(packets);
    start(GetParam());
    if (GetParam() == platform::Handle::Kind::Stream) {
        std::vector<char> all;
        for (const auto &packet : packets)
            all.insert(all.end(), packet.begin(), packet.end());
        std::vector<char> arrived(all.size());
        ASSERT_TRUE(platform::receiveAll(peer, arrived.data(), arrived.size()));
        EXPECT_TRUE(arrived == all) << "the stream differs from the packets one after the other";
    } else {
        const auto expected = messagesOf(packets);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto message = testing_support::receiveOneMessage(peer);
            ASSERT_TRUE(message.has_value()) << "message " << i << " of " << expected.size() << " missing";
            ASSERT_EQ(message->size(), expected[i].size()) << "message " << i;
            ASSERT_TRUE(*message == expected[i]) << "message " << i;
        }
    }
    readerContext->requestStop();
    expectBothEnded();
    EXPECT_TRUE(allCompleted());
}

// A peer that hangs up in the middle of what the writer hands the socket ends
// the pair, and every packet taken for the write completes all the same.
TEST_P(QueuedPackets, PeerThatHangsUpMidWayEndsThePairAndCompletesEveryPacket)
{
    queue(queuedPackets());
    start(GetParam());
    std::vector<char> some(4096);
    ASSERT_TRUE(platform::receiveAll(peer, some.data(), some.size()));
    peer.close();
    expectBothEnded();
    // What the ended writer had not taken is dropped and completed with its key.
    EXPECT_TRUE(allCompleted());
}

INSTANTIATE_TEST_SUITE_P(BothModes, QueuedPackets,
                         ::testing::Values(platform::Handle::Kind::Stream, platform::Handle::Kind::Message),
                         [](const auto &info) {
                             return std::string(info.param == platform::Handle::Kind::Stream ? "stream" : "channel");
                         });

class DroppingWriter : public QueueWriter
{
public:
    using QueueWriter::QueueWriter;
    void beforeWrite(SharedPtr<BasePacket> &packet) override { packet.reset(); }
};

// A packet that the subclass drops before writing completes all the same.
TEST_F(ThreadPair, DroppedPacketStillCompletes)
{
    start<DroppingWriter>(platform::Handle::Kind::Stream);
    const auto done = platform::createEvent(platform::Event::Reset::Manual);
    auto packet = packetFrom(packetBytes(0x00012345, 8, ConnectionId));
    packet->setCompletionEvent(done);
    outgoing.push(packet);
    platform::waitForAny({platform::Waitable::forEvent(*done)}, platform::INFINITE);
    ConnectionTcpIp peerSide;
    peerSide.initConnection(peer);
    EXPECT_FALSE(peerSide.readPacket(0).packet) << "the dropped packet was written";
    readerContext->requestStop();
    expectBothEnded();
}

SharedPtr<BasePacket> wrapperOf(const std::vector<char> &payload)
{
    auto wrapper = std::make_unique<V1WrapperPacket>();
    wrapper->build(ThreadPair::ConnectionId, payload.data(), payload.size(), false);
    return SharedPtr<BasePacket>(std::move(wrapper));
}

// A version-1 wrapper leaves as the one version-1 packet it holds, without a
// header of its own; one that holds anything else is dropped, and the next
// packet follows as if it had never been queued.
TEST_F(ThreadPair, WritesAWrapperBareOnlyWhenItHoldsOneVersion1Packet)
{
    start(platform::Handle::Kind::Stream);
    const auto version1 = packetV1Bytes(12);
// Past the length from which a packet's rest lands in the packet itself.
const auto huge = packetBytes(0x00012345, 100001, ThreadPair::ConnectionId, 4, 'H');
    const auto follower = packetBytes(0x00012345, 4, ConnectionId, 9);
    for (const auto &payload :
         {joined({version1, {'x'}}), version1, std::vector<char>(version1.begin(), version1.end() - 1)}) {
        auto wrapper = wrapperOf(payload);
        outgoing.push(wrapper);
    }
    auto last = packetFrom(follower);
    const auto written = platform::createEvent(platform::Event::Reset::Manual);
    last->setCompletionEvent(written);
    outgoing.push(last);
    platform::waitForAny({platform::Waitable::forEvent(*written)}, platform::INFINITE);

    const auto expected = joined({version1, follower});
    std::vector<char> arrived(expected.size());
    ASSERT_TRUE(platform::receiveAll(peer, arrived.data(), arrived.size()));
    EXPECT_EQ(arrived, expected);
    readerContext->requestStop();
    expectBothEnded();
}

class FailingWriter : public QueueWriter
{
public:
    using QueueWriter::QueueWriter;
    void beforeWrite(SharedPtr<BasePacket> &) override
    {
        ZQN_THROW(ConnectionBase::ConnectionException, L"cannot write");
    }
};

// A writer that fails stops its reader, which is blocked on a quiet peer.
TEST_F(ThreadPair, FailingWriterEndsTheBlockedReader)
{
    start<FailingWriter>(platform::Handle::Kind::Stream);
    auto packet = packetFrom(packetBytes(0x00012345, 8, ConnectionId));
    outgoing.push(packet);
    expectBothEnded();
}

class StoppingWriter : public QueueWriter
{
public:
    static constexpr std::uint32_t LastType = 0x0002FFFF;
    using QueueWriter::QueueWriter;
    void beforeWrite(SharedPtr<BasePacket> &packet) override { m_stop = packet->getType() == LastType; }
};

// A writer takes what its thread needs when it is made, where whoever serves
// the connection can still refuse it with a word: short of descriptors, it
// fails there instead of in a thread that would end the connection at once.
TEST(ThreadWriter, MadeDuringADescriptorShortageFailsBeforeAnyThreadRuns)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers check calls with probes that need descriptors, which this test takes away";
#endif
    auto ends = testing_support::createSocketPair(platform::Handle::Kind::Stream);
    ConnectionTcpIp connection;
    connection.initConnection(ends.first);
    const auto readerContext = std::make_shared<ConnectionThreadContext>();
    const auto writerContext = std::make_shared<ConnectionThreadContext>();
    SyncedPacketQueue outgoing;
    const testing_support::DescriptorShortage shortage;
    EXPECT_THROW(QueueWriter(connection.clone(), ThreadPair::ConnectionId, writerContext, readerContext, outgoing),
                 std::system_error);
}

// The packet on which a writer stops is the last one it sends, even with more
// queued behind it: a worker's echo of a destroy ends its connection.
TEST_F(ThreadPair, NothingQueuedBehindTheLastPacketIsSent)
{
    for (const std::uint32_t type : {0x00012345u, StoppingWriter::LastType, 0x00012346u}) {
        auto packet = packetFrom(packetBytes(type, 8, ConnectionId));
        outgoing.push(packet);
    }
    start<StoppingWriter>(platform::Handle::Kind::Stream);
    std::vector<char> sent(2 * 40);
    ASSERT_TRUE(platform::receiveAll(peer, sent.data(), sent.size()));
    EXPECT_EQ(std::vector<char>(sent.begin() + 40, sent.end()), packetBytes(StoppingWriter::LastType, 8, ConnectionId));
    char more = 0;
    EXPECT_FALSE(platform::receiveAll(peer, &more, 1)) << "a packet after the last one was sent";
    expectBothEnded();
}

} // namespace
