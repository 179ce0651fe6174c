#pragma once

#include "zqntwaintunnel/queuewriterbase.h"

// Sends a virtual data source's requests to the relay in the order they were
// queued.
class SourceThreadWriter : public quillmere::thread::QueueWriterBase
{
public:
    SourceThreadWriter(std::unique_ptr<quillmere::connection::ConnectionBase> connection, int id,
                       quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> ownContext,
                       quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> peerContext,
                       platform::EventHandle startedEvent, quillmere::common::SyncedPacketQueue &queue);

    void beforeWrite(quillmere::common::SharedPtr<quillmere::packet::BasePacket> &) override {}
    void pushThreadName() override;
    void finish() override;
};
