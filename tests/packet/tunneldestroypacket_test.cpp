/*
 * Checks the exact bytes of a built destroy packet: a bare 32-byte header carrying both ids, which
 * a clone repeats unchanged.
 */
#include "packettesting.h"

#include "packet/tunneldestroypacket.h"

#include <gtest/gtest.h>

using namespace packettesting;
using quillmere::packet::TunnelDestroyPacket;

namespace {

TEST(TunnelDestroyPacket, BuildNamesBothEndsOfTheConnection)
{
    TunnelDestroyPacket packet;
    packet.build(5, 9);
    EXPECT_EQ(packetBytes(packet), header(2, 32, 0x0002FFFF, 0, 5, 9));
    EXPECT_EQ(packetBytes(*packet.clone()), packetBytes(packet));
}

} // namespace
