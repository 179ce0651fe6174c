#pragma once

// The host's triplets executed by a real zqnagent on the stand-in DSM and the
// test scanner: the test plays the relay on the add-in stand-in's channel, and
// the add-in starts a worker for each connection.
#include "support/relayharness.h"
#include "support/twainsandbox.h"
#include "support/wirebytes.h"
#include "twain/twaintypes.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

// The relay's number for the first connection, and the add-in's id of its source.
inline constexpr std::uint32_t RelayConnection = 7;
inline constexpr std::uint32_t AddinSourceId = 101;

// Payload offsets of an answer of a class without image fields.
inline constexpr std::size_t ReturnCodeOffset = 8;
inline constexpr std::size_t AnswerDataOffset = 10;
// And of an image transfer's answer, behind its part fields and compression type.
inline constexpr std::size_t ImageReturnCodeOffset = 26;

std::uint16_t u16At(const wire::Bytes &bytes, std::size_t offset);
wire::Bytes tripletPayload(TW_UINT16 DAT, TW_UINT16 MSG, const wire::Bytes &data = {}, TW_UINT32 DG = DG_CONTROL);

template <class Structure>
wire::Bytes bytesOf(const Structure &structure)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(&structure);
    return wire::Bytes(bytes, bytes + sizeof structure);
}

template <class Structure>
Structure structureAt(const wire::Bytes &bytes, std::size_t offset)
{
    Structure structure{};
    std::memcpy(&structure, bytes.data() + offset, sizeof structure);
    return structure;
}

// A capability as a request of MSG_SET carries it: Cap, ConType, the sender's
// handle, the container's byte count and bytes.
wire::Bytes capability(TW_UINT16 cap, TW_UINT16 conType, const wire::Bytes &container = {});
wire::Bytes oneValue(TW_UINT16 itemType, TW_UINT32 item);
// The request of an image transfer (DG_IMAGE, MSG_GET), as one part without compression.
wire::Bytes imageTransferPayload(TW_UINT16 DAT);
// The scanner's calls but the window messages, one after the other.
std::string callsWithoutEvents(const QString &path);

class TripletExecution : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A connection of the relay's number to the add-in's source: the add-in's id
    // for it, once its worker runs.
    std::uint32_t openConnection(std::uint32_t relayConnection);
    bool send(std::uint32_t type, const wire::Bytes &payload);
    // The same on another connection.
    bool sendTo(std::uint32_t relayConnection, std::uint32_t remoteId, std::uint32_t type, const wire::Bytes &payload);
    // The next packet from the workers but their log packets.
    wire::Bytes next();
    // One request of a triplet and its answer's payload, after checking that the
    // answer keeps the request's header.
    wire::Bytes call(TW_UINT16 DAT, TW_UINT16 MSG, const wire::Bytes &data = {});
    // An image transfer's request, as one part without compression.
    bool requestImageTransfer(TW_UINT16 DAT);
    // The same; the first packet of its answer.
    wire::Bytes imageTransfer(TW_UINT16 DAT);
    // The DAT_NULL request with which the worker passes a notification on.
    void expectNotification(TW_UINT16 MSG);
    // The source open and enabled, its page ready.
    void openAndEnable();
    // The scanner's calls once it has been closed, or when the time is up.
    std::string callsOnceClosed();
    // The closed scanner reads its settings again at its next call: these
    // lines beside its name and call log.
    void setScannerSettings(const QString &lines);
    // Whether the scanner has logged this call (or this hang), within the time.
    bool scannerCalled(const QString &call);

    // What a fixture may set before SetUp: the scanner's settings beside its
    // name and call log, the compression that the tunnel requests ask for, and
    // the workers' grace period for a hung call in seconds.
    QString m_scannerSettings = QStringLiteral("PixelType=RGB\nWidth=40\nHeight=20\n");
    std::uint32_t m_compression = 0;
    std::optional<int> m_gracePeriodSeconds;

    TwainSandbox m_sandbox;
    RelayEnvironment m_environment;
    // The workers' temporary folder.
    QTemporaryDir m_temporaryFolder;
    QString m_callLog;
    std::unique_ptr<ChildProcess> m_addin;
    std::unique_ptr<PacketPeer> m_relay;
    std::uint32_t m_remoteId = 0;
    std::uint32_t m_packetNumber = 0;
};
