#include "zqntwaintunnel/threadreadbase.h"

#include "connection/packetframing.h"
#include "connection/packetlog.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>
#include <log4cplus/tracelogger.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace quillmere::thread {

using connection::ConnectionBase;
using platform::INFINITE;

namespace {

ZQN_COMPONENT_LOGGER("ThreadReadBase")

constexpr std::uint32_t ChunkLength = platform::ChannelMessageLength;
constexpr std::uint8_t WaitingForHeader = 0;
constexpr std::uint8_t WaitingForPayload = 1;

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
}

ThreadReadBase::~ThreadReadBase()
{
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
    m_peerContext.reset();
}

void ThreadReadBase::onConnectionClosed()
{
    stopPeer();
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
    try {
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

void ThreadReadBase::readInto(char *target, std::uint32_t length)
{
    for (std::uint32_t done = 0; done < length;)
        done += m_connection->readDataInto(length - done, target + done, INFINITE);
}

void ThreadReadBase::readStreamPacket()
{
    std::array<char, connection::PacketV1HeaderLength> header;
    readInto(header.data(), connection::PacketHeaderLength);
    if (connection::isVersion1Header(header.data())) {
        const auto rest =
            m_connection->readExact(connection::PacketV1HeaderLength - connection::PacketHeaderLength, INFINITE);
        std::copy(rest->begin(), rest->end(), header.begin() + connection::PacketHeaderLength);
        m_currentPacketV1 = connection::packetV1FromHeader(header.data());
        const auto payload = m_connection->readExact(m_currentPacketV1->getPayloadLength(), INFINITE);
        m_currentPacketV1->setPayLoad(payload->data(), payload->size());
        handleV1Packet();
        m_currentPacketV1.reset();
        return;
    }
    m_currentPacket = connection::packetFromHeader(header.data());
    readInto(reinterpret_cast<char *>(m_currentPacket->getPayloadData()), m_currentPacket->getPayloadLength());
    m_currentPacket->setPayLoadInited(true);
    deliverCurrentPacket();
}

void ThreadReadBase::deliverCurrentPacket()
{
    connection::logPacketPassage(logger(), *m_currentPacket, "Network logging Packet received", "received");
    handlePacket();
    m_currentPacket.reset();
}

void ThreadReadBase::readChunk()
{
    if (m_parseState == WaitingForHeader) {
        const auto chunk = m_connection->readData(ChunkLength, INFINITE);
        m_buffer.insert(m_buffer.end(), chunk->begin(), chunk->end());
        return;
    }
    // The buffer already has the payload's size: the rest is read in place.
    const std::size_t wanted = m_currentPacket->getPayloadLength();
    std::size_t fill = m_buffer.size();
    m_buffer.resize(wanted);
    int loops = 0;
    for (; fill < wanted; ++loops)
        fill += m_connection->readDataInto(static_cast<std::uint32_t>(wanted - fill), m_buffer.data() + fill, INFINITE);
    if (loops != 1)
        LOG4CPLUS_TRACE(logger(), "Loops made : " << loops);
}

void ThreadReadBase::processBuffer()
{
    for (;;) {
        if (m_parseState == WaitingForHeader) {
            if (m_buffer.size() < connection::PacketHeaderLength)
                return;
            m_currentPacket = connection::packetFromHeader(m_buffer.data());
            consume(connection::PacketHeaderLength);
            m_parseState = WaitingForPayload;
            continue;
        }
        const std::size_t payloadLength = m_currentPacket->getPayloadLength();
        if (m_buffer.size() < payloadLength)
            return;
        m_currentPacket->setPayLoad(m_buffer.data(), payloadLength);
        consume(payloadLength);
        m_parseState = WaitingForHeader;
        deliverCurrentPacket();
        if (m_stop)
            return;
    }
}

void ThreadReadBase::consume(std::size_t n)
{
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(n));
}

} // namespace quillmere::thread
