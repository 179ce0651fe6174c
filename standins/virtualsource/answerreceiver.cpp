#include "answerreceiver.h"

#include "packet/tripletpacketimagefilexfer.h"
#include "packet/tripletpacketimagesequencedtransfer.h"
#include "relayconnection.h"
#include "utilities/baseexception.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

using quillmere::common::SharedPtr;
using quillmere::common::SharedPtrCast;
using quillmere::packet::TripletPacket;
using quillmere::packet::TripletPacketImageFileXfer;
using quillmere::packet::TripletPacketImageSequencedTransfer;

namespace {

ZQN_COMPONENT_LOGGER("AnswerReceiver")

} // namespace

AnswerReceiver::AnswerReceiver(RelayConnection &relay, std::string transferFile)
    : m_relay(relay)
    , m_transferFile(std::move(transferFile))
{}

AnswerReceiver::Result AnswerReceiver::exchange(const SharedPtr<TripletPacket> &request, TW_MEMREF data)
{
    const auto answer = SharedPtrCast<TripletPacket>(m_relay.exchange(request));
    if (!answer)
        return {std::nullopt, TWCC_CHECKDEVICEONLINE};
    if (answer->getType() != request->getType()) {
        LOG4CPLUS_ERROR(logger(), "A request of DAT 0x" << std::hex << request->getType()
                                                        << " was answered with DAT 0x" << answer->getType());
        return giveUp(*answer, TWCC_BUMMER);
    }
    return restore(*answer, data);
}

AnswerReceiver::Result AnswerReceiver::restore(TripletPacket &answer, TW_MEMREF data)
{
    if (auto *file = dynamic_cast<TripletPacketImageFileXfer *>(&answer))
        file->setTransferFileNames(m_transferFile, std::string());
    try {
        const TW_UINT16 returnCode = answer.restoreAnswer(data);
        auto *sequence = dynamic_cast<TripletPacketImageSequencedTransfer *>(&answer);
        if (sequence != nullptr && !takeFurtherParts(*sequence, data))
            return {std::nullopt, TWCC_CHECKDEVICEONLINE};
        return {returnCode};
    } catch (const quillmere::common::BaseException &error) {
        LOG4CPLUS_ERROR(logger(), "An answer of DAT 0x" << std::hex << answer.getType() << std::dec
                                                        << " cannot be restored: "
                                                        << quillmere::common::exceptionText(error));
        return giveUp(answer, TWCC_BUMMER);
    } catch (...) {
        // Out of memory for the page: the parts still due are dropped all the same.
        m_relay.abandonAnswer(answer.getPacketNumber());
        throw;
    }
}

bool AnswerReceiver::takeFurtherParts(TripletPacketImageSequencedTransfer &first, TW_MEMREF data)
{
    while (first.awaitsFurtherPart()) {
        const SharedPtr<quillmere::packet::BasePacket> part = m_relay.nextAnswer();
        if (!part)
            return false;
        first.restoreSequencePart(*part, data);
    }
    return true;
}

AnswerReceiver::Result AnswerReceiver::giveUp(const TripletPacket &answer, TW_UINT16 condition)
{
    m_relay.abandonAnswer(answer.getPacketNumber());
    return {std::nullopt, condition};
}
