#pragma once

#include "zqntwaintunnel/threadwritebase.h"

#include <cstdint>
#include <memory>

// Writes into the tunnel every packet of the tunnel queue that carries this
// tunnel's owner tag.
class EntryPointForwarderThreadWriter : public quillmere::thread::ThreadWriteBase
{
public:
    EntryPointForwarderThreadWriter(
        std::unique_ptr<quillmere::connection::ConnectionBase> connection, std::uint32_t tunnelConnectionId,
        quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> ownContext,
        platform::EventHandle startedEvent,
        quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> peerContext);

    bool hasPacket() override;
    void takePacket(quillmere::common::SharedPtr<quillmere::packet::BasePacket> &packet) override;
    void addListener(const platform::EventHandle &event) override;
    // Also drops whatever is still queued for this tunnel.
    void removeListener(const platform::EventHandle &event) override;
    void beforeWrite(quillmere::common::SharedPtr<quillmere::packet::BasePacket> &packet) override;
    void pushThreadName() override;
    void finish() override;

private:
    std::uint32_t m_tunnelConnectionId;
};
