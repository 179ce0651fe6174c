#pragma once

#include "twain/twaintypes.h"
#include "utilities/sharedptr.h"

#include <optional>
#include <string>

class RelayConnection;

namespace quillmere::packet {
class TripletPacket;
class TripletPacketImageSequencedTransfer;
} // namespace quillmere::packet

// Takes the answer to one forwarded triplet and restores it into the
// application's data. An image transfer's answer may come in parts, each the
// next answer on the connection: they are put together until the page is
// whole, and only then does the application get it (a DIB handle, its file,
// or its strip). A part that is refused, or a connection that ends before the
// last part, fails the call and leaves the application's data as it was; the
// parts still on their way are dropped when they come.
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

    // `transferFile`: where a file transfer's page lands on the host.
    AnswerReceiver(RelayConnection &relay, std::string transferFile);

    Result exchange(const quillmere::common::SharedPtr<quillmere::packet::TripletPacket> &request, TW_MEMREF data);

private:
    Result restore(quillmere::packet::TripletPacket &answer, TW_MEMREF data);
    // False when the connection ended first.
    bool takeFurtherParts(quillmere::packet::TripletPacketImageSequencedTransfer &first, TW_MEMREF data);
    Result giveUp(const quillmere::packet::TripletPacket &answer, TW_UINT16 condition);

    RelayConnection &m_relay;
    std::string m_transferFile;
};
