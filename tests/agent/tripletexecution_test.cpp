// The host's triplets executed by a real zqnagent on the stand-in DSM and the
// test scanner: the test plays the relay on the add-in stand-in's channel, and
// the add-in starts the worker.
#include "tripletexecution.h"

#include <QStringList>
#include <gtest/gtest.h>

TEST_F(TripletExecution, ASessionRunsOnTheScannerInOrderAndItsNotificationsReachTheHost)
{
    // Answered from the identity the add-in sent, with the prefix.
    const wire::Bytes identity = call(DAT_IDENTITY, MSG_GET);
    ASSERT_EQ(identity.size(), AnswerDataOffset + sizeof(TW_IDENTITY));
    EXPECT_EQ(u16At(identity, ReturnCodeOffset), TWRC_SUCCESS);
    EXPECT_EQ(productName(structureAt<TW_IDENTITY>(identity, AnswerDataOffset)), "[ZQN] Scanner One");

    // The host's identity is not the one the DSM opens, and comes back as it was.
    TW_IDENTITY host{};
    host.Id = 999;
    std::strcpy(host.ProductName, "[ZQN] Scanner One");
    const wire::Bytes opened = call(DAT_IDENTITY, MSG_OPENDS, bytesOf(host));
    EXPECT_EQ(u16At(opened, ReturnCodeOffset), TWRC_SUCCESS);
    EXPECT_EQ(wire::hex(wire::Bytes(opened.begin() + AnswerDataOffset, opened.end())), wire::hex(bytesOf(host)));

    // Each kind of container the scanner builds comes back whole.
    const struct
    {
        TW_UINT16 cap;
        TW_UINT16 MSG;
        TW_UINT16 conType;
    } gets[] = {
        {CAP_SUPPORTEDCAPS, MSG_GET, TWON_ARRAY},
        {ICAP_PIXELTYPE, MSG_GET, TWON_ENUMERATION},
        {ICAP_XRESOLUTION, MSG_GET, TWON_RANGE},
        {CAP_XFERCOUNT, MSG_GETCURRENT, TWON_ONEVALUE},
    };
    wire::Bytes resolutionRange;
    for (const auto &get : gets) {
        SCOPED_TRACE(get.cap);
        const wire::Bytes answer = call(DAT_CAPABILITY, get.MSG, capability(get.cap, TWON_DONTCARE16));
        ASSERT_GE(answer.size(), AnswerDataOffset + 12);
        EXPECT_EQ(u16At(answer, ReturnCodeOffset), TWRC_SUCCESS);
        EXPECT_EQ(u16At(answer, AnswerDataOffset), get.cap);
        EXPECT_EQ(u16At(answer, AnswerDataOffset + 2), get.conType);
        const std::uint32_t count = wire::field(answer, AnswerDataOffset + 8);
        EXPECT_GT(count, 0u);
        EXPECT_EQ(answer.size(), AnswerDataOffset + 12 + count);
        if (get.cap == ICAP_XRESOLUTION)
            resolutionRange.assign(answer.begin() + AnswerDataOffset + 12, answer.end());
    }
    ASSERT_EQ(resolutionRange.size(), sizeof(TW_RANGE));
    EXPECT_EQ(u16At(resolutionRange, 0), TWTY_FIX32);

    // The worker hands the scanner containers of its own, built from the host's bytes.
    wire::Bytes mechanisms;
    wire::appendU16(mechanisms, TWTY_UINT16);
    for (const std::uint32_t word : {1u, 0u, 0u})
        wire::appendU32(mechanisms, word);
    wire::appendU16(mechanisms, TWSX_NATIVE);
    const struct
    {
        TW_UINT16 cap;
        TW_UINT16 conType;
        wire::Bytes container;
    } sets[] = {
        {ICAP_PIXELTYPE, TWON_ONEVALUE, oneValue(TWTY_UINT16, TWPT_GRAY)},
        {ICAP_XFERMECH, TWON_ENUMERATION, mechanisms},
        {ICAP_XRESOLUTION, TWON_RANGE, resolutionRange},
    };
    for (const auto &set : sets) {
        SCOPED_TRACE(set.cap);
        EXPECT_EQ(
            u16At(call(DAT_CAPABILITY, MSG_SET, capability(set.cap, set.conType, set.container)), ReturnCodeOffset),
            TWRC_SUCCESS);
    }
    const wire::Bytes pixelType = call(DAT_CAPABILITY, MSG_GETCURRENT, capability(ICAP_PIXELTYPE, TWON_DONTCARE16));
    EXPECT_EQ(wire::hex(wire::Bytes(pixelType.begin() + AnswerDataOffset + 12, pixelType.end())),
              wire::hex(oneValue(TWTY_UINT16, TWPT_GRAY)));

    // Enabled, the scanner says its page is ready; its end, that it may be closed.
    const TW_USERINTERFACE userInterface{FALSE, FALSE, 0x4321};
    EXPECT_EQ(u16At(call(DAT_USERINTERFACE, MSG_ENABLEDS, bytesOf(userInterface)), ReturnCodeOffset), TWRC_SUCCESS);
    expectNotification(MSG_XFERREADY);
    const wire::Bytes ended = call(DAT_PENDINGXFERS, MSG_ENDXFER, bytesOf(TW_PENDINGXFERS{}));
    EXPECT_EQ(u16At(ended, ReturnCodeOffset), TWRC_SUCCESS);
    EXPECT_EQ(structureAt<TW_PENDINGXFERS>(ended, AnswerDataOffset).Count, 0);
    expectNotification(MSG_CLOSEDSREQ);
    EXPECT_EQ(u16At(call(DAT_USERINTERFACE, MSG_DISABLEDS, bytesOf(userInterface)), ReturnCodeOffset), TWRC_SUCCESS);
    EXPECT_EQ(u16At(call(DAT_IDENTITY, MSG_CLOSEDS, bytesOf(host)), ReturnCodeOffset), TWRC_SUCCESS);

    EXPECT_EQ(
        callsOnceClosed(),
        "1/0x3/0x1 0, 1/0x403/0x6 0, 1/0x3/0x401 0, 1/0x1/0x1 0, 1/0x1/0x1 0, 1/0x1/0x1 0, 1/0x1/0x2 0, 1/0x1/0x6 0, "
        "1/0x1/0x6 0, 1/0x1/0x6 0, 1/0x1/0x2 0, 1/0x9/0x502 0, 1/0x5/0x701 0, 1/0x9/0x501 0, 1/0x3/0x402 0");
}

