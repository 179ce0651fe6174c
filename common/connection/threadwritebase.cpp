/*
 * Writes queued packets to a connection on the writer's thread, woken by an event registered with
 * the queue. writeQueuedPackets drains the queue in batches: takeBatch collects packets, write
 * sends their bytes in one call, and the end of the batch signals the completion events. A stop
 * request, m_stop or an exception ends the loop. After that, finish asks the peer to stop and
 * reports this thread finished.
 */
#include "zqntwaintunnel/threadwritebase.h"

#include "connection/packetlog.h"
#include "connection/writebatch.h"
#include "packet/v1wrapperpacket.h"
#include "platform/wait.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>
#include <log4cplus/tracelogger.h>

namespace quillmere::thread {

using connection::ConnectionBase;

namespace {

ZQN_COMPONENT_LOGGER("ThreadWriteBase")

// How long the writer waits for a timed write of another user of its connection.
constexpr std::uint32_t PendingWritePollMs = 2;

} // namespace

ThreadWriteBase::ThreadWriteBase(std::unique_ptr<ConnectionBase> connection, int id,
                                 SharedPtr<ConnectionThreadContext> ownContext, platform::EventHandle startedEvent,
                                 SharedPtr<ConnectionThreadContext> peerContext)
    : m_id(id)
    , m_peerContext(std::move(peerContext))
    , m_ownContext(std::move(ownContext))
    , m_dataEvent(platform::createEvent(platform::Event::Reset::Auto))
    , m_connection(std::move(connection))
    , m_startedEvent(std::move(startedEvent))
{
    if (m_ownContext)
        m_connection->setShutdownEvent(m_ownContext->stopEvent());
}

ThreadWriteBase::~ThreadWriteBase()
{
    m_dataEvent.reset();
    // Any derived part is gone by now, so this class's own finish is named. It has nothing left to
    // do when it ran before, because it drops m_ownContext.
    if (m_ownContext)
        ThreadWriteBase::finish();
    m_connection.reset();
}

void ThreadWriteBase::finish()
{
    m_dataEvent.reset();
    if (!m_ownContext)
        return;
    // The peer is asked to stop but not waited for. A reader waits for its writer in stopPeer, and
    // two threads waiting for each other would never end.
    if (m_peerContext)
        m_peerContext->requestStop();
    m_ownContext->signalFinished();
    m_ownContext.reset();
}

int ThreadWriteBase::processNotificatedLoop()
{
    LOG4CPLUS_TRACE_METHOD(logger(), LOG4CPLUS_TEXT("processNotificatedLoop()"));
    if (!m_namePushed) {
        pushThreadName();
        m_namePushed = true;
    }
    if (m_startedEvent)
        m_startedEvent->set();
    // The loop needs an own context: its stop event is what ends the wait for data.
    const platform::EventHandle stopEvent = m_ownContext->stopEvent();
    // Registered before the first look at the queue, so that a packet arriving between that look
    // and the wait can still set the event.
    addListener(m_dataEvent);
    LOG4CPLUS_DEBUG(logger(), "Starting WriteThread for connection " << m_id);
    try {
        writeQueuedPackets(stopEvent);
    } catch (...) {
        // A failed write must not leave the queue signalling a listener nobody serves.
        stopListening();
        throw;
    }
    stopListening();
    LOG4CPLUS_DEBUG(logger(), "Shutting down WriteThread for connection " << m_id);
    return 1;
}

void ThreadWriteBase::writeQueuedPackets(const platform::EventHandle &stopEvent)
{
    // The stop event has to stay first, because the comparisons with WAIT_OBJECT_0 below take
    // index 0 as the request to stop.
    const std::vector<platform::Waitable> stopOrData{platform::Waitable::forEvent(*stopEvent),
                                                     platform::Waitable::forEvent(*m_dataEvent)};
    const std::vector<platform::Waitable> stopOnly{platform::Waitable::forEvent(*stopEvent)};
    for (;;) {
        while (hasPacket()) {
            // Packets stay in the queue while another write is pending. Each round waits up to 2
            // ms for a stop and then asks again.
            if (m_connection->isWritePending()) {
                if (platform::waitForAny(stopOnly, PendingWritePollMs) == platform::WAIT_OBJECT_0)
                    return;
                continue;
            }
            // The batch lives for one round only, so its completion events are signalled before
            // the next one starts, and also when taking or writing throws.
            connection::WriteBatch batch;
            try {
                takeBatch(batch);
            } catch (...) {
                // What was taken before the failure still goes out, as it would
                // have one packet at a time.
                write(batch);
                throw;
            }
            write(batch);
            // The packet that ends this writer is its last: nothing queued behind it goes out.
            if (m_stop)
                return;
        }
        if (m_stop)
            return;
        // The data event resets itself as the wait takes it.
        if (platform::waitForAny(stopOrData, platform::INFINITE) == platform::WAIT_OBJECT_0)
            return;
    }
}

void ThreadWriteBase::takeBatch(connection::WriteBatch &batch)
{
    do {
        SharedPtr<packet::BasePacket> packet;
        takePacket(packet);
        // Noted before beforeWrite can replace or clear the packet, so that whoever waits for the
        // original is released even if it is never written.
        const platform::EventHandle takenEvent = packet ? packet->getCompletionEvent() : nullptr;
        batch.completeOnRelease(takenEvent);
        beforeWrite(packet);
        // In a do-while loop, continue goes to the condition, so a packet that was cleared does
        // not end the batch.
        if (!packet)
            continue;
        // beforeWrite may have put another packet in its place.
        if (packet->getCompletionEvent() != takenEvent)
            batch.completeOnRelease(packet->getCompletionEvent());
        // The limits are checked after adding, so the last packet may exceed them: 1,000,000 bytes
        // are below MaxBytes, and a further packet of 200,000 still joins the same write.
        addToBatch(batch, std::move(packet));
    } while (!m_stop && !batch.isFull() && hasPacket());
}

void ThreadWriteBase::addToBatch(connection::WriteBatch &batch, SharedPtr<packet::BasePacket> packet)
{
    const auto *wrapper = dynamic_cast<const packet::V1WrapperPacket *>(packet.get());
    // The waiter of a dropped packet is still released, since takeBatch has registered its event
    // already.
    if (wrapper && !wrapper->holdsOneVersion1Packet()) {
        LOG4CPLUS_ERROR(logger(), "Dropped a version-1 wrapper packet that holds no single version-1 packet");
        return;
    }
    // A wrapper leaves as the version-1 packet it holds, bare.
    const std::uint8_t *bytes = wrapper ? wrapper->getPayloadData() : packet->getData();
    // Pointer and length are read before the packet is moved into the batch, which then keeps the
    // bytes alive.
    const std::uint32_t length = wrapper ? wrapper->getPayloadLength() : packet->getLength();
    batch.add(std::move(packet), reinterpret_cast<const char *>(bytes), length);
}

void ThreadWriteBase::write(const connection::WriteBatch &batch)
{
    // A batch is empty when its packets were all cleared or dropped.
    if (batch.isEmpty())
        return;
    m_connection->writeDataInPlace(batch.segments());
    for (const auto &packet : batch.packets())
        connection::logPacketPassage(logger(), *packet, "Network logging packet written", "written");
}

void ThreadWriteBase::stopListening()
{
    if (!m_dataEvent)
        return;
    removeListener(m_dataEvent);
    m_dataEvent.reset();
}

} // namespace quillmere::thread
