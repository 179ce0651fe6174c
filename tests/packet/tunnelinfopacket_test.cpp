/*
 * Pins the wire format of the tunnel info packet in both directions. Requests and answers are
 * built and compared byte by byte, and handwritten answers are fed through receive() and
 * unpackAnswerStream() before the getters are asked. An answer is built on top of a request that
 * was either built or received, so the setters come between that request and buildAnswer(). The
 * last test joins both halves by sending a built answer through receiving, unpacking and cloning.
 */
#include "packettesting.h"

#include "packet/tunnelinfopacket.h"

#include <gtest/gtest.h>

#include <functional>

using namespace packettesting;
using quillmere::packet::BasePacket;
using quillmere::packet::TunnelInfoPacket;

namespace {

TEST(TunnelInfoPacket, RequestBytes)
{
    TunnelInfoPacket packet;
    packet.buildRequest(0, 1, 1, 376, 0);
    // The four values after the first argument go out as little-endian 16-bit words, so 376
    // (0x0178) becomes 78 01; 32 header bytes and 8 payload bytes give 40.
    EXPECT_EQ(packetBytes(packet), header(3, 40, 0x0004FFFF) + hex("01 00 01 00 78 01 00 00"));
}

TEST(TunnelInfoPacket, AnswerBytesKeepTheRequestsNumberAndCutTheLongPrefix)
{
    TunnelInfoPacket packet;
    // The request arrives with 2, 0 and 8 as its last header words. The answer below keeps the 2
    // and the 8, and only the middle word becomes the argument of buildAnswer().
    receive(packet, header(3, 40, TunnelInfoPacket::TypeId, 2, 0, 8) + hex("01 00 01 00 78 01 00 00"));
    packet.setHostName(QString("PC"));
    packet.setHostSid(QString("S-1"));
    packet.setAccepted(true);
    packet.setVersionInfo({2, 3, 4, 5});
    packet.setDataSourceNamePrefix(std::string("ABCDEFGH"));

    packet.buildAnswer(1);

    // String lengths count bytes including the NUL: "PC" is (2 + 1) * 2 = 6 and "S-1" is 8. The
    // prefix field is fixed at 7 bytes, so six characters and a NUL are all that fit.
    const Bytes payload = u16(6) + utf16z(u"PC") + u16(8) + utf16z(u"S-1") + u16(1) + hex("02 00 03 00 04 00 05 00")
                          + hex("41 42 43 44 45 46 00") + hex("00 00");
    // 27 bytes is the answer without any characters, NULs included; two characters of name and
    // three of SID add 4 and 6, which makes 37.
    ASSERT_EQ(payload.size(), 27u + 2 * 2 + 3 * 2);
    EXPECT_EQ(packetBytes(packet), header(3, 32 + 37, 0x0004FFFF, 2, 1, 8) + payload);
    // The getter reports the cut prefix too, so the sender sees the same value as the receiver.
    EXPECT_EQ(packet.getDataSourceNamePrefix(), "ABCDEF");
}

TEST(TunnelInfoPacket, AnswerWithoutStringsOrPrefix)
{
    TunnelInfoPacket packet;
    packet.buildRequest(1, 1, 1, 376, 0);
    packet.setVersionInfo({1, 1, 0, 0});
    packet.buildAnswer(1);
    // An absent string is written as length 0 yet still followed by a two-byte NUL, so two strings
    // take 8 bytes before the accepted word. The nine closing zeros are the empty 7-byte prefix
    // and the final word: 10 + 8 + 9 = 27, and 32 + 27 = 59.
    EXPECT_EQ(packetBytes(packet), header(3, 59, 0x0004FFFF, 0, 1, 0) + hex("00 00 00 00  00 00 00 00  00 00")
                                       + hex("01 00 01 00 00 00 00 00") + Bytes(9));
}

struct AnswerCase
{
    const char *name;
    std::uint32_t headerVersion;
    Bytes payload;
    std::optional<QString> hostName;
    std::optional<QString> hostSid;
    // True only for a wire value of exactly 1; the case that sends 2 expects false.
    bool accepted;
    std::optional<std::string> prefix;
};

TEST(TunnelInfoPacket, UnpacksEachFormOfTheAnswer)
{
    const Bytes version = hex("01 00 02 00 03 00 04 00");
    // Three characters padded with zeros to the 7 bytes of the field.
    const Bytes prefixField = hex("5a 51 4e 00 00 00 00");
    // After a length of 0 or 1 the reader still has to step over the two-byte NUL, or each later
    // field would shift. Most cases leave out the final word, so unpacking must not depend on it.
    // An odd length of 5 yields two whole characters and drops the fifth byte, but the next field
    // starts after all five.
    const std::vector<AnswerCase> cases = {
        {"Everything", 3, u16(6) + utf16z(u"PC") + u16(4) + utf16z(u"S") + u16(1) + version + prefixField + u16(0),
         QString("PC"), QString("S"), true, "ZQN"},
        {"NoSidKeepsTheHostName", 3, u16(6) + utf16z(u"PC") + u16(0) + u16(0) + u16(1) + version + prefixField,
         QString("PC"), std::nullopt, true, "ZQN"},
        {"NameLengthOneMeansNoName", 3, u16(1) + u16(0) + u16(4) + utf16z(u"S") + u16(1) + version + prefixField,
         std::nullopt, QString("S"), true, "ZQN"},
        {"VersionTwoHasNoPrefix", 2, u16(0) + u16(0) + u16(0) + u16(0) + u16(1) + version + prefixField, std::nullopt,
         std::nullopt, true, std::nullopt},
        {"AcceptedOnlyWhenOne", 3, u16(0) + u16(0) + u16(0) + u16(0) + u16(2) + version + prefixField, std::nullopt,
         std::nullopt, false, "ZQN"},
        {"ZeroFirstPrefixByte", 3, u16(0) + u16(0) + u16(0) + u16(0) + u16(1) + version + hex("00 51 4e 00 00 00 00"),
         std::nullopt, std::nullopt, true, std::nullopt},
        // Strings a peer sent without their NUL still end inside their fields.
        {"PrefixWithoutNul", 3, u16(0) + u16(0) + u16(0) + u16(0) + u16(1) + version + hex("41 42 43 44 45 46 47"),
         std::nullopt, std::nullopt, true, "ABCDEF"},
        {"NameWithoutNul", 3, u16(4) + hex("50 00 43 00") + u16(0) + u16(0) + u16(1) + version + prefixField,
         QString("PC"), std::nullopt, true, "ZQN"},
        {"OddNameLength", 3, u16(5) + hex("50 00 43 00 44") + u16(0) + u16(0) + u16(1) + version + prefixField,
         QString("PC"), std::nullopt, true, "ZQN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TunnelInfoPacket packet;
        receive(packet,
                header(c.headerVersion, static_cast<std::uint32_t>(32 + c.payload.size()), TunnelInfoPacket::TypeId)
                    + c.payload);
        packet.unpackAnswerStream();
        EXPECT_EQ(packet.getHostName(), c.hostName);
        EXPECT_EQ(packet.getHostSid(), c.hostSid);
        EXPECT_EQ(packet.isAccpetedByRdpDLL(), c.accepted);
        // The parentheses keep the commas of the braced list from splitting the macro's arguments.
        EXPECT_EQ(packet.getVersionInfo(), (TunnelInfoPacket::VersionInfo{1, 2, 3, 4}));
        EXPECT_EQ(packet.getDataSourceNamePrefix(), c.prefix);
    }
}

TEST(TunnelInfoPacket, EmptyAnswerLeavesTheInformationAbsent)
{
    const std::vector<std::pair<std::wstring, std::function<void(const TunnelInfoPacket &)>>> getters = {
        {L"getHostName", [](const TunnelInfoPacket &p) { p.getHostName(); }},
        {L"getHostSid", [](const TunnelInfoPacket &p) { p.getHostSid(); }},
        {L"getVersionInfo", [](const TunnelInfoPacket &p) { p.getVersionInfo(); }},
        {L"isAccpetedByRdpDLL", [](const TunnelInfoPacket &p) { p.isAccpetedByRdpDLL(); }},
    };
    TunnelInfoPacket packet;
    receive(packet, header(3, 32, TunnelInfoPacket::TypeId));
    packet.unpackAnswerStream();
    for (const auto &[name, getter] : getters)
        expectThrow<BasePacket::PacketUninitializedException>(
            [&] { getter(packet); }, L"PacketUninitializedException",
            name + L"() called, but this information is not included into this packet!");
    // Unlike the four getters above, a missing prefix is a normal answer and not an error, since
    // version 2 peers send none.
    EXPECT_EQ(packet.getDataSourceNamePrefix(), std::nullopt);
    EXPECT_EQ(packetBytes(*packet.clone()), packetBytes(packet));

    expectThrow<BasePacket::PacketUninitializedException>(
        [] { TunnelInfoPacket().unpackAnswerStream(); }, L"PacketUninitializedException",
        L"unpackAnswerStream() called, but packet was not inited by stream");
}

TEST(TunnelInfoPacket, CloneRebuildsTheAnswer)
{
    TunnelInfoPacket answer;
    answer.buildRequest(3, 1, 1, 376, 0);
    answer.setHostName(QString("Host"));
    answer.setAccepted(true);
    answer.setVersionInfo({1, 2, 3, 4});
    answer.setDataSourceNamePrefix(std::string("Q"));
    answer.buildAnswer(3);

    // Cloning starts from a packet that was received and unpacked, so the copy has to be rebuilt
    // from the unpacked values, including the absent SID.
    TunnelInfoPacket received;
    receive(received, packetBytes(answer));
    received.unpackAnswerStream();
    const auto copy = received.clone();
    const auto &info = dynamic_cast<const TunnelInfoPacket &>(*copy);
    EXPECT_EQ(packetBytes(info), packetBytes(answer));
    EXPECT_EQ(info.getHostName(), QString("Host"));
    EXPECT_EQ(info.getHostSid(), std::nullopt);
    EXPECT_EQ(info.getDataSourceNamePrefix(), "Q");
}

} // namespace