TEST_F(TripletExecution, ARefusedRequestIsAnsweredAsAFailureAndTheWorkerGoesOn)
{
    TW_IDENTITY host{};
    ASSERT_EQ(u16At(call(DAT_IDENTITY, MSG_OPENDS, bytesOf(host)), ReturnCodeOffset), TWRC_SUCCESS);
    wire::Bytes oversizedContainer = capability(ICAP_PIXELTYPE, TWON_ONEVALUE, oneValue(TWTY_UINT16, TWPT_GRAY));
    wire::setField(oversizedContainer, 8, 0x7FFFFFFF);
    const struct
    {
        const char *name;
        std::uint32_t type;
        wire::Bytes payload;
    } cases[] = {
        // A DAT_STATUS packet whose payload asks for image information (42 bytes into a 4-byte structure).
        {"a payload of another DAT", DAT_STATUS, tripletPayload(DAT_IMAGEINFO, MSG_GET)},
        {"a container larger than the payload", DAT_CAPABILITY,
         tripletPayload(DAT_CAPABILITY, MSG_SET, oversizedContainer)},
        {"a structure cut short", DAT_USERINTERFACE, tripletPayload(DAT_USERINTERFACE, MSG_ENABLEDS, {0, 0, 0})},
        {"no whole triplet", DAT_PENDINGXFERS, {1, 0, 0}},
        {"no payload", DAT_STATUS, {}},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ASSERT_TRUE(send(testCase.type, testCase.payload));
        const wire::Bytes answer = next();
        EXPECT_EQ(wire::field(answer, wire::TypeOffset), testCase.type);
        EXPECT_EQ(wire::field(answer, wire::PacketNumberOffset), m_packetNumber);
        const wire::Bytes payload = wire::payloadOf(answer);
        ASSERT_EQ(payload.size(), AnswerDataOffset) << "no data";
        EXPECT_EQ(u16At(payload, ReturnCodeOffset), TWRC_FAILURE);
    }
    // A triplet type without a class cannot be answered at all.
    ASSERT_TRUE(send(DAT_EVENT, tripletPayload(DAT_EVENT, MSG_PROCESSEVENT, {0, 0, 0, 0, 0, 0})));
    ASSERT_TRUE(m_addin->waitForOutput(QStringLiteral("Triplet packet of type 0x2 has no class here: dropped")));

    EXPECT_EQ(u16At(call(DAT_IDENTITY, MSG_GET), ReturnCodeOffset), TWRC_SUCCESS);
    // Nothing refused reached the scanner; the source is still there for the host.
    EXPECT_EQ(u16At(call(DAT_IDENTITY, MSG_CLOSEDS, bytesOf(host)), ReturnCodeOffset), TWRC_SUCCESS);
    EXPECT_EQ(callsWithoutEvents(m_callLog), "1/0x3/0x1 0, 1/0x403/0x6 0, 1/0x3/0x401 0, 1/0x3/0x402 0");
}

