#pragma once

#include "connection/connectionbase.h"
#include "platform/wait.h"
#include "zqntwaintunnel/syncedpacketqueue.h"
#include "zqntwaintunnel/threadprocedures.h"

#include <memory>

// The smallest reader and writer a program could derive: the reader queues every
// packet it receives, the writer writes the packets queued for its connection.
namespace connectiontesting {

using quillmere::common::ConnectionThreadContext;
using quillmere::common::SharedPtr;
using quillmere::common::SyncedPacketQueue;

class QueueingReader : public quillmere::thread::ThreadReadBase
{
public:
    QueueingReader(std::unique_ptr<quillmere::connection::ConnectionBase> connection, int id,
                   SharedPtr<ConnectionThreadContext> own, SharedPtr<ConnectionThreadContext> peer,
                   SyncedPacketQueue &received)
        : ThreadReadBase(std::move(connection), id, std::move(own), std::move(peer), nullptr, true)
        , m_received(received)
    {}

    void handlePacket() override { m_received.push(m_currentPacket); }
    void pushThreadName() override {}

private:
    SyncedPacketQueue &m_received;
};

class QueueWriter : public quillmere::thread::ThreadWriteBase
{
public:
    QueueWriter(std::unique_ptr<quillmere::connection::ConnectionBase> connection, int id,
                SharedPtr<ConnectionThreadContext> own, SharedPtr<ConnectionThreadContext> peer,
                SyncedPacketQueue &outgoing)
        : ThreadWriteBase(std::move(connection), id, std::move(own), nullptr, std::move(peer))
        , m_outgoing(outgoing)
    {}

    bool hasPacket() override { return m_outgoing.hasPacketForConnectionID(m_id); }
    void takePacket(SharedPtr<quillmere::packet::BasePacket> &packet) override
    {
        packet = m_outgoing.takePacketByConnectionID(m_id);
    }
    void addListener(const platform::EventHandle &event) override { m_outgoing.addListener(event, m_id); }
    void removeListener(const platform::EventHandle &event) override { m_outgoing.removeListener(event, m_id); }
    void beforeWrite(SharedPtr<quillmere::packet::BasePacket> &) override {}
    void pushThreadName() override {}

private:
    SyncedPacketQueue &m_outgoing;
};

// Starts a queueing reader (owning the handle) and a queue writer on clones of
// one connection; the reader runs on `readerContext`.
inline void startQueuePair(const quillmere::connection::ConnectionBase &connection, int id,
                           const SharedPtr<ConnectionThreadContext> &readerContext, SyncedPacketQueue &received,
                           SyncedPacketQueue &outgoing)
{
    auto writerContext = std::make_shared<ConnectionThreadContext>();
    quillmere::thread::startThreadPair(
        std::make_unique<QueueingReader>(connection.clone(), id, readerContext, writerContext, received), readerContext,
        std::make_unique<QueueWriter>(connection.clone(), id, writerContext, readerContext, outgoing), writerContext);
}

// Waits until the queue holds `count` packets; the test's watchdog ends a hang.
inline void waitForPackets(SyncedPacketQueue &queue, int count)
{
    const auto arrived = platform::createEvent(platform::Event::Reset::Auto);
    queue.addListener(arrived, 0xFFFFFFFF);
    while (queue.getPacketCount() < count)
        platform::waitForAny({platform::Waitable::forEvent(*arrived)}, platform::INFINITE);
    queue.removeListener(arrived, 0xFFFFFFFF);
}

} // namespace connectiontesting
