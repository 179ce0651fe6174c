// The framing rules both packet forms share, run over each: the tunnel packet
// (as an UnkownPacket, which adds nothing to it) and the version-1 form.
#include "packettesting.h"

#include "packet/packetv1.h"
#include "packet/unkownpacket.h"

#include <gtest/gtest.h>

#include <functional>

using namespace packettesting;
using quillmere::common::PacketV1;
using quillmere::packet::BasePacket;
using quillmere::packet::MaxPacketLength;
using quillmere::packet::UnkownPacket;

namespace {

// A label paired with a call. The label is the function name expected in the fault message, which
// need not be the function the lambda calls.
template <class Packet>
using Accessor = std::pair<std::wstring, std::function<void(Packet &)>>;

// Declared without a body, so a packet class can join PacketForms only once it has a
// specialisation giving its exception source, its header bytes and its extra accessors.
template <class Packet>
struct Form;

template <>
struct Form<UnkownPacket>
{
    using Errors = BasePacket;
    // A header size that does not match, or a length beyond the bytes, is an
    // error of the initialised class in this form.
    static constexpr bool mismatchIsInitialised = true;

    // Type, number and both ids get different non-zero values, so a field that is lost or swapped
    // shows up when the whole packet is compared byte by byte.
    static Bytes header(std::uint32_t length) { return packettesting::header(2, length, 0x1234, 7, 1, 9); }

    // build, copyTo and takeOwnerShipOfPayload are listed under getData, because on an empty
    // packet the fault they raise carries that name instead of their own.
    static std::vector<Accessor<UnkownPacket>> ownAccessors()
    {
        return {
            {L"getType", [](UnkownPacket &p) { p.getType(); }},
            {L"getVersion", [](UnkownPacket &p) { p.getVersion(); }},
            {L"getPacketNumber", [](UnkownPacket &p) { p.getPacketNumber(); }},
            {L"getTunnelConnectionID", [](UnkownPacket &p) { p.getTunnelConnectionID(); }},
            {L"getRemoteConnectionID", [](UnkownPacket &p) { p.getRemoteConnectionID(); }},
            {L"getData", [](UnkownPacket &p) { p.build(1, nullptr, 0, true); }},
            {L"getData",
             [](UnkownPacket &p) {
                 UnkownPacket target;
                 p.copyTo(target);
             }},
            {L"getData",
             [](UnkownPacket &p) {
                 // Here the empty packet is the source handed in as the argument, and the target
                 // is just as empty; the fault still has to name getData.
                 UnkownPacket target;
                 target.takeOwnerShipOfPayload(p);
             }},
        };
    }
};

template <>
struct Form<PacketV1>
{
    using Errors = PacketV1;
    // Every refused stream raises the uninitialised class in this form.
    static constexpr bool mismatchIsInitialised = false;

    // Three 32-bit fields make 12 bytes, and 28 zero bytes fill the header up to the 40 of this
    // form.
    static Bytes header(std::uint32_t length) { return u32(1) + u32(length) + u32(10003) + Bytes(28); }

    static std::vector<Accessor<PacketV1>> ownAccessors()
    {
        return {
            {L"setCompression", [](PacketV1 &p) { p.setCompression(1); }},
            {L"setSequenzNumber", [](PacketV1 &p) { p.setSequenzNumber(1); }},
        };
    }
};

template <class Packet>
class PacketForm : public testing::Test
{
protected:
    using Uninitialised = typename Form<Packet>::Errors::PacketUninitializedException;
    using Initialised = typename Form<Packet>::Errors::PacketInitializedException;
    // The header is 32 bytes in the tunnel form and 40 in version 1, so the tests state lengths
    // relative to H and never as fixed numbers.
    static constexpr std::uint32_t H = Packet::HeaderLength;

    static Bytes header(std::uint32_t length) { return Form<Packet>::header(length); }

