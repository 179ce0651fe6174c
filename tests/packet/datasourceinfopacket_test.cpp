/*
 * Checks the byte layout and the access rules of the data source info packet, which is either a
 * request or an answer. Most tests start from a received request and call buildAnswer on the same
 * object, so the answer keeps the header values that came with the request. The resulting bytes
 * are compared with a wire image put together by hand, or received and unpacked by a second
 * packet. The rest cover getters called on the wrong kind, unpacking without received bytes, and
 * identity strings without a terminator.
 */
#include "packettesting.h"

#include "packet/datasourceinfopacket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace packettesting;
using quillmere::packet::BasePacket;
using quillmere::packet::DataSourceInfoPacket;

namespace {

TW_IDENTITY sampleIdentity()
{
    // Value-initialised because the structure is later compared byte for byte: ProductFamily,
    // Version.Info and the tails behind the copied strings must be zero, not leftover stack
    // contents.
    TW_IDENTITY identity{};
    identity.Id = 0x11223344;
    identity.Version.MajorNum = 2;
    identity.ProtocolMajor = 2;
    identity.ProtocolMinor = 4;
    identity.SupportedGroups = 3;
    std::strcpy(identity.Manufacturer, "Quillmere");
    std::strcpy(identity.ProductName, "Flatbed 9");
    return identity;
}

Bytes identityBytes(const TW_IDENTITY &identity)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(&identity);
    return Bytes(bytes, bytes + sizeof(identity));
}

// A request as it arrives from the far side, numbered and stamped on the way.
void receiveRequest(DataSourceInfoPacket &packet)
{
    // Length 35 is the 32-byte header plus three payload bytes: kind 0, then the request ID 1 as a
    // little-endian 16-bit value. The 6 and the 3 are nonzero, so a test can see whether an answer
    // keeps them.
    receive(packet, header(2, 35, DataSourceInfoPacket::TypeId, 6, 4, 3) + hex("00 01 00"));
    packet.unpackStream();
}

TEST(DataSourceInfoPacket, RequestBytes)
{
    DataSourceInfoPacket packet;
    packet.buildRequest(4, 1);
    EXPECT_EQ(packetBytes(packet), header(2, 35, 0x0001FFFF, 0, 4, 0) + hex("00 01 00"));
}

