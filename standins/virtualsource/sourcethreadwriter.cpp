/*
 * Ties the general queue writer to the outgoing queue of one relay connection, and names the
 * thread in the log for as long as it runs.
 */
#include "sourcethreadwriter.h"

#include <log4cplus/ndc.h>

using quillmere::common::SyncedPacketQueue;

namespace {

// The source tags nothing: one key takes every packet of its queue.
constexpr SyncedPacketQueue::Key EveryPacket{SyncedPacketQueue::Key::Field::OwnerTag, 0};

} // namespace

// The base class takes the started event before the peer's context, the reverse of the order here.
SourceThreadWriter::SourceThreadWriter(
    std::unique_ptr<quillmere::connection::ConnectionBase> connection, int id,
    quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> ownContext,
    quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> peerContext,
    platform::EventHandle startedEvent, SyncedPacketQueue &queue)
    : QueueWriterBase(std::move(connection), id, std::move(ownContext), std::move(startedEvent),
                      std::move(peerContext), queue, EveryPacket)
{}

void SourceThreadWriter::pushThreadName()
{
    log4cplus::getNDC().push("source write");
}

void SourceThreadWriter::finish()
{
    // The base class finishes first, so that whatever it logs still carries the name pushed at the
    // start.
    ThreadWriteBase::finish();
    log4cplus::getNDC().pop();
}
