#pragma once

#include "zqntwaintunnel/queuewriterbase.h"

#include <cstdint>
#include <memory>

// Writes to one virtual data source what the data-source queue holds for its
// connection: the relay's own answers and the client's packets. It learns the
// client's id for the connection from the answer to the tunnel request, and
// ends after writing a refusal or a destroy. What is queued for the connection
// after that is dropped: nobody else takes it.
class EntryPointClientThreadWriter : public quillmere::thread::QueueWriterBase
{
public:
    EntryPointClientThreadWriter(std::unique_ptr<quillmere::connection::ConnectionBase> connection,
                                 std::uint32_t connectionNumber,
                                 quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> ownContext,
                                 quillmere::common::SharedPtr<quillmere::common::ConnectionThreadContext> peerContext);

    void beforeWrite(quillmere::common::SharedPtr<quillmere::packet::BasePacket> &packet) override;
    void pushThreadName() override;
    void finish() override;

private:
    std::uint32_t m_connectionNumber;
};