TEST(DataSourceInfoPacket, AnswerIsBuiltInPlaceOfTheRequest)
{
    DataSourceInfoPacket packet;
    receiveRequest(packet);
    EXPECT_EQ(packet.getDataSourceRequestID(), 1u);

    const DataSourceInfoPacket::Md5Id md5{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const TW_IDENTITY identity = sampleIdentity();
    packet.buildAnswer(0x0A0B0C0D, &md5, 2, 75, -1, 0x00BEEF00, &identity);

    // The header still carries 6, 4 and 3 from the request; only the length changes. 225 is 32 for
    // the header, 1 for the kind, 4 for the ID, 16 for the MD5, 16 for four 32-bit values and 156
    // for the identity. The level -1 crosses as 0xFFFFFFFF.
    EXPECT_EQ(packetBytes(packet), header(2, 225, 0x0001FFFF, 6, 4, 3) + hex("01") + u32(0x0A0B0C0D)
                                       + Bytes(md5.begin(), md5.end()) + u32(2) + u32(75) + u32(0xFFFFFFFF)
                                       + u32(0x00BEEF00) + identityBytes(identity));
}

TEST(DataSourceInfoPacket, AnswerRoundTripKeepsEveryField)
{
    DataSourceInfoPacket sent;
    receiveRequest(sent);
    const DataSourceInfoPacket::Md5Id md5{9, 8, 7};
    const TW_IDENTITY identity = sampleIdentity();
    sent.buildAnswer(17, &md5, 1, 80, -1, 77, &identity);

    DataSourceInfoPacket received;
    receive(received, packetBytes(sent));
    received.unpackStream();
    const auto copy = received.clone();
    // Runs the same checks on the unpacked packet and its clone, so a field that clone() fails to
    // carry over shows up here.
    for (const BasePacket *packet : std::initializer_list<const BasePacket *>{&received, copy.get()}) {
        const auto &answer = dynamic_cast<const DataSourceInfoPacket &>(*packet);
        EXPECT_EQ(answer.getDataSourceID(), 17u);
        EXPECT_EQ(answer.getMd5Id(), md5);
        EXPECT_EQ(answer.getCompression(), 1);
        EXPECT_EQ(answer.getJpegQualityLevel(), 80);
        EXPECT_EQ(answer.getZipCompressionLevel(), -1);
        EXPECT_EQ(answer.getRDPClientHWND(), 77u);
        EXPECT_EQ(identityBytes(answer.getIdentity()), identityBytes(identity));
    }
}

TEST(DataSourceInfoPacket, NullMd5IdAndIdentityAreSentAsZeros)
{
    DataSourceInfoPacket packet;
    receiveRequest(packet);
    packet.buildAnswer(0, nullptr, 0, 0, 0, 0, nullptr);
    // The 192 zero bytes are the whole answer behind its kind byte: null pointers still take up
    // their 16 and 156 bytes, so the length stays 225.
    EXPECT_EQ(packetBytes(packet), header(2, 225, 0x0001FFFF, 6, 4, 3) + hex("01") + Bytes(192));
}

TEST(DataSourceInfoPacket, GettersCheckTheKind)
{
    // All seven getters are expected to throw this one text, whichever was called; only function()
    // tells them apart.
    const std::wstring answerText = L"getDataSourceID() called, but packet was not a answer packet!";
    const std::vector<std::pair<const char *, std::function<void(const DataSourceInfoPacket &)>>> answerGetters = {
        {"getDataSourceID", [](const DataSourceInfoPacket &p) { p.getDataSourceID(); }},
        {"getMd5Id", [](const DataSourceInfoPacket &p) { p.getMd5Id(); }},
        {"getCompression", [](const DataSourceInfoPacket &p) { p.getCompression(); }},
        {"getJpegQualityLevel", [](const DataSourceInfoPacket &p) { p.getJpegQualityLevel(); }},
        {"getZipCompressionLevel", [](const DataSourceInfoPacket &p) { p.getZipCompressionLevel(); }},
        {"getRDPClientHWND", [](const DataSourceInfoPacket &p) { p.getRDPClientHWND(); }},
        {"getIdentity", [](const DataSourceInfoPacket &p) { p.getIdentity(); }},
    };
    DataSourceInfoPacket request;
    receiveRequest(request);
    // Kind 2 is neither: its fields are read as an answer's, but no getter answers.
    DataSourceInfoPacket otherKind;
    receive(otherKind, header(2, 225, DataSourceInfoPacket::TypeId) + hex("02") + Bytes(192));
    otherKind.unpackStream();

    for (const auto &[name, getter] : answerGetters) {
        SCOPED_TRACE(name);
        for (const DataSourceInfoPacket *packet : {&request, &otherKind}) {
            const auto exception =
                testing_support::thrownBy<BasePacket::PacketUninitializedException>([&] { getter(*packet); });
            // Must be an ASSERT: the lines below dereference the exception, which is empty if the
            // getter did not throw.
            ASSERT_TRUE(exception);
            EXPECT_EQ(exception->message(), answerText);
            EXPECT_EQ(exception->function(),
                      L"quillmere::packet::DataSourceInfoPacket::" + std::wstring(name, name + std::strlen(name)));
        }
    }

    DataSourceInfoPacket answer;
    answer.buildRequest(1, 1);
    // Turns the request into an answer, after which its request ID can no longer be read.
    answer.buildAnswer(1, nullptr, 0, 0, 0, 0, nullptr);
    for (const DataSourceInfoPacket *packet : {&answer, &otherKind})
        expectThrow<BasePacket::PacketUninitializedException>(
            [&] { packet->getDataSourceRequestID(); }, L"PacketUninitializedException",
            L"getDataSourceRequestID() called, but packet was not a request packet!");
    EXPECT_THROW(otherKind.clone(), BasePacket::PacketUninitializedException);
}

TEST(DataSourceInfoPacket, UnpackNeedsAReceivedPacket)
{
    DataSourceInfoPacket packet;
    expectThrow<BasePacket::PacketUninitializedException>(
        [&] { packet.unpackStream(); }, L"PacketUninitializedException",
        L"unpackStream() called, but packet was not inited by stream");
}

TEST(DataSourceInfoPacket, PeerIdentityStringsEndInsideTheirFields)
{
    // Fills every byte with 'A', so no string field holds a terminator. Each field has 34 bytes,
    // and 33 characters are expected back because the last byte has to become the terminator;
    // otherwise std::string would read on into the next field.
    TW_IDENTITY unterminated;
    std::memset(&unterminated, 'A', sizeof(unterminated));
    DataSourceInfoPacket packet;
    receive(packet, header(2, 225, DataSourceInfoPacket::TypeId) + hex("01") + Bytes(36) + identityBytes(unterminated));
    packet.unpackStream();
    const TW_IDENTITY identity = packet.getIdentity();
    for (const char *text :
         {identity.Version.Info, identity.Manufacturer, identity.ProductFamily, identity.ProductName})
        EXPECT_EQ(std::string(text), std::string(33, 'A'));
}

} // namespace
