// What a peer sends reaches the packet classes through the type registry. These
// tests feed received bytes the way a connection reader does and check that each
// type arrives as its class, and that malformed payloads fail cleanly, without
// any read past the buffer (the sanitizer build watches that).
#include "packettesting.h"

#include "packet/datasourceinfopacket.h"
#include "packet/errorpacket.h"
#include "packet/packetregistry.h"
#include "packet/tunneldestroypacket.h"
#include "packet/tunnelinfopacket.h"
#include "packet/tunnelredirectionpacket.h"
#include "packet/tunnelrequestpacket.h"
#include "packet/unkownpacket.h"
#include "packet/v1wrapperpacket.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

using namespace packettesting;
using namespace quillmere::packet;

namespace {

// The type is read from the raw bytes before a packet exists, so `wire` must hold at least a full
// header. A type the registry yields nothing for falls back to UnkownPacket, which still keeps the
// bytes.
std::unique_ptr<BasePacket> readFromWire(const Bytes &wire)
{
    std::unique_ptr<BasePacket> packet = PacketRegistry::create(BasePacket::headerType(wire.data()));
    if (!packet)
        packet = std::make_unique<UnkownPacket>();
    receive(*packet, wire);
    return packet;
}

Bytes wireOf(std::uint32_t version, std::uint32_t type, const Bytes &payload)
{
    // The length always agrees with the payload: 3 bytes give 35. Framing therefore succeeds, and
    // a malformed payload can only be noticed when it is unpacked.
    return header(version, static_cast<std::uint32_t>(32 + payload.size()), type, 3, 4, 5) + payload;
}

TEST(PeerInput, EveryTypeArrivesAsItsClassWithItsBytes)
{
    const std::vector<std::pair<std::uint32_t, const std::type_info *>> types = {
        {0x0001FFFF, &typeid(DataSourceInfoPacket)}, {0x0002FFFF, &typeid(TunnelDestroyPacket)},
        {0x0004FFFF, &typeid(TunnelInfoPacket)},     {0x0005FFFF, &typeid(TunnelRedirectionPacket)},
        {0x0006FFFF, &typeid(TunnelRequestPacket)},  {0x0007FFFF, &typeid(ErrorPacket)},
        {0x0008FFFF, &typeid(V1WrapperPacket)},      {0xFFFFFFFF, &typeid(UnkownPacket)},
        {0x0003FFFF, &typeid(UnkownPacket)}, // no logging packet class in this program
        {0x00000101, &typeid(UnkownPacket)}, // a triplet type
    };
    for (const auto &[type, expected] : types) {
        SCOPED_TRACE(type);
        const Bytes wire = wireOf(2, type, hex("01 02 03"));
        const auto packet = readFromWire(wire);
        // typeid of the dereferenced pointer gives the dynamic type, so the class must match
        // exactly; a derived class would not pass.
        EXPECT_EQ(typeid(*packet), *expected);
        // The payload 01 02 03 is no valid content for several of these classes, yet it arrives
        // unchanged, because receiving stores the bytes without unpacking them.
        EXPECT_EQ(packetBytes(*packet), wire);
    }
}

struct MalformedCase
{
    const char *name;
    std::uint32_t type;
    std::uint32_t version;
    Bytes payload;
};

// Picks the unpacking call by the packet's dynamic class. A class not listed here is left alone
// without an error, so a malformed case of such a type would fail its EXPECT_THROW until a branch
// is added.
void unpack(BasePacket &packet)
{
    if (auto *info = dynamic_cast<DataSourceInfoPacket *>(&packet))
        info->unpackStream();
    else if (auto *tunnelInfo = dynamic_cast<TunnelInfoPacket *>(&packet))
        tunnelInfo->unpackAnswerStream();
    else if (auto *request = dynamic_cast<TunnelRequestPacket *>(&packet))
        request->unpackStream();
    else if (auto *redirection = dynamic_cast<TunnelRedirectionPacket *>(&packet))
        redirection->unpackStream();
    else if (auto *error = dynamic_cast<ErrorPacket *>(&packet))
        error->unpackStream();
}

TEST(PeerInput, MalformedPayloadsFailCleanly)
{
    // Eight bytes in all. TunnelInfoNoVersion supplies only the first two, while
    // TunnelInfoVersion3WithoutPrefix ends right behind the full eight.
    const Bytes version = hex("01 00 01 00 01 00 01 00");
    // Most cases announce more than they carry: RedirectionStringPastTheEnd claims 20 bytes and
    // brings 4. In ErrorMessagePastTheEnd the length 8 takes in the four text bytes and also the
    // four after them, so nothing remains for the code. ErrorCodeCut leaves two of the code's four
    // bytes.
    const std::vector<MalformedCase> cases = {
        {"InfoEmpty", 0x0001FFFF, 2, {}},
        {"InfoRequestWithoutId", 0x0001FFFF, 2, hex("00 01")},
        {"InfoShortAnswer", 0x0001FFFF, 2, hex("01") + Bytes(100)},
        {"InfoAnswerOneByteShort", 0x0001FFFF, 2, hex("01") + Bytes(191)},
        {"TunnelInfoNameLengthPastTheEnd", 0x0004FFFF, 3, u16(0xFFFF) + hex("41 00")},
        {"TunnelInfoNoSid", 0x0004FFFF, 3, u16(4) + utf16z(u"A")},
        {"TunnelInfoSidLengthPastTheEnd", 0x0004FFFF, 3, u16(0) + u16(0) + u16(200) + utf16z(u"S") + u16(1) + version},
        {"TunnelInfoNoAbsentStringFiller", 0x0004FFFF, 3, u16(0)},
        {"TunnelInfoNoVersion", 0x0004FFFF, 3, u16(0) + u16(0) + u16(0) + u16(0) + u16(1) + hex("01 00")},
        {"TunnelInfoVersion3WithoutPrefix", 0x0004FFFF, 3, u16(0) + u16(0) + u16(0) + u16(0) + u16(1) + version},
        {"TunnelInfoPrefixCut", 0x0004FFFF, 3, u16(0) + u16(0) + u16(0) + u16(0) + u16(1) + version + hex("41 42 43")},
        {"RequestOf19Bytes", 0x0006FFFF, 2, Bytes(19)},
        {"RequestEmpty", 0x0006FFFF, 2, {}},
        {"RedirectionWithoutLength", 0x0005FFFF, 2, u32(1) + hex("04 00 00")},
        {"RedirectionStringPastTheEnd", 0x0005FFFF, 2, u32(1) + u32(20) + utf16z(u"h")},
        {"RedirectionHugeLength", 0x0005FFFF, 2, u32(1) + u32(0xFFFFFFFF) + utf16z(u"h:1")},
        {"ErrorEmpty", 0x0007FFFF, 2, {}},
        {"ErrorMessagePastTheEnd", 0x0007FFFF, 2, u32(8) + hex("61 00 62 00") + u32(1)},
        {"ErrorHugeLength", 0x0007FFFF, 2, u32(0xFFFFFFFF) + u32(1)},
        {"ErrorWithoutCode", 0x0007FFFF, 2, u32(2) + hex("61 00")},
        {"ErrorCodeCut", 0x0007FFFF, 2, u32(0) + hex("07 00")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Reading stays outside the EXPECT_THROW, so only a failure of the unpacking itself
        // counts.
        const auto packet = readFromWire(wireOf(c.version, c.type, c.payload));
        EXPECT_THROW(unpack(*packet), BasePacket::PacketException);
    }
}

TEST(PeerInput, FailedUnpackingKeepsThePreviousFields)
{
    ErrorPacket packet;
    receive(packet, wireOf(2, ErrorPacket::TypeId, u32(2) + hex("61 00") + u32(3)));
    packet.unpackStream();
    // The new payload claims 40 message bytes, but only 6 follow its length field. Receiving
    // replaces the packet's bytes, not the fields unpacked earlier.
    receive(packet, wireOf(2, ErrorPacket::TypeId, u32(40) + hex("62 00") + u32(4)));
    EXPECT_THROW(packet.unpackStream(), BasePacket::PacketException);
    // The values of the first payload survive, so unpacking must not store a field before the
    // whole payload has proved readable.
    EXPECT_EQ(packet.getMessage(), QString("a"));
    EXPECT_EQ(packet.getErrorCode(), 3);
}

} // namespace
