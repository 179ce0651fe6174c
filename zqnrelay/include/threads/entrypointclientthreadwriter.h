#pragma once

#include "zqntwaintunnel/threadwritebase.h"

#include <cstdint>
#include <memory>

// Writes to one virtual data source what the data-source queue holds for its
// connection: the relay's own answers and the client's packets. It learns the
// client's id for the connection from the answer to the tunnel request, and
// ends after writing a refusal or a destroy.
class EntryPointClientThreadWriter : public quillmere::thread::ThreadWriteBase
{
public:
    EntryPointClientThreadWriter(std::unique_ptr<quillmere::connection::ConnectionBase> connection,
                                 std::uint32_t connectionNumber,
                                 quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> ownContext,
                                 quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> peerContext);

    bool hasPacket() override;
    void takePacket(quillmere::common::SharedPtr<quillmere::packet::BasePacket> &packet) override;
    void addListener(const platform::EventHandle &event) override;
    // Also drops whatever is still queued for the connection: nobody else takes it.
    void removeListener(const platform::EventHandle &event) override;
    void beforeWrite(quillmere::common::SharedPtr<quillmere::packet::BasePacket> &packet) override;
    void pushThreadName() override;
    void finish() override;

private:
    std::uint32_t m_connectionNumber;
};
