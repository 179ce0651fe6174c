/*
 * Checks how a redirection packet is read from the wire and rebuilt by clone(). The payload is a
 * 32-bit protocol, a 32-bit string length in bytes and the UTF-16 connection string. The tests get
 * their packets from received(), which does the two steps a reader needs in order: receive the
 * bytes, then unpack them. Getters called before that throw.
 */
#include "packettesting.h"

#include "packet/tunnelredirectionpacket.h"

#include <gtest/gtest.h>

using namespace packettesting;
using quillmere::packet::BasePacket;
using quillmere::packet::TunnelRedirectionPacket;

namespace {

// Puts a header with the matching total size before the payload, so a test states only the part it
// is about.
std::unique_ptr<TunnelRedirectionPacket> received(const Bytes &payload)
{
    auto packet = std::make_unique<TunnelRedirectionPacket>();
    receive(*packet,
            header(2, static_cast<std::uint32_t>(32 + payload.size()), TunnelRedirectionPacket::TypeId, 4, 1, 2)
                + payload);
    packet->unpackStream();
    return packet;
}

TEST(TunnelRedirectionPacket, UnpacksProtocolAndConnectionString)
{
    const Bytes address = utf16z(u"10.0.0.2:59001");
    // The length counts bytes and includes the NUL: 14 characters and the NUL make 30.
    const auto packet = received(u32(1) + u32(static_cast<std::uint32_t>(address.size())) + address);
    EXPECT_EQ(packet->getProtocol(), 1u);
    EXPECT_EQ(packet->getConnectionString(), QString("10.0.0.2:59001"));
}

TEST(TunnelRedirectionPacket, ZeroStringLengthMeansNoString)
{
    const auto packet = received(u32(7) + u32(0));
    EXPECT_EQ(packet->getProtocol(), 7u);
    EXPECT_EQ(packet->getConnectionString(), std::nullopt);
}

TEST(TunnelRedirectionPacket, StringWithoutNulEndsAtItsLength)
{
    // Six bytes hold exactly three characters and no NUL, so the length alone has to stop the
    // reader.
    const auto packet = received(u32(1) + u32(6) + hex("68 00 3a 00 31 00"));
    EXPECT_EQ(packet->getConnectionString(), QString("h:1"));
}

TEST(TunnelRedirectionPacket, GettersNeedTheInformation)
{
    TunnelRedirectionPacket packet;
    const std::wstring tail = L"() called, but this information is not included into this packet!";
    expectThrow<BasePacket::PacketUninitializedException>([&] { packet.getProtocol(); },
                                                          L"PacketUninitializedException", L"getProtocol" + tail);
    expectThrow<BasePacket::PacketUninitializedException>(
        [&] { packet.getConnectionString(); }, L"PacketUninitializedException", L"getConnectionString" + tail);
    expectThrow<BasePacket::PacketUninitializedException>(
        [&] { packet.unpackStream(); }, L"PacketUninitializedException",
        L"unpackStream() called, but packet was not inited by stream");
}

TEST(TunnelRedirectionPacket, CloneRebuildsTheStringOrItsAbsence)
{
    const Bytes address = utf16z(u"host:1");
    const Bytes withString = u32(1) + u32(static_cast<std::uint32_t>(address.size())) + address;
    // The received packet is a temporary that is gone after this statement, so the copy must own
    // its data.
    const auto copy = received(withString)->clone();
    // The clone carries 0 where the original had 4 and 2 in its header and keeps the 1 between
    // them. The payload is 4 + 4 + 14 = 22 bytes, as "host:1" with its NUL takes seven 16-bit
    // units.
    EXPECT_EQ(packetBytes(*copy), header(2, 32 + 22, TunnelRedirectionPacket::TypeId, 0, 1, 0) + withString);
    EXPECT_EQ(dynamic_cast<TunnelRedirectionPacket &>(*copy).getConnectionString(), QString("host:1"));

    // Without a string the length stays 0: no phantom NUL, no dereference of a missing string.
    const auto bare = received(u32(9) + u32(0))->clone();
    EXPECT_EQ(packetBytes(*bare), header(2, 40, TunnelRedirectionPacket::TypeId, 0, 1, 0) + u32(9) + u32(0));
    EXPECT_EQ(dynamic_cast<TunnelRedirectionPacket &>(*bare).getConnectionString(), std::nullopt);
}

} // namespace
