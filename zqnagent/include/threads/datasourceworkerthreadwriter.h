#pragma once

#include "zqntwaintunnel/queuewriterbase.h"

// Sends the forwarder queue to the add-in in queue order, whatever connection id
// a packet carries; log packets get the worker's connection ids first. It ends
// right after the echo of a destroy: what is queued later is dropped.
class DataSourceWorkerThreadWriter : public quillmere::thread::QueueWriterBase
{
public:
    DataSourceWorkerThreadWriter(std::unique_ptr<quillmere::connection::ConnectionBase> connection, int connectionId,
                                 quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> ownContext,
                                 quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> peerContext,
                                 platform::EventHandle startedEvent);

    void beforeWrite(quillmere::common::SharedPtr<quillmere::packet::BasePacket> &packet) override;
    void pushThreadName() override;
    void finish() override;
};