TEST_F(TripletExecution, ANativePageAboveOneMebibyteReachesTheHostInParts)
{
    // The closed scanner reads its settings again: a page of 700 x 600 in 24 bits.
    setScannerSettings(QStringLiteral("PixelType=RGB\nWidth=700\nHeight=600\n"));
    openAndEnable();

    // A DIB of 40 + 2100 x 600 bytes, uncompressed as the tunnel request asked.
    constexpr std::uint32_t PageSize = 40 + 2100 * 600;
    constexpr std::uint32_t PartSize = 1 << 20;
    constexpr std::size_t PartDataOffset = 28;
    std::uint32_t received = 0;
    for (std::uint32_t part = 1; part <= 2; ++part) {
        SCOPED_TRACE(part);
        const wire::Bytes answer = part == 1 ? imageTransfer(DAT_IMAGENATIVEXFER) : next();
        EXPECT_EQ(wire::field(answer, wire::TypeOffset), DAT_IMAGENATIVEXFER);
        EXPECT_EQ(wire::field(answer, wire::PacketNumberOffset), m_packetNumber) << "every part answers the request";
        EXPECT_EQ(wire::field(answer, wire::RemoteConnectionIdOffset), m_remoteId);
        const wire::Bytes payload = wire::payloadOf(answer);
        ASSERT_GE(payload.size(), PartDataOffset);
        const std::uint32_t size = part == 1 ? PartSize : PageSize - PartSize;
        EXPECT_EQ(wire::hex(wire::Bytes(payload.begin(), payload.begin() + 16)), wire::hex([&] {
                      wire::Bytes fields;
                      for (const std::uint32_t word : {part, 2u, size, PageSize})
                          wire::appendU32(fields, word);
                      return fields;
                  }()));
        EXPECT_EQ(u16At(payload, 16), 0) << "uncompressed";
        EXPECT_EQ(u16At(payload, ImageReturnCodeOffset), TWRC_XFERDONE);
        EXPECT_EQ(payload.size(), PartDataOffset + size);
        if (part == 1) {
            EXPECT_EQ(wire::field(payload, PartDataOffset + 4), 700u) << "the DIB's width";
        }
        received += static_cast<std::uint32_t>(payload.size() - PartDataOffset);
    }
    EXPECT_EQ(received, PageSize);
    ASSERT_TRUE(m_relay->write(wire::tunnelDestroy(RelayConnection, m_remoteId)));
    EXPECT_NE(callsOnceClosed().find("1/0x9/0x502 0, 2/0x104/0x1 6, "), std::string::npos);
}

TEST_F(TripletExecution, AFileTransferWithoutASetUpIsAnsweredWithTheSourcesFailureAndTheWorkerGoesOn)
{
    // Nothing is open: the source cannot transfer, nor name a default file.
    const wire::Bytes answer = imageTransfer(DAT_IMAGEFILEXFER);
    EXPECT_EQ(wire::field(answer, wire::PacketNumberOffset), m_packetNumber);
    EXPECT_EQ(u16At(wire::payloadOf(answer), ImageReturnCodeOffset), TWRC_FAILURE);
    EXPECT_EQ(u16At(call(DAT_IDENTITY, MSG_GET), ReturnCodeOffset), TWRC_SUCCESS);
}

// However the connection ends while the scanner is enabled, the worker's end
// ends the transfer, disables and closes the scanner before the DSM closes.
enum class ConnectionEnd { Destroyed, HostGone, AddinKilled };

std::string endName(const ::testing::TestParamInfo<ConnectionEnd> &info)
{
    switch (info.param) {
    case ConnectionEnd::Destroyed:
        return "Destroyed";
    case ConnectionEnd::HostGone:
        return "HostGone";
    case ConnectionEnd::AddinKilled:
        return "AddinKilled";
    }
    return {};
}

class TripletExecutionEnd : public TripletExecution, public ::testing::WithParamInterface<ConnectionEnd>
{};

TEST_P(TripletExecutionEnd, LeavesTheEnabledScannerDisabledAndClosed)
{
    openAndEnable();
    switch (GetParam()) {
    case ConnectionEnd::Destroyed:
        ASSERT_TRUE(m_relay->write(wire::tunnelDestroy(RelayConnection, m_remoteId)));
        break;
    case ConnectionEnd::HostGone:
        m_relay->close();
        break;
    case ConnectionEnd::AddinKilled:
        m_addin->kill();
        break;
    }
    EXPECT_EQ(callsOnceClosed(), "1/0x3/0x1 0, 1/0x403/0x6 0, 1/0x3/0x401 0, 1/0x9/0x502 0, 1/0x5/0x701 0, "
                                 "1/0x5/0x7 1, 1/0x9/0x501 0, 1/0x3/0x402 0");
}

INSTANTIATE_TEST_SUITE_P(, TripletExecutionEnd,
                         ::testing::Values(ConnectionEnd::Destroyed, ConnectionEnd::HostGone,
                                           ConnectionEnd::AddinKilled),
                         endName);
