/*
 * Receives packets from a connection and hands them to handlePacket on the reader's thread. In
 * stream mode the connection returns whole packets; otherwise chunks gather in m_buffer, and
 * packets are cut from its front once their announced length is there. Both ways end in
 * deliverCurrentPacket. When the loop is over, the reader stops its peer before it closes the
 * connection, and reports itself finished last.
 */
#include "zqntwaintunnel/threadreadbase.h"

#include "connection/packetframing.h"
#include "connection/packetlog.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>
#include <log4cplus/tracelogger.h>


namespace quillmere::thread {

using connection::ConnectionBase;
using platform::INFINITE;

namespace {

ZQN_COMPONENT_LOGGER("ThreadReadBase")

constexpr std::uint32_t ChunkLength = platform::ChannelMessageLength;

} // namespace

ThreadReadBase::ThreadReadBase(std::unique_ptr<ConnectionBase> connection, int id,
                               SharedPtr<ConnectionThreadContext> ownContext,
                               SharedPtr<ConnectionThreadContext> peerContext, platform::EventHandle startedEvent,
                               bool ownsConnection)
    : m_ownsConnection(ownsConnection)
    , m_id(id)
    , m_ownContext(std::move(ownContext))
    , m_peerContext(std::move(peerContext))
    , m_connection(std::move(connection))
    , m_startedEvent(std::move(startedEvent))
{
    if (m_ownContext)
        m_connection->setShutdownEvent(m_ownContext->stopEvent());
    m_connection->keepRoomOfWholePackets();
}

ThreadReadBase::~ThreadReadBase()
{
    // The order matters: the peer has ended before the connection is closed, and the finished
    // signal comes after buffer, connection and packets are gone, so whoever waits for it finds
    // them released.
    stopPeer();
    if (m_ownsConnection)
        m_connection->closeConnection();
    m_buffer.clear();
    m_connection.reset();
    m_currentPacket.reset();
    m_currentPacketV1.reset();
    if (m_ownContext && !m_finishedSignalled) {
        m_finishedSignalled = true;
        m_ownContext->setFinished();
    }
    m_ownContext.reset();
}

void ThreadReadBase::stopPeer()
{
    if (!m_peerContext)
        return;
    if (!m_peerContext->isFinished()) {
        m_peerContext->requestStop();
        m_peerContext->waitForEnd();
    }
    // Dropping the context makes a second call do nothing, as when the destructor follows
    // onConnectionClosed.
    m_peerContext.reset();
}

void ThreadReadBase::onConnectionClosed()
{
    stopPeer();
    // The destructor calls closeConnection once more, so that method has to bear a second call.
    if (m_ownsConnection)
        m_connection->closeConnection();
}

void ThreadReadBase::handleV1Packet()
{
    m_currentPacketV1.reset();
    ZQN_THROW(ConnectionBase::ConnectionDisconnectException, L"Wrong Client version! Needed at least version 1.1");
}

template <class Body>
int ThreadReadBase::runLoop(Body body)
{
    LOG4CPLUS_TRACE_METHOD(logger(), LOG4CPLUS_TEXT("processLoop()"));
    if (!m_namePushed) {
        pushThreadName();
        m_namePushed = true;
    }
    if (m_startedEvent)
        m_startedEvent->set();
    LOG4CPLUS_DEBUG(logger(), "Starting ReadThread for connection " << m_id);
    // Only a ConnectionShutdownException counts as a normal end here. An unrelated exception
    // passes to the caller, and the closing log line is then skipped.
    try {
        // m_stop is not looked at while a read waits; the shutdown event is there to end such a
        // read.
        while (!m_stop)
            body();
        LOG4CPLUS_TRACE(logger(), "Shutdown was requested");
    } catch (const ConnectionBase::ConnectionShutdownException &) {
        // The connection's shutdown event is this thread's stop event: someone
        // asked it to stop, which is the normal end and no error.
        LOG4CPLUS_TRACE(logger(), "Shutdown was requested");
        m_stop = true;
    }
    LOG4CPLUS_DEBUG(logger(), "Shutting down ReadThread for connection " << m_id);
    return 1;
}

int ThreadReadBase::processLoop()
{
    if (m_connection->getReadMode() == platform::Handle::Kind::Stream)
        return runLoop([this] { readStreamPacket(); });
    return runLoop([this] {
        readChunk();
        processBuffer();
    });
}

void ThreadReadBase::readStreamPacket()
{
    connection::ReadPacketResult received = m_connection->readPacket(INFINITE);
    if (received.packetV1) {
        m_currentPacketV1 = std::move(received.packetV1);
        handleV1Packet();
        // Reached only when handleV1Packet returns instead of throwing.
        m_currentPacketV1.reset();
        return;
    }
    m_currentPacket = std::move(received.packet);
    deliverCurrentPacket();
}

void ThreadReadBase::deliverCurrentPacket()
{
    connection::logPacketPassage(logger(), *m_currentPacket, "Network logging Packet received", "received");
    handlePacket();
    // The room is given back only once handlePacket is through with the packet, which is dropped
    // right after.
    m_connection->releasePacketRoom();
    m_currentPacket.reset();
}

std::size_t ThreadReadBase::frontPacketLength() const
{
    // Zero tells the callers that the header is still incomplete and the length therefore unknown.
    if (m_buffer.size() < connection::PacketHeaderLength)
        return 0;
    return connection::announcedPacketLength(m_buffer.data(), connection::PacketHeaderLength);
}

void ThreadReadBase::readChunk()
{
    // A whole message while the header is incomplete; then the rest of the
    // packet, for which room is made as its bytes come.
    const std::size_t length = frontPacketLength();
    // The length counts from the start of the buffer, bytes already held included: when a header
    // announces 9000 bytes and 4000 are here, 9000 is passed and not 5000.
    m_connection->readMore(m_buffer, length == 0 ? m_buffer.size() + ChunkLength : length, INFINITE);
}

void ThreadReadBase::processBuffer()
{
    // One read can bring several packets. With 250 bytes buffered and packets of 100, 100 and 80
    // bytes, two are delivered and the last 50 bytes stay for the next read.
    for (std::size_t length = frontPacketLength(); length != 0 && m_buffer.size() >= length;
         length = frontPacketLength()) {
        m_currentPacket = connection::packetFromHeader(m_buffer.data());
        m_currentPacket->setPayLoad(m_buffer.data() + connection::PacketHeaderLength,
                                    length - connection::PacketHeaderLength);
        // The payload has to be taken before this, since erasing shifts the buffer. Consuming
        // before delivery also keeps a packet from staying at the front when its handler throws.
        consume(length);
        deliverCurrentPacket();
        if (m_stop)
            return;
    }
    // Once a read's length of a large packet is here, the rest of it lands in
    // the packet itself, read by the connection a message at a time.
    if (m_connection->isLandable(m_buffer, frontPacketLength())) {
        m_currentPacket = m_connection->readPacketStartedIn(m_buffer, INFINITE).packet;
        deliverCurrentPacket();
    }
}

void ThreadReadBase::consume(std::size_t n)
{
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(n));
    ConnectionBase::shrinkAfterPacket(m_buffer);
}

} // namespace quillmere::thread
