/*
 * Builds a request that carries a version as four 16-bit numbers, and an answer that carries host
 * name, SID, acceptance, version and a name prefix. buildAnswer turns the current fields into the
 * payload, so they must be set before it. The receiver calls unpackAnswerStream, which reads in
 * the same order, before it uses the getters. An answer with an empty payload marks the
 * information as absent, and the getters then throw.
 */
#include "packet/tunnelinfopacket.h"

#include "packet/payloadreader.h"
#include "packet/payloadwriter.h"

namespace quillmere::packet {

namespace {

// The prefix field: at most six 8-bit characters, NUL-terminated, zero-filled.
constexpr std::size_t PrefixFieldLength = TunnelInfoPacket::MaxPrefixLength + 1;

// A string field: its byte count including the UTF-16 NUL, then the text; an
// absent string is a count of 0 followed by two zero bytes.
void writeString(PayloadWriter &payload, const std::optional<QString> &text)
{
    if (!text) {
        payload.write<std::uint16_t>(0).write<std::uint16_t>(0);
        return;
    }
    // "PC1" gives (3 + 1) * 2 = 8. An empty but present string gives 2, which keeps it apart from
    // an absent one. The longest that fits has 32766 characters, or 65534 bytes.
    const std::size_t byteCount = (static_cast<std::size_t>(text->size()) + 1) * 2;
    if (byteCount > 0xFFFF)
        ZQN_THROW(BasePacket::PacketException, L"string too long for its 16-bit length field!");
    payload.write(static_cast<std::uint16_t>(byteCount)).writeUtf16(*text);
}

} // namespace

// Each getter names itself: "getHostName() called, but this information is not included into this packet!".
#define ZQN_REQUIRE_INFORMATION(getter)                                                                                \
    if (m_informationAbsent)                                                                                           \
    ZQN_THROW(PacketUninitializedException, getter L"() called, but this information is not included into this "       \
                                                   L"packet!")

std::unique_ptr<BasePacket> TunnelInfoPacket::clone() const
{
    auto copy = copyAs<TunnelInfoPacket>();
    // An empty payload has no fields to copy, and getVersionInfo below would throw if the
    // information is marked absent.
    if (getPayloadLength() == 0)
        return copy;
    copy->m_versionInfo = getVersionInfo();
    copy->m_hostName = m_hostName;
    copy->m_hostSid = m_hostSid;
    copy->m_accepted = m_accepted;
    copy->m_prefix = m_prefix;
    // The copy's payload is built anew from the fields just copied.
    copy->buildAnswer(getTunnelConnectionID());
    copy->m_informationAbsent = false;
    return copy;
}

void TunnelInfoPacket::buildRequest(std::uint32_t tunnelConnectionId, std::uint16_t major, std::uint16_t minor,
                                    std::uint16_t build, std::uint16_t revision)
{
    m_versionInfo = {major, minor, build, revision};
    PayloadWriter payload;
    for (const std::uint16_t part : m_versionInfo)
        payload.write(part);
    // Qualified because the parameter `build` hides the member function of that name.
    BasePacket::build(tunnelConnectionId, payload.data(), payload.size(), false);
}

void TunnelInfoPacket::buildAnswer(std::uint32_t tunnelConnectionId)
{
    PayloadWriter payload;
    writeString(payload, m_hostName);
    writeString(payload, m_hostSid);
    payload.write<std::uint16_t>(m_accepted ? 1 : 0);
    for (const std::uint16_t part : m_versionInfo)
        payload.write(part);
    std::array<char, PrefixFieldLength> prefix{};
    // At most MaxPrefixLength characters are copied into the zeroed array, so its last byte stays
    // the terminating NUL.
    if (m_prefix)
        m_prefix->copy(prefix.data(), MaxPrefixLength);
    payload.writeBytes(prefix.data(), prefix.size()).write<std::uint16_t>(0);
    build(tunnelConnectionId, payload.data(), payload.size(), true);
}

void TunnelInfoPacket::unpackAnswerStream()
{
    if (!isStreamed())
        ZQN_THROW(PacketUninitializedException, L"unpackAnswerStream() called, but packet was not inited by stream");
    if (getPayloadLength() == 0) {
        m_informationAbsent = true;
        return;
    }
    // Read into locals first, so that a malformed answer leaves the fields as they were.
    PayloadReader reader(*this);
    auto hostName = readString(reader);
    auto hostSid = readString(reader);
    // Only 1 means accepted; other values count as a refusal.
    const bool accepted = reader.read<std::uint16_t>() == 1;
    VersionInfo versionInfo{};
    for (std::uint16_t &part : versionInfo)
        part = reader.read<std::uint16_t>();
    std::optional<std::string> prefix;
    // Answers up to version 2 are read without this field, which leaves the prefix unset.
    if (getVersion() > 2) {
        std::string text = reader.readText(PrefixFieldLength);
        // An empty prefix and a missing one are both sent as zeros, so both come back as no
        // prefix.
        if (!text.empty())
            prefix = text.substr(0, MaxPrefixLength);
    }
    m_hostName = std::move(hostName);
    m_hostSid = std::move(hostSid);
    m_accepted = accepted;
    m_versionInfo = versionInfo;
    m_prefix = std::move(prefix);
    m_informationAbsent = false;
}

std::optional<QString> TunnelInfoPacket::getHostName() const
{
    ZQN_REQUIRE_INFORMATION(L"getHostName");
    return m_hostName;
}

std::optional<QString> TunnelInfoPacket::getHostSid() const
{
    ZQN_REQUIRE_INFORMATION(L"getHostSid");
    return m_hostSid;
}

TunnelInfoPacket::VersionInfo TunnelInfoPacket::getVersionInfo() const
{
    ZQN_REQUIRE_INFORMATION(L"getVersionInfo");
    return m_versionInfo;
}

bool TunnelInfoPacket::isAccpetedByRdpDLL() const
{
    ZQN_REQUIRE_INFORMATION(L"isAccpetedByRdpDLL");
    return m_accepted;
}

void TunnelInfoPacket::setDataSourceNamePrefix(std::optional<std::string> prefix)
{
    // Only ever shortens: the minimum keeps resize from padding a short prefix with NULs.
    if (prefix)
        prefix->resize(std::min(prefix->size(), MaxPrefixLength));
    m_prefix = std::move(prefix);
}

std::optional<QString> TunnelInfoPacket::readString(PayloadReader &reader)
{
    const auto byteCount = reader.read<std::uint16_t>();
    // Even an empty string counts its NUL as 2 bytes, so a smaller count means absent. The two
    // filler bytes from writeString must be skipped, or the next field would be read from the
    // wrong place.
    if (byteCount < 2) {
        reader.skip(2);
        return std::nullopt;
    }
    return reader.readUtf16(byteCount);
}

} // namespace quillmere::packet
