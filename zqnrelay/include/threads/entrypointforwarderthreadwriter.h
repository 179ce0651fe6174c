#pragma once

#include "zqntwaintunnel/queuewriterbase.h"

#include <cstdint>
#include <memory>

// Writes into the tunnel every packet of the tunnel queue that carries this
// tunnel's owner tag. When it ends it drops what is queued for the tunnel; what
// is queued later waits for the writer of the next tunnel.
class EntryPointForwarderThreadWriter : public quillmere::thread::QueueWriterBase
{
public:
    EntryPointForwarderThreadWriter(
        std::unique_ptr<quillmere::connection::ConnectionBase> connection, std::uint32_t tunnelConnectionId,
        quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> ownContext,
        platform::EventHandle startedEvent,
        quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> peerContext);

    void beforeWrite(quillmere::common::SharedPtr<quillmere::packet::BasePacket> &packet) override;
    void pushThreadName() override;
    void finish() override;
};
