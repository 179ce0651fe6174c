/*
 * Pins the exact bytes of version-1 packets by building each one and comparing it whole with a
 * written-out expectation.
 */
#include "packettesting.h"

#include "packet/packetv1.h"

#include <gtest/gtest.h>

using namespace packettesting;
using quillmere::common::PacketV1;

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
    // No total length is passed: 40 header bytes plus the 2 of "ab" give the 42 expected in the
    // second field.
    packet.create(1, 7, 3, 5, "ab", 2, 9);
    packet.setRemoteConnectionID(6);
    EXPECT_EQ(packetBytes(packet),
              u32(1) + u32(42) + u32(7) + u32(0) + u32(3) + u32(5) + u32(6) + u32(0) + u32(9) + u32(0) + hex("61 62"));
}

} // namespace
