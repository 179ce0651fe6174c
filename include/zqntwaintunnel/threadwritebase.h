#pragma once

#include "connection/connectionbase.h"
#include "packet/basepacket.h"
#include "platform/event.h"
#include "utilities/sharedptr.h"
#include "zqntwaintunnel/connectionthreadcontext.h"

#include <memory>

namespace quillmere::connection {
class WriteBatch;
}

namespace quillmere::thread {

using common::ConnectionThreadContext;
using common::SharedPtr;

// The writer of a connection's thread pair: sleeps until its queue has a packet
// for it, then writes what is queued for it, several packets in one write where
// it can. Subclasses choose the queue and the packets.
class ThreadWriteBase
{
public:
    ThreadWriteBase(std::unique_ptr<connection::ConnectionBase> connection, int id,
                    SharedPtr<ConnectionThreadContext> ownContext, platform::EventHandle startedEvent,
                    SharedPtr<ConnectionThreadContext> peerContext);
    virtual ~ThreadWriteBase();
    ThreadWriteBase(const ThreadWriteBase &) = delete;
    ThreadWriteBase &operator=(const ThreadWriteBase &) = delete;

    // Writes until stopped. Returns 1.
    int processNotificatedLoop();

    virtual bool hasPacket() = 0;
    virtual void takePacket(SharedPtr<packet::BasePacket> &packet) = 0;
    virtual void addListener(const platform::EventHandle &event) = 0;
    virtual void removeListener(const platform::EventHandle &event) = 0;
    // May change or drop the packet before it is written.
    virtual void beforeWrite(SharedPtr<packet::BasePacket> &packet) = 0;
    virtual void pushThreadName() = 0;
    // Stops the reader and reports this thread's end.
    virtual void finish();

    int getId() const { return m_id; }

protected:
    int m_id;
    SharedPtr<ConnectionThreadContext> m_peerContext;
    SharedPtr<ConnectionThreadContext> m_ownContext;
    // Made with the writer, not in its thread: a connection that cannot have it
    // is refused by whoever serves it, instead of ending unexplained at its start.
    platform::EventHandle m_dataEvent;
    std::unique_ptr<connection::ConnectionBase> m_connection;
    bool m_namePushed = false;
    bool m_stop = false;
    platform::EventHandle m_startedEvent;

private:
    void writeQueuedPackets(const platform::EventHandle &stopEvent);
    // Takes packets while they are queued, until the batch is full or the
    // writer is to stop.
    void takeBatch(connection::WriteBatch &batch);
    void addToBatch(connection::WriteBatch &batch, SharedPtr<packet::BasePacket> packet);
    void write(const connection::WriteBatch &batch);
    void stopListening();
};

} // namespace quillmere::thread
