#pragma once

#include "twain/twaintypes.h"
#include "utilities/sharedptr.h"

#include <cstdint>
#include <optional>
#include <string>

class RelayConnection;

namespace quillmere::packet {
class TripletPacket;
class TripletPacketImageSequencedTransfer;
} // namespace quillmere::packet

// Where a file transfer's page lands on the host, and how: the application's
// own file is written as it names it; a file of the host's choosing (the
// application set up none) only when it is the user's own plain file, never
// through a link.
struct HostFileTarget
{
    std::string fileName;
    bool ownFileOnly = false;
};

// Takes the answer to one forwarded triplet and restores it into the
// application's data. An image transfer's answer may come in parts, each the
// next packet of that answer on the connection: they are put together until
// the page is whole, and only then does the application get it (a DIB handle,
// its file, or its strip). A part that is refused, a connection that ends
// before the last part, or a part that does not come within the part wait
// fails the call and leaves the application's data as it was; the parts still
// on their way answer no later request and are dropped when they come.
class AnswerReceiver
{
public:
    // What became of the answer: its return code, or none and the condition
    // code of why it could not be restored.
    struct Result
    {
        std::optional<TW_UINT16> returnCode;
        TW_UINT16 condition = TWCC_SUCCESS;
    };

    // How long the next part of an answer may take once its first part has
    // come, unless ZQN_SOURCE_PART_WAIT_MS (milliseconds, for tests) says
    // otherwise.
    static constexpr std::uint32_t DefaultPartWaitMs = 60000;
    static std::uint32_t partWaitMs();

    AnswerReceiver(RelayConnection &relay, HostFileTarget transferFile);

    Result exchange(const quillmere::common::SharedPtr<quillmere::packet::TripletPacket> &request, TW_MEMREF data);

private:
    Result restore(quillmere::packet::TripletPacket &answer, TW_MEMREF data);
    // False when the connection ended first, or a part did not come in time.
    bool takeFurtherParts(quillmere::packet::TripletPacketImageSequencedTransfer &first, TW_MEMREF data);

    RelayConnection &m_relay;
    HostFileTarget m_transferFile;
};
