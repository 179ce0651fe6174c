/*
 * Sends one triplet request over the relay connection and restores its answer into the caller's
 * data. After exchange gets the first packet, restore unpacks it, and takeFurtherParts fetches the
 * rest if it is an image transfer that awaits more. A Result without a return code says why:
 * TWCC_CHECKDEVICEONLINE when a packet did not come, TWCC_BUMMER when one could not be restored.
 */
#include "answerreceiver.h"

#include "packet/tripletpacketimagefilexfer.h"
#include "packet/tripletpacketimagesequencedtransfer.h"
#include "relayconnection.h"
#include "utilities/baseexception.h"
#include "utilities/componentlogger.h"

#include <log4cplus/loggingmacros.h>

#include <cstdlib>

using quillmere::common::SharedPtr;
using quillmere::packet::TripletPacket;
using quillmere::packet::TripletPacketImageFileXfer;
using quillmere::packet::TripletPacketImageSequencedTransfer;

namespace {

ZQN_COMPONENT_LOGGER("AnswerReceiver")

} // namespace

std::uint32_t AnswerReceiver::partWaitMs()
{
    // A knob of this stand-in for tests, not a setting of the programs.
    const char *configured = std::getenv("ZQN_SOURCE_PART_WAIT_MS");
    if (configured == nullptr || *configured == '\0')
        return DefaultPartWaitMs;
    char *end = nullptr;
    const unsigned long value = std::strtoul(configured, &end, 10);
    // The whole text must be a number from 1 to 4294967294, or the default stands: "250" gives 250
    // ms, while "250ms", "0" and "-1" (which strtoul wraps to its largest value) give 60000.
    return *end == '\0' && value > 0 && value < 0xFFFFFFFFul ? static_cast<std::uint32_t>(value) : DefaultPartWaitMs;
}

AnswerReceiver::AnswerReceiver(RelayConnection &relay, HostFileTarget transferFile)
    : m_relay(relay)
    , m_transferFile(std::move(transferFile))
{}

AnswerReceiver::Result AnswerReceiver::exchange(const SharedPtr<TripletPacket> &request, TW_MEMREF data)
{
    const SharedPtr<TripletPacket> answer = m_relay.exchange(request);
    if (!answer)
        return {std::nullopt, TWCC_CHECKDEVICEONLINE};
    return restore(*answer, data);
}

AnswerReceiver::Result AnswerReceiver::restore(TripletPacket &answer, TW_MEMREF data)
{
    // The target goes into the packet ahead of restoreAnswer, which is handed only the data
    // pointer and so cannot be told the file name.
    if (auto *file = dynamic_cast<TripletPacketImageFileXfer *>(&answer))
        file->setTransferFileNames(m_transferFile.fileName, std::string(), m_transferFile.ownFileOnly);
    try {
        // The first packet's return code is the result of the whole call; later parts do not
        // change it.
        const TW_UINT16 returnCode = answer.restoreAnswer(data);
        auto *sequence = dynamic_cast<TripletPacketImageSequencedTransfer *>(&answer);
        if (sequence != nullptr && !takeFurtherParts(*sequence, data))
            return {std::nullopt, TWCC_CHECKDEVICEONLINE};
        return {returnCode};
    } catch (const quillmere::common::BaseException &error) {
        // The parts still on their way answer no later request: they are dropped as they come.
        LOG4CPLUS_ERROR(logger(), "An answer of DAT 0x" << std::hex << answer.getType() << std::dec
                                                        << " cannot be restored: "
                                                        << quillmere::common::exceptionText(error));
        return {std::nullopt, TWCC_BUMMER};
    }
}

bool AnswerReceiver::takeFurtherParts(TripletPacketImageSequencedTransfer &first, TW_MEMREF data)
{
    const std::uint32_t waitMs = partWaitMs();
    while (first.awaitsFurtherPart()) {
        // Each part gets the full wait anew: at 60000 ms, the second and third parts of an answer
        // may together take two minutes.
        const SharedPtr<quillmere::packet::BasePacket> part = m_relay.nextPart(waitMs);
        if (!part) {
            if (!m_relay.hasEnded())
                LOG4CPLUS_ERROR(logger(), "The next part of an answer of " << first.getPartCount()
                                                                           << " parts did not come within " << waitMs
                                                                           << " ms");
            return false;
        }
        first.restoreSequencePart(*part, data);
    }
    return true;
}
