#pragma once

#include "connection/connectionbase.h"
#include "platform/wait.h"
#include "zqntwaintunnel/queuewriterbase.h"
#include "zqntwaintunnel/syncedpacketqueue.h"
#include "zqntwaintunnel/threadprocedures.h"

#include <memory>

// The smallest reader and writer a program could derive: the reader queues every
// packet it receives, the writer writes the packets queued for its connection.
namespace testing_support {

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

class QueueWriter : public quillmere::thread::QueueWriterBase
{
public:
    QueueWriter(std::unique_ptr<quillmere::connection::ConnectionBase> connection, int id,
                SharedPtr<ConnectionThreadContext> own, SharedPtr<ConnectionThreadContext> peer,
                SyncedPacketQueue &outgoing)
        : QueueWriterBase(std::move(connection), id, std::move(own), nullptr, std::move(peer), outgoing,
                          {SyncedPacketQueue::Key::Field::TunnelConnectionId, static_cast<std::uintptr_t>(id)})
    {}

    void beforeWrite(SharedPtr<quillmere::packet::BasePacket> &) override {}
    void pushThreadName() override {}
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
    queue.addListener(arrived, std::nullopt, {SyncedPacketQueue::Threshold::Direction::Rising, count});
    while (queue.getPacketCount() < count)
        platform::waitForAny({platform::Waitable::forEvent(*arrived)}, platform::INFINITE);
    queue.removeListener(arrived);
}

} // namespace testing_support
