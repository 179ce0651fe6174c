/*
 * Checks the request packet, whose payload is a configuration of five 32-bit words. A packet is
 * received, unpacked, changed through the reference that getConfig() returns, and written back by
 * updatePayload(). The configuration and the packet's bytes are therefore two separate states that
 * only unpacking and updating bring together.
 */
#include "packettesting.h"

#include "packet/tunnelrequestpacket.h"

#include <gtest/gtest.h>

using namespace packettesting;
using quillmere::packet::BasePacket;
using quillmere::packet::TunnelRequestPacket;

namespace {

// Five words of 4 bytes after the 32-byte header give the size of 52.
const Bytes requestWire =
    header(2, 52, TunnelRequestPacket::TypeId, 12, 7, 5) + u32(1) + u32(2) + u32(75) + u32(6) + u32(0xCAFE);

TEST(TunnelRequestPacket, ConfigurationChangesAreSentOnlyAfterUpdatePayload)
{
    TunnelRequestPacket packet;
    receive(packet, requestWire);
    packet.unpackStream();
    // Has to be a reference: changes to a copy would never reach updatePayload().
    auto &configuration = packet.getConfig();
    EXPECT_EQ(configuration.dataSourceId, 2u);
    EXPECT_EQ(configuration.fifthWord, 0xCAFEu);

    configuration.dataSourceId = 0x0102;
    configuration.compressionMethod = 3;
    // The edits are still only in the configuration here.
    EXPECT_EQ(packetBytes(packet), requestWire);

    packet.updatePayload();
    // Updating replaces the payload words but leaves the received header, 12, 7 and 5, as it was.
    EXPECT_EQ(packetBytes(packet), header(2, 52, TunnelRequestPacket::TypeId, 12, 7, 5) + u32(3) + u32(0x0102) + u32(75)
                                       + u32(6) + u32(0xCAFE));
}

TEST(TunnelRequestPacket, CloneIsRebuiltUnnumbered)
{
    TunnelRequestPacket packet;
    receive(packet, requestWire);
    packet.unpackStream();
    // No updatePayload() follows, yet the clone below carries 90: it is built from the
    // configuration, not from the received bytes.
    packet.getConfig().jpegQualityLevel = 90;

    const auto copy = packet.clone();
    EXPECT_EQ(packetBytes(*copy),
              header(2, 52, TunnelRequestPacket::TypeId, 0, 7, 0) + u32(1) + u32(2) + u32(90) + u32(6) + u32(0xCAFE));
    EXPECT_EQ(dynamic_cast<TunnelRequestPacket &>(*copy).getConfig().jpegQualityLevel, 90u);
}

TEST(TunnelRequestPacket, EveryOperationNeedsAReceivedPacket)
{
    TunnelRequestPacket packet;
    const std::wstring tail = L" called, but packet was not inited by stream";
    expectThrow<BasePacket::PacketUninitializedException>([&] { packet.unpackStream(); },
                                                          L"PacketUninitializedException", L"unpackStream()" + tail);
    expectThrow<BasePacket::PacketUninitializedException>([&] { packet.getConfig(); }, L"PacketUninitializedException",
                                                          L"getConfig()" + tail);
    expectThrow<BasePacket::PacketUninitializedException>([&] { packet.updatePayload(); },
                                                          L"PacketUninitializedException", L"updatePayload()" + tail);
    // The message names getConfig() because clone() fails inside that call.
    expectThrow<BasePacket::PacketUninitializedException>([&] { packet.clone(); }, L"PacketUninitializedException",
                                                          L"getConfig()" + tail);
}

TEST(TunnelRequestPacket, ShortPayloadIsNeitherReadNorWritten)
{
    // Four words where five are needed: 32 + 16 = 48. Both directions must throw before touching a
    // byte, which the last comparison shows.
    const Bytes shortWire = header(2, 48, TunnelRequestPacket::TypeId) + Bytes(16, 0xAB);
    TunnelRequestPacket packet;
    receive(packet, shortWire);
    EXPECT_THROW(packet.unpackStream(), BasePacket::PacketException);
    EXPECT_THROW(packet.updatePayload(), BasePacket::PacketException);
    EXPECT_EQ(packetBytes(packet), shortWire);
}

} // namespace
