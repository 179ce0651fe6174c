#include "packettesting.h"

#include "packet/packetv1.h"

#include <gtest/gtest.h>

#include <functional>

using namespace packettesting;
using quillmere::common::PacketV1;
using quillmere::packet::MaxPacketLength;

namespace {

TEST(PacketV1, HelloIsTheFixedFortyBytes)
{
    PacketV1 hello;
    PacketV1::makeHello(hello);
    EXPECT_EQ(packetBytes(hello), hex("01 00 00 00  28 00 00 00  13 27 00 00  00 00 00 00 "
                                      "40 e2 01 00  00 00 00 00  00 00 00 00  00 00 00 00 "
                                      "00 00 00 00  00 00 00 00"));
    EXPECT_EQ(hello.getPayloadLength(), 0u);
    EXPECT_EQ(hello.getPayloadData(), nullptr);
}

TEST(PacketV1, CreateLaysOutEveryField)
{
    PacketV1 packet;
    packet.create(1, 7, 3, 5, "ab", 2, 9);
    packet.setRemoteConnectionID(6);
    EXPECT_EQ(packetBytes(packet),
              u32(1) + u32(42) + u32(7) + u32(0) + u32(3) + u32(5) + u32(6) + u32(0) + u32(9) + u32(0) + hex("61 62"));
}

TEST(PacketV1, ReadHeaderFirstThenPayload)
{
    const Bytes wire = u32(1) + u32(43) + u32(7) + Bytes(28) + hex("0a 0b 0c");
    PacketV1 packet;
    packet.clear();
    packet.initByStream(wire.data(), PacketV1::HeaderLength, true);
    ASSERT_EQ(packet.getPayloadLength(), 3u);
    packet.setPayLoad(wire.data() + PacketV1::HeaderLength, 3);
    EXPECT_EQ(packetBytes(packet), wire);
}

TEST(PacketV1, EveryAccessorOfAnEmptyPacketNamesItself)
{
    const std::vector<std::pair<std::wstring, std::function<void(PacketV1 &)>>> accessors = {
        {L"getData", [](PacketV1 &p) { p.getData(); }},
        {L"getLength", [](PacketV1 &p) { p.getLength(); }},
        {L"getPayloadData", [](PacketV1 &p) { p.getPayloadData(); }},
        {L"getPayloadLength", [](PacketV1 &p) { p.getPayloadLength(); }},
        {L"setVersion", [](PacketV1 &p) { p.setVersion(1); }},
        {L"setLength", [](PacketV1 &p) { p.setLength(40); }},
        {L"setType", [](PacketV1 &p) { p.setType(1); }},
        {L"setPacketNumber", [](PacketV1 &p) { p.setPacketNumber(1); }},
        {L"setCompression", [](PacketV1 &p) { p.setCompression(1); }},
        {L"setTunnelConnectionID", [](PacketV1 &p) { p.setTunnelConnectionID(1); }},
        {L"setRemoteConnectionID", [](PacketV1 &p) { p.setRemoteConnectionID(1); }},
        {L"setSequenzNumber", [](PacketV1 &p) { p.setSequenzNumber(1); }},
        {L"setPayLoad", [](PacketV1 &p) { p.setPayLoad("", 0); }},
    };
    for (const auto &[name, accessor] : accessors) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        PacketV1 packet;
        expectThrow<PacketV1::PacketUninitializedException>([&] { accessor(packet); }, L"PacketUninitializedException",
                                                            L"while calling " + name + L"()");
    }
}

struct MalformedStream
{
    const char *name;
    Bytes data;
    bool headerOnly;
    std::wstring message;
};

// Unlike the tunnel packet, every refused stream raises the uninitialised exception.
TEST(PacketV1, RefusesMalformedStreamsWithoutTakingABuffer)
{
    const std::vector<MalformedStream> cases = {
        {"HeaderOnlyOf32Bytes", u32(1) + u32(40) + Bytes(24), true,
         L"streamed data size (for header only) and data size of header missmatch!"},
        {"LengthBelowHeader", u32(1) + u32(32) + Bytes(32), true, L"streamed data size is smaller than header!"},
        {"LengthAboveMaximum", u32(1) + u32(MaxPacketLength + 1) + Bytes(32), true,
         L"streamed data size exceeds the maximum packet length!"},
        {"MessageShorterThanHeader", u32(1) + u32(40) + Bytes(24), false,
         L"streamed data size is smaller than header!"},
        {"MessageShorterThanItsLength", u32(1) + u32(48) + Bytes(36), false,
         L"length in header does not fit the streamed data size!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PacketV1 packet;
        expectThrow<PacketV1::PacketUninitializedException>(
            [&] { packet.initByStream(c.data.data(), c.data.size(), c.headerOnly); }, L"PacketUninitializedException",
            c.message);
        EXPECT_THROW(packet.getData(), PacketV1::PacketUninitializedException);
    }
}

TEST(PacketV1, SetPayLoadOfTheWrongSizeRaisesTheInitialisedException)
{
    PacketV1 packet;
    packet.initPacket(42);
    expectThrow<PacketV1::PacketInitializedException>([&] { packet.setPayLoad("abc", 3); },
                                                      L"PacketInitializedException",
                                                      L"Payload length differs from reserved length!");
}

} // namespace