    // Checks that `action` throws the uninitialised class, or the initialised one, with `message`.
    static void expectFault(const std::function<void()> &action, bool initialisedClass, const std::wstring &message)
    {
        // The exception type and its printed name are chosen together, so they must stay in step
        // when a class is renamed.
        if (initialisedClass)
            expectThrow<Initialised>(action, L"PacketInitializedException", message);
        else
            expectThrow<Uninitialised>(action, L"PacketUninitializedException", message);
    }
};

using PacketForms = testing::Types<UnkownPacket, PacketV1>;
// Each TYPED_TEST below runs once per listed type. The fixture is a dependent base there, which is
// why its members are reached through this-> or TestFixture.
TYPED_TEST_SUITE(PacketForm, PacketForms);

TYPED_TEST(PacketForm, EveryAccessorOfAnEmptyPacketNamesItself)
{
    std::vector<Accessor<TypeParam>> accessors = {
        {L"getData", [](TypeParam &p) { p.getData(); }},
        {L"getLength", [](TypeParam &p) { p.getLength(); }},
        {L"getPayloadData", [](TypeParam &p) { p.getPayloadData(); }},
        {L"getPayloadLength", [](TypeParam &p) { p.getPayloadLength(); }},
        {L"setVersion", [](TypeParam &p) { p.setVersion(1); }},
        {L"setLength", [](TypeParam &p) { p.setLength(40); }},
        {L"setType", [](TypeParam &p) { p.setType(1); }},
        {L"setPacketNumber", [](TypeParam &p) { p.setPacketNumber(1); }},
        {L"setTunnelConnectionID", [](TypeParam &p) { p.setTunnelConnectionID(1); }},
        {L"setRemoteConnectionID", [](TypeParam &p) { p.setRemoteConnectionID(1); }},
        {L"setPayLoad", [](TypeParam &p) { p.setPayLoad("", 0); }},
    };
    // The form's own accessors join the shared ones, so a single loop checks both under the same
    // message rule.
    for (auto &own : Form<TypeParam>::ownAccessors())
        accessors.push_back(std::move(own));
    for (const auto &[name, accessor] : accessors) {
        // Copying wide characters into a narrow string works here because the names are plain
        // ASCII.
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        // A new packet for each accessor keeps one call from changing what the next one meets. For
        // getLength the expected message is "while calling getLength()".
        TypeParam packet;
        this->expectFault([&] { accessor(packet); }, false, L"while calling " + name + L"()");
    }
}

struct MalformedStream
{
    const char *name;
    Bytes data;
    // Passed on to initByStream: true means the bytes are meant to be a header alone, false a
    // header together with its payload.
    bool headerOnly;
    // The size of the bytes does not match what the header announces: the
    // initialised class in the tunnel form, the uninitialised one in version 1.
    bool mismatch;
    std::wstring message;
};

TYPED_TEST(PacketForm, RefusesMalformedStreamsWithoutTakingABuffer)
{
    const auto H = this->H;
    const std::wstring mismatch = L"streamed data size (for header only) and data size of header missmatch!";
    const std::wstring smaller = L"streamed data size is smaller than header!";
    const std::wstring above = L"streamed data size exceeds the maximum packet length!";
    const std::wstring beyond = L"length in header does not fit the streamed data size!";
    // With H = 32, HeaderOnlyTooLong streams 40 bytes where exactly 32 are wanted, although its
    // length field also says 40. MessageShorterThanItsLength announces 40 but brings 34. A length
    // below the header is reported as "smaller" for a lone header, but as not fitting the data for
    // a whole message.
    const std::vector<MalformedStream> cases = {
        {"HeaderOnlyTooLong", this->header(H + 8) + Bytes(8), true, true, mismatch},
        {"HeaderOnlyTooShort", Bytes(H - 1), true, true, mismatch},
        {"LengthBelowHeader", this->header(H - 12), true, false, smaller},
        {"LengthAboveMaximum", this->header(MaxPacketLength + 1), true, false, above},
        {"HugeLength", this->header(0xFFFFFFFF), true, false, above},
        {"MessageShorterThanHeader", Bytes(20), false, false, smaller},
        {"MessageShorterThanItsLength", this->header(H + 8) + hex("01 02"), false, true, beyond},
        {"MessageLengthBelowHeader", this->header(8) + hex("01 02"), false, true, beyond},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam packet;
        this->expectFault([&] { packet.initByStream(c.data.data(), c.data.size(), c.headerOnly); },
                          c.mismatch && Form<TypeParam>::mismatchIsInitialised, c.message);
        // A refused stream must leave the packet as empty as before, so reading it still raises
        // the uninitialised class.
        EXPECT_THROW(packet.getData(), typename TestFixture::Uninitialised);
    }
}

TYPED_TEST(PacketForm, ReadsTheHeaderFirstThenThePayload)
{
    const Bytes wire = this->header(this->H + 3) + hex("0a 0b 0c");
    TypeParam packet;
    // Only H bytes are handed over, yet the payload length is already 3: it comes from the length
    // field, and setPayLoad must then bring exactly that many bytes.
    packet.initByStream(wire.data(), this->H, true);
    ASSERT_EQ(packet.getPayloadLength(), 3u);
    packet.setPayLoad(wire.data() + this->H, 3);
    EXPECT_EQ(packetBytes(packet), wire);

    packet.clear();
    EXPECT_THROW(packet.getData(), typename TestFixture::Uninitialised);
}

TYPED_TEST(PacketForm, WholeMessageMayCarryMoreThanItsLength)
{
    // The length field covers two payload bytes while three follow. The third, 03, is dropped and
    // appears neither in the payload length nor in the packet's bytes.
    const Bytes message = this->header(this->H + 2) + hex("01 02 03");
    TypeParam packet;
    packet.initByStream(message.data(), message.size(), false);
    EXPECT_EQ(packet.getPayloadLength(), 2u);
    EXPECT_EQ(packetBytes(packet), this->header(this->H + 2) + hex("01 02"));
}

TYPED_TEST(PacketForm, SetPayLoadOfTheWrongSizeLeavesTheBufferAlone)
{
    const Bytes wire = this->header(this->H + 3) + hex("01 02 03");
    TypeParam packet;
    packet.initByStream(wire.data(), wire.size(), false);
    // Three bytes are reserved and four offered. The size has to be checked before anything is
    // copied, or the comparison below would find changed bytes.
    this->expectFault([&] { packet.setPayLoad("abcd", 4); }, true, L"Payload length differs from reserved length!");
    EXPECT_EQ(packetBytes(packet), wire);
}

TYPED_TEST(PacketForm, LengthCannotReachPastTheBuffer)
{
    TypeParam packet;
    packet.initPacket(this->H + 4);
    // The buffer holds H + 4 bytes. One more would reach past it, and H - 1 would cut into the
    // header; in the tunnel form these are 37 and 31 against a buffer of 36.
    for (const std::uint32_t length : {this->H + 5, this->H - 1})
        this->expectFault([&] { packet.setLength(length); }, true, L"length does not fit the packet's buffer!");
    // Shrinking within the buffer is allowed, and the payload length follows: H + 2 leaves 2.
    packet.setLength(this->H + 2);
    EXPECT_EQ(packet.getPayloadLength(), 2u);
}

TYPED_TEST(PacketForm, HeaderOnlyPacketHasNoPayload)
{
    TypeParam packet;
    packet.initPacket(this->H);
    EXPECT_EQ(packet.getLength(), this->H);
    EXPECT_EQ(packet.getPayloadLength(), 0u);
    // With no payload the pointer is null, not an address just behind the header.
    EXPECT_EQ(packet.getPayloadData(), nullptr);
}

} // namespace
