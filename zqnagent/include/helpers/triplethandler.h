#pragma once

#include "platform/wait.h"
#include "twain/twaintypes.h"
#include "utilities/sharedptr.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class DsmWrapper;
namespace quillmere::common {
class SyncedPacketQueue;
}
namespace quillmere::packet {
class TripletPacket;
class TripletPacketImageFileXfer;
}

// Executes the host's triplets on the local DSM, one at a time on the main
// thread: the request is taken out of its packet, the worker's own cases are
// handled around the DSM call, and the answer goes back in the same packet,
// keeping its number and connection ids, through the forwarder queue.
//
// A request whose payload is refused is answered as a failure without data, and
// the worker goes on serving. So is a file transfer whose file holds no page or
// fails as it is read; the host's status then tells TWCC_BUMMER.
class TripletHandler
{
public:
    using PacketPtr = quillmere::common::SharedPtr<quillmere::packet::TripletPacket>;
    // True once an answer can no longer leave: the writer has ended, or the
    // worker has been told to exit.
    using AnswerCannotLeave = std::function<bool()>;

    // One of `cannotLeaveEvents` is set once an answer may no longer be able to
    // leave; an answer waiting for the writer then gives up.
    TripletHandler(DsmWrapper &dsm, quillmere::common::SyncedPacketQueue &forwarderQueue,
                   AnswerCannotLeave answerCannotLeave, std::vector<platform::Waitable> cannotLeaveEvents);

    void handle(const PacketPtr &triplet);

private:
    // False, after a log line, when the request's payload was refused.
    bool unwrap(quillmere::packet::TripletPacket &triplet);
    void beforeTripletCall(quillmere::packet::TripletPacket &triplet);
    void offerTransferFile(TW_SETUPFILEXFER &setup);
    void takeOfferedFile(TW_UINT16 format);
    void keepSourcesFile();
    static TW_UINT16 tellOwnStatus(quillmere::packet::TripletPacket &triplet, TW_UINT16 condition);
    TW_UINT16 execute(quillmere::packet::TripletPacket &triplet);
    // The answer's return code.
    TW_UINT16 afterTripletCall(quillmere::packet::TripletPacket &triplet, TW_UINT16 result);
    TW_UINT16 checkTransferFile(quillmere::packet::TripletPacketImageFileXfer &transfer);
    void lookUpDefaultTransferFile();
    // The data source's file set-up, asked with MSG; none when it names no file.
    std::optional<TW_SETUPFILEXFER> askSourcesFile(TW_UINT16 MSG);
    // Packs the answer and queues it, part by part.
    void queueAnswer(const PacketPtr &triplet, TW_UINT16 result);
    // The packed first part, or a failure in its place; empty when neither can be packed.
    PacketPtr packFirstPart(const PacketPtr &triplet, TW_UINT16 result);
    static bool packPart(quillmere::packet::TripletPacket &part, TW_UINT16 result);
    static void prepareImageTransfer(quillmere::packet::TripletPacket &part);
    static void nameTransferFile(quillmere::packet::TripletPacketImageFileXfer &transfer);
    // The packet of the next part of an image transfer's answer; empty after the last.
    static PacketPtr nextAnswerPart(quillmere::packet::TripletPacket &part);
    // Holds the main thread, asleep, while the writer has a part queued beyond the
    // one it takes next; false when the answer is to be dropped because it can
    // no longer leave.
    bool waitForWriteQueue();

    DsmWrapper &m_dsm;
    quillmere::common::SyncedPacketQueue &m_forwarderQueue;
    AnswerCannotLeave m_answerCannotLeave;
    std::vector<platform::Waitable> m_cannotLeaveEvents;
    // The source as the DSM opens and closes it: the context's identity, never
    // the one the host sent.
    TW_IDENTITY m_openDsIdentity{};
    // The new file of the worker's that the file set-up under way offers the
    // data source; empty when none could be made.
    std::string m_offeredFile;
    // The condition of the worker's own failure of the call just answered,
    // which the host's DAT_STATUS gets in place of the data source's.
    std::optional<TW_UINT16> m_ownCondition;
};
