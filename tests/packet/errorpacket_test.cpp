/*
 * Feeds hand-made error packets through receive and unpackStream and checks the message and code
 * that come out. The payload is a 32-bit byte count, that many bytes of UTF-16 little-endian text,
 * and a signed 32-bit code. Before unpacking, the getters give placeholders instead of throwing.
 */
#include "packettesting.h"

#include "packet/errorpacket.h"

#include <gtest/gtest.h>

using namespace packettesting;
using quillmere::packet::BasePacket;
using quillmere::packet::ErrorPacket;

namespace {

struct ErrorCase
{
    const char *name;
    Bytes payload;
    std::optional<QString> message;
    std::int32_t code;
};

TEST(ErrorPacket, UnpacksMessageAndCode)
{
    const std::vector<ErrorCase> cases = {
        {"ThreeCharacters", u32(6) + hex("6f 00 6c 00 64 00") + u32(5), QString("old"), 5},
        {"NoMessage", u32(0) + u32(7), std::nullopt, 7},
        {"NegativeCode", u32(2) + hex("78 00") + u32(0xFFFFFFFE), QString("x"), -2},
        {"OddLengthDropsTheHalfUnit", u32(5) + hex("6f 00 6b 00 21") + u32(1), QString("ok"), 1},
        {"EmbeddedNulEndsTheMessage", u32(6) + hex("61 00 00 00 62 00") + u32(1), QString("a"), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorPacket packet;
        receive(packet, header(2, static_cast<std::uint32_t>(32 + c.payload.size()), ErrorPacket::TypeId) + c.payload);
        packet.unpackStream();
        EXPECT_EQ(packet.getMessage(), c.message);
        EXPECT_EQ(packet.getErrorCode(), c.code);
    }
}

TEST(ErrorPacket, NothingIsKnownBeforeUnpacking)
{
    ErrorPacket packet;
    receive(packet, header(2, 40, ErrorPacket::TypeId) + u32(0) + u32(7));
    EXPECT_EQ(packet.getErrorCode(), -1);
    EXPECT_EQ(packet.getMessage(), std::nullopt);

    packet.unpackStream();
    // The clone carries the received bytes but not the unpacked fields, so its code is -1 again
    // although the source packet has been unpacked.
    const auto copy = packet.clone();
    EXPECT_EQ(packetBytes(*copy), packetBytes(packet));
    EXPECT_EQ(dynamic_cast<ErrorPacket &>(*copy).getErrorCode(), -1);

    expectThrow<BasePacket::PacketUninitializedException>(
        [] { ErrorPacket().unpackStream(); }, L"PacketUninitializedException", L"while calling getPayloadData()");
}

} // namespace
