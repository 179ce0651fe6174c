/*
 * Checks how packets build, keep, copy and hand over their bytes, and how a type number leads to a
 * packet class. Packets are filled either by receiving wire bytes or by build, and the result is
 * compared byte for byte with an expected 32-byte header and payload. The registry tests go
 * through static functions and look at the concrete class of what they get. The last test decides
 * when a wrapped payload counts as one complete version 1 packet.
 */
#include "packettesting.h"

#include "packet/basepacket.h"
#include "packet/packetregistry.h"
#include "packet/unkownpacket.h"
#include "packet/v1wrapperpacket.h"

#include <gtest/gtest.h>

#include <functional>

using namespace packettesting;
using quillmere::packet::BasePacket;
using quillmere::packet::PacketRegistry;
using quillmere::packet::UnkownPacket;
using quillmere::packet::V1WrapperPacket;

namespace {

TEST(BasePacket, BuildWritesTheHeaderAndZeroesWhatIsNotKept)
{
    UnkownPacket packet;
    receive(packet, header(2, 36, UnkownPacket::TypeId, 7, 1, 9) + hex("aa bb cc dd"));
    // Offsets 16 and 28 are set by hand because header() leaves them zero; otherwise the test
    // could not tell clearing from leaving alone.
    packet.getData()[16] = 0x55; // reserved fields
    packet.getData()[28] = 0x66;

    packet.build(5, "xyz", 3, false);

    // The length is 32 + 3 = 35. Number 7 and remote id 9 are gone, and the tunnel id is the 5
    // given to build.
    EXPECT_EQ(packetBytes(packet), header(2, 35, 0xFFFFFFFF, 0, 5, 0) + hex("78 79 7a"));
}

TEST(BasePacket, BuildKeepingTheHeaderKeepsNumberRemoteIdAndReservedFields)
{
    UnkownPacket packet;
    receive(packet, header(7, 36, 0x1234, 7, 1, 9) + hex("aa bb cc dd"));
    packet.getData()[16] = 0x55;
    packet.getData()[28] = 0x66;

    packet.build(5, "xy", 2, true);

    // Keeping the header does not keep all of it: version 7 becomes 2, type 0x1234 becomes
    // 0xFFFFFFFF, and length and tunnel id are written anew.
    Bytes expected = header(2, 34, 0xFFFFFFFF, 7, 5, 9) + hex("78 79");
    expected[16] = 0x55;
    expected[28] = 0x66;
    EXPECT_EQ(packetBytes(packet), expected);
}

TEST(BasePacket, BuildFromItsOwnPayloadCopiesBeforeReleasing)
{
    UnkownPacket packet;
    receive(packet, header(2, 36, UnkownPacket::TypeId) + hex("01 02 03 04"));
    // The source pointer lies inside the buffer that build replaces. Releasing that buffer before
    // copying would read freed memory.
    packet.build(3, packet.getPayloadData() + 1, 2, false);
    EXPECT_EQ(packetBytes(packet), header(2, 34, 0xFFFFFFFF, 0, 3, 0) + hex("02 03"));
}

TEST(BasePacket, TakingOwnershipMovesTheBuffer)
{
    UnkownPacket source;
    source.build(4, "abc", 3, false);
    const std::uint8_t *buffer = source.getData();

    // Handing a packet to itself must change nothing; releasing the old buffer first would lose
    // the only copy.
    source.takeOwnerShipOfPayload(source);
    EXPECT_EQ(source.getData(), buffer);

    UnkownPacket target;
    target.build(1, "old", 3, false);
    target.takeOwnerShipOfPayload(source);
    // The same address shows that the buffer was moved and not copied. The source is left without
    // one, so its getData throws.
    EXPECT_EQ(target.getData(), buffer);
    EXPECT_EQ(target.getTunnelConnectionID(), 4u);
    EXPECT_THROW(source.getData(), BasePacket::PacketUninitializedException);
}

TEST(BasePacket, CopyToCopiesBytesAndOwnerTagButNotTheEvent)
{
    V1WrapperPacket source;
    source.build(4, "abc", 3, false);
    source.setOwnerTag(42);
    auto copy = source.clone();
    EXPECT_NE(copy->getData(), source.getData());
    EXPECT_EQ(packetBytes(*copy), packetBytes(source));
    EXPECT_EQ(copy->getOwnerTag(), 42u);
    EXPECT_EQ(copy->getCompletionEvent(), nullptr);
}

TEST(BasePacket, RawHeaderFunctions)
{
    const Bytes raw = header(3, 32, 0x0004FFFF);
    EXPECT_EQ(BasePacket::headerVersion(raw.data()), 3u);
    EXPECT_EQ(BasePacket::headerType(raw.data()), 0x0004FFFFu);
    // A null pointer yields 0xFFFFFFFF, for the type the same number that build writes for an
    // UnkownPacket.
    EXPECT_EQ(BasePacket::headerVersion(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(BasePacket::headerType(nullptr), 0xFFFFFFFFu);
}

TEST(PacketRegistry, UnregisteredTypeArrivesAsAnIntactUnkownPacket)
{
    const Bytes wire = header(2, 36, 0x0103, 11, 2, 3) + hex("de ad be ef");
    // A null result tells the receiver that no class is registered; an UnkownPacket can then still
    // carry the bytes unchanged.
    EXPECT_EQ(PacketRegistry::create(BasePacket::headerType(wire.data())), nullptr);

    UnkownPacket packet;
    receive(packet, wire);
    EXPECT_EQ(packetBytes(packet), wire);
    expectThrow<BasePacket::PacketNotImplementedException>([&] { packet.clone(); }, L"PacketNotImplementedException",
                                                           L"clone()");
}

TEST(PacketRegistry, CreatesTheRegisteredClasses)
{
    EXPECT_NE(dynamic_cast<UnkownPacket *>(PacketRegistry::create(UnkownPacket::TypeId).get()), nullptr);
    EXPECT_NE(dynamic_cast<V1WrapperPacket *>(PacketRegistry::create(V1WrapperPacket::TypeId).get()), nullptr);
}

TEST(PacketRegistry, FirstRegistrationOfATypeIdWins)
{
    constexpr std::uint32_t spareType = 0x7F01FFFF;
    EXPECT_TRUE(PacketRegistry::registerCreator(spareType, &V1WrapperPacket::create));
    // The refused second registration returns false and leaves the first creator in place.
    EXPECT_FALSE(PacketRegistry::registerCreator(spareType, &UnkownPacket::create));
    EXPECT_NE(dynamic_cast<V1WrapperPacket *>(PacketRegistry::create(spareType).get()), nullptr);
}

struct WrappedCase
{
    const char *name;
    Bytes payload;
    bool bare;
};

TEST(V1WrapperPacket, IsSentBareOnlyWhenItHoldsExactlyOneVersion1Packet)
{
    // A version 1 header is 40 bytes here: three numbers and 28 zeros. The announced length counts
    // it, so 40 + 4 = 44; one byte more or less makes the payload unfit to be sent bare.
    const Bytes v1Header = u32(1) + u32(44) + u32(10003) + Bytes(28);
    const std::vector<WrappedCase> cases = {
        {"OnePacket", v1Header + hex("01 02 03 04"), true},
        {"TrailingBytes", v1Header + hex("01 02 03 04 05"), false},
        {"TruncatedPacket", v1Header + hex("01 02 03"), false},
        {"NotVersion1", u32(2) + u32(44) + Bytes(32) + hex("01 02 03 04"), false},
        {"ShorterThanAHeader", u32(1) + u32(8), false},
        {"Empty", {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        V1WrapperPacket packet;
        packet.build(1, c.payload.data(), c.payload.size(), false);
        EXPECT_EQ(packet.holdsOneVersion1Packet(), c.bare);
    }
    // A packet that was never built answers false instead of throwing.
    EXPECT_FALSE(V1WrapperPacket().holdsOneVersion1Packet());
}

} // namespace
