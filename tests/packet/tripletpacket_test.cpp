// The state machine that every triplet class shares, and the limits that keep
// what one side sends from reaching past what the other side allocated.
#include "triplettesting.h"

#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"
#include "packet/productnameprefix.h"
#include "packet/unkownpacket.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace packettesting;
using namespace triplettesting;
using quillmere::packet::BasePacket;
using quillmere::packet::TripletPacketControlCap;
using quillmere::packet::TripletPacketControlPassThru;
using quillmere::packet::TripletPacketControlStatus;
using quillmere::packet::TripletPacketDatNull;
using quillmere::packet::UnkownPacket;

namespace {

// A status request as the worker received it.
std::unique_ptr<TripletPacket> receivedStatusRequest()
{
    // The length 40 is the 32-byte header plus 4 bytes of DG, 2 of DAT and 2 of MSG; the request
    // carries no structure behind them.
    auto packet = tripletOf(DAT_STATUS);
    receive(*packet, header(2, 40, DAT_STATUS, 4, 1, 2) + u32(DG_CONTROL) + u16(DAT_STATUS) + u16(MSG_GET));
    return packet;
}

TEST(TripletPacket, AnswerIsPackedOnceAndKeepsTheRequestsHeader)
{
    auto packet = receivedStatusRequest();
    packet->unwrap();
    packet->wrapAnswer(TWRC_SUCCESS);
    const Bytes answer = packetBytes(*packet);
    // The answer grows from 40 to 46 bytes: 2 for the return code behind the triplet and 4 for the
    // zeroed status. Number 4 and the ids 1 and 2 come back as the request had them.
    EXPECT_EQ(answer, header(2, 46, DAT_STATUS, 4, 1, 2) + u32(DG_CONTROL) + u16(DAT_STATUS) + u16(MSG_GET)
                          + u16(TWRC_SUCCESS) + hex("00 00 00 00"));

    // The first wrapAnswer moved the packet on to Worker_Answer, so a second one is refused before
    // it can touch the packed bytes.
    expectThrow<TripletPacket::WrongPacketState>(
        [&] { packet->wrapAnswer(TWRC_SUCCESS); }, L"WrongPacketState",
        L"wrapAnswer was called, but the current state was not Worker_Request!");
    EXPECT_EQ(packet->getState(), TripletPacket::Worker_Answer);
    EXPECT_EQ(packetBytes(*packet), answer);
}

TEST(TripletPacket, UnwrapWithoutPayloadIsRefusedInWorkerRequest)
{
    auto packet = tripletOf(DAT_STATUS);
    // The header announces 8 payload bytes that are never supplied. The temporary behind data()
    // lives until the end of the statement, which is long enough for this call.
    packet->initByStream(header(2, 40, DAT_STATUS).data(), 32, true);
    expectThrow<TripletPacket::WrongPacketState>(
        [&] { packet->unwrap(); }, L"WrongPacketState",
        L"unwrap was called, but either the header or the payload is missing!");
    // The refusal does not advance the state.
    EXPECT_EQ(packet->getState(), TripletPacket::Worker_Request);
}

TEST(TripletPacket, DsmCallbackIsAnEightByteRequest)
{
    TripletPacketDatNull packet;
    // With no data pointer the payload is just the triplet, 4 + 2 + 2 bytes. The last argument, 3,
    // turns up in the header as the tunnel connection id.
    packet.wrapRequest(DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr, 3);
    EXPECT_EQ(packetBytes(packet), header(2, 40, 0, 0, 3) + hex("01 00 00 00  00 00  01 01"));
}

// The data-source side reads the triplet an answer names before it restores
// anything, behind whatever fields come first in the class; a payload too
// short for it names none.
TEST(TripletPacket, TheCarriedTripletIsReadBehindTheFieldsInFrontOfIt)
{
    TW_STATUS status{};
    TW_IMAGEMEMXFER strip{};
    TW_UINT32 image = 0;
    // The four requests use different classes, so the triplet may sit at a different offset in
    // each; the last one also covers a null data pointer.
    const struct
    {
        TW_UINT32 DG;
        TW_UINT16 DAT;
        TW_UINT16 MSG;
        TW_MEMREF data;
    } requests[] = {{DG_CONTROL, DAT_STATUS, MSG_GET, &status},
                    {DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip},
                    {DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image},
                    {DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr}};
    for (const auto &request : requests) {
        SCOPED_TRACE(request.DAT);
        auto packet = tripletOf(request.DAT);
        EXPECT_FALSE(packet->carriedTriplet()) << "no payload yet";
        packet->wrapRequest(request.DG, request.DAT, request.MSG, request.data, 3);
        auto received = tripletOf(request.DAT);
        // The triplet is read from a second packet filled from the wire bytes, so it cannot come
        // from anything the sending object remembers.
        receive(*received, packetBytes(*packet));
        const auto triplet = received->carriedTriplet();
        ASSERT_TRUE(triplet);
        EXPECT_EQ(triplet->DG, request.DG);
        EXPECT_EQ(triplet->DAT, request.DAT);
        EXPECT_EQ(triplet->MSG, request.MSG);
    }
    auto shortStatus = tripletOf(DAT_STATUS);
    // 38 bytes leave 6 of payload: DG and DAT are there, MSG is missing, so no triplet is
    // reported.
    receive(*shortStatus, header(2, 38, DAT_STATUS) + u32(DG_CONTROL) + u16(DAT_STATUS));
    EXPECT_FALSE(shortStatus->carriedTriplet());
}

TEST(TripletPacket, RequestOfAnotherDatIsNotPacked)
{
    TW_STATUS status{};
    TripletPacketControlStatus packet;
    // The class packs DAT_STATUS only; a request naming DAT_IDENTITY is refused even though the
    // data pointer is valid.
    EXPECT_THROW(packet.wrapRequest(DG_CONTROL, DAT_IDENTITY, MSG_GET, &status, 3), BasePacket::PacketException);
}

TEST(TripletPacket, PayloadOperationsRunOnlyInTheStatesOfTheirSide)
{
    struct Case
    {
        std::uint32_t DAT;
        std::function<void(TripletPacket &)> operation;
        std::wstring function;
        std::wstring message;
    };
    // The writer, the empty reader and the target only satisfy the signatures. The state check has
    // to come first, so it does not matter that a TW_STATUS is passed to a class of another DAT.
    quillmere::packet::PayloadWriter out;
    const Bytes noBytes;
    TW_STATUS target{};
    const std::vector<Case> cases = {
        {DAT_STATUS, [&](TripletPacket &p) { p.copyTripletPayloadRequest(out); },
         L"quillmere::packet::TripletPacketControlStatus::copyTripletPayloadRequest",
         L"called copyTripletPayloadRequest() but was not in state DataSource_Request or Worker_Answer!"},
        {DAT_CAPABILITY,
         [&](TripletPacket &p) {
             quillmere::packet::PayloadReader in(noBytes.data(), 0);
             p.restoreTripletPayloadRequest(in);
         },
         L"quillmere::packet::TripletPacketControlCap::restoreTripletPayloadRequest",
         L"called restoreTripletPayloadRequest() but was not in state Worker_Request!"},
        {DAT_PASSTHRU, [&](TripletPacket &p) { p.copyTripletPayloadResponse(out); },
         L"quillmere::packet::TripletPacketControlPassThru::copyTripletPayloadResponse",
         L"called copyTripletPayloadResponse() but was not in state DataSource_Request or Worker_Answer!"},
        {DAT_CUSTOMDSDATA,
         [&](TripletPacket &p) {
             quillmere::packet::PayloadReader in(noBytes.data(), 0);
             p.restoreTripletPayloadResponse(in, &target);
         },
         L"quillmere::packet::TripletPacketControlCustomDSData::restoreTripletPayloadResponse",
         L"called restoreTripletPayloadResponse() but was not in state DataSource_Answer!"},
    };
    for (const Case &c : cases) {
        // A newly made packet is in none of the states these operations accept. That includes
        // Worker_Request, which it reaches only once a header has been read.
        const auto packet = tripletOf(c.DAT);
        const auto thrown = testing_support::thrownBy<TripletPacket::WrongPacketState>([&] { c.operation(*packet); });
        ASSERT_TRUE(thrown);
        // The function name carries the concrete class, so each class must report itself and not a
        // shared base.
        EXPECT_EQ(thrown->function(), c.function);
        EXPECT_EQ(thrown->message(), c.message);
    }
}

TEST(TripletPacket, TripletTypesAreThoseBelowTheTunnelTypes)
{
    UnkownPacket packet;
    EXPECT_THROW(packet.isTripletPacket(), BasePacket::PacketUninitializedException);
    // The border lies between 0xFFFE, the last triplet type, and 0xFFFF. One packet serves all
    // rows because receive clears it first.
    for (const auto &[type, triplet] : std::vector<std::pair<std::uint32_t, bool>>{{0, true},
                                                                                   {0x010B, true},
                                                                                   {0xFFFE, true},
                                                                                   {0xFFFF, false},
                                                                                   {0x0002FFFF, false}}) {
        receive(packet, header(2, 32, type));
        EXPECT_EQ(packet.isTripletPacket(), triplet) << type;
    }
}

// The data source raised its counts on the worker: the answer still carries no
// more than the worker's buffers hold.
TEST(PassThru, WorkerAnswersNoMoreThanItsBuffersHold)
{
    // Taken before the packet exists, so that the count at the end shows whether the blocks it
    // allocated were released.
    const SIZE_T blocksBefore = zqnGlobalBlockCount();
    auto packet = tripletOf(DAT_PASSTHRU);
    // The length adds 8 bytes of triplet, 24 for six 32-bit fields and 2 data bytes to the header,
    // 66 in all.
    receive(*packet, header(2, 32 + 8 + 24 + 2, DAT_PASSTHRU) + u32(DG_CONTROL) + u16(DAT_PASSTHRU) + u16(1) + u32(0)
                         + u32(0) + u32(0) + u32(0x55) + u32(2) + u32(0) + hex("aa bb"));
    packet->unwrap();
    auto &passThru = *static_cast<TW_PASSTHRU *>(packet->getTripletData());
    // Both counts are raised far beyond what was allocated: 2 data bytes and no command block.
    passThru.DataBytes = 1000;
    passThru.CommandBytes = 1000;
    packet->wrapAnswer(TWRC_SUCCESS);
    // The counts come back as 0 and 2, not 1000, and only aa bb follows. The data handle is the
    // worker's own, not the 0x55 that came with the request.
    EXPECT_EQ(wire::payloadOf(packetBytes(*packet)), u32(DG_CONTROL) + u16(DAT_PASSTHRU) + u16(1) + u16(0) + u32(0)
                                                         + u32(0) + u32(0) + u32(passThru.pData) + u32(2) + u32(0)
                                                         + hex("aa bb"));
    // The packet must go before the count is compared, since it holds the blocks. passThru refers
    // into it and must not be used afterwards.
    packet.reset();
    EXPECT_EQ(zqnGlobalBlockCount(), blocksBefore);
}

// An answer that claims more bytes than the application allocated fills its
// buffers up to their end and reports no more than that.
TEST(PassThru, AnswerFillsNoMoreThanTheApplicationAllocated)
{
    const HGLOBAL command = blockWith(GPTR, hex("c1"));
    const HGLOBAL data = blockWith(GPTR, hex("00 00"));
    TW_PASSTHRU application{command, 1, 1, data, 2, 0};
    auto packet = tripletOf(DAT_PASSTHRU);
    // The answer brings 3 command and 6 data bytes for blocks of 1 and 2. The length is 32 + 10 +
    // 24 + 3 + 6 = 75, where the 10 are the triplet and the return code.
    receive(*packet, header(2, 32 + 10 + 24 + 3 + 6, DAT_PASSTHRU) + u32(DG_CONTROL) + u16(DAT_PASSTHRU) + u16(1)
                         + u16(TWRC_SUCCESS) + u32(7) + u32(3) + u32(1) + u32(8) + u32(6) + u32(6)
                         + hex("e1 e2 e3  d1 d2 d3 d4 d5 d6"));
    packet->restoreAnswer(&application);
    EXPECT_EQ(blockBytes(command), hex("e1"));
    // The data starts behind all three command bytes, so e2 and e3 must be skipped even though
    // they do not fit; otherwise they would land here.
    EXPECT_EQ(blockBytes(data), hex("d1 d2"));
    // The handles 7 and 8 from the wire must not replace the application's own. Unary plus hands
    // the check a copy of the value, so no reference is bound to the member itself.
    EXPECT_EQ(+application.pCommand, command);
    EXPECT_EQ(+application.pData, data);
    EXPECT_EQ(+application.CommandBytes, 1u);
    EXPECT_EQ(+application.DataBytes, 2u);
    EXPECT_EQ(+application.DataBytesXfered, 2u);
    // The blocks still belong to the application's side after restoreAnswer, so the test frees
    // them.
    GlobalFree(command);
    GlobalFree(data);
}

TEST(ProductNamePrefix, PrefixAndNameNeverExceedThirtyThreeCharacters)
{
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    const std::string full(34, 'n'); // no NUL in the field
    struct Case
    {
        std::string prefix;
        std::string name;
        std::string expected;
    };
    // The six characters of "[ZQN] " leave 27 of the 33 for the name. A prefix of 40 is itself cut
    // to 33, and nothing of the name remains.
    for (const Case &c : std::vector<Case>{
             {"[ZQN] ", "Flatbed", "[ZQN] Flatbed"},
             {"[ZQN] ", thirty, "[ZQN] " + thirty.substr(0, 27)},
             {"[ZQN] ", full, "[ZQN] " + full.substr(0, 27)},
             {"", thirty, thirty},
             {std::string(40, 'p'), "Flatbed", std::string(33, 'p')},
         }) {
        TW_IDENTITY identity{};
        // The copy is bounded by the field. Shorter names end in a NUL because the structure was
        // zeroed, while the 34-character one fills the field completely.
        std::memcpy(identity.ProductName, c.name.data(), std::min(c.name.size(), sizeof identity.ProductName));
        identity.Manufacturer[0] = 'M';
        quillmere::packet::prefixProductName(identity, c.prefix);
        EXPECT_EQ(std::string(identity.ProductName), c.expected);
        EXPECT_EQ(identity.Manufacturer[0], 'M');
    }
}

} // namespace
