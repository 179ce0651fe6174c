#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

// Tunnel packets written byte by byte, as an outside peer writes them: the
// stand-ins and the tests build their messages here rather than through the
// classes they are testing.
namespace wire {

using Bytes = std::vector<std::uint8_t>;

struct Header
{
    std::uint32_t version = 2;
    std::uint32_t type = 0;
    std::uint32_t packetNumber = 0;
    std::uint32_t tunnelConnectionId = 0;
    std::uint32_t remoteConnectionId = 0;
};

constexpr std::uint32_t DataSourceInfoType = 0x0001FFFF;
constexpr std::uint32_t TunnelDestroyType = 0x0002FFFF;
constexpr std::uint32_t LoggingType = 0x0003FFFF;
constexpr std::uint32_t TunnelInfoType = 0x0004FFFF;
constexpr std::uint32_t TunnelRedirectionType = 0x0005FFFF;
constexpr std::uint32_t TunnelRequestType = 0x0006FFFF;
constexpr std::uint32_t ErrorType = 0x0007FFFF;

constexpr std::size_t VersionOffset = 0;
constexpr std::size_t LengthOffset = 4;
constexpr std::size_t TypeOffset = 8;
constexpr std::size_t PacketNumberOffset = 12;
constexpr std::size_t TunnelConnectionIdOffset = 20;
constexpr std::size_t RemoteConnectionIdOffset = 24;
constexpr std::size_t HeaderLength = 32;

void appendU16(Bytes &bytes, std::uint16_t value);
void appendU32(Bytes &bytes, std::uint32_t value);
// Payloads that read like their layout: u32(DG) + u16(DAT) + ... A caller
// outside this namespace brings them in with using-declarations.
Bytes u16(std::uint16_t value);
Bytes u32(std::uint32_t value);
Bytes operator+(Bytes left, const Bytes &right);
// UTF-16 little-endian, without a terminating NUL.
void appendUtf16(Bytes &bytes, const QString &text);

std::uint32_t field(const Bytes &bytes, std::size_t offset);
void setField(Bytes &bytes, std::size_t offset, std::uint32_t value);

// A whole packet: the 32-byte header followed by the payload.
Bytes packet(const Header &header, const Bytes &payload = {});
Header headerOf(const Bytes &packet);
Bytes payloadOf(const Bytes &packet);
// Lower-case hex digits, two a byte, as tests compare whole packets.
QString hex(const Bytes &bytes);

// The messages of the data-source side, as a virtual data source sends them.
Bytes dataSourceInfoRequest(std::uint32_t tunnelConnectionId, std::uint16_t requestId);
Bytes tunnelRequest(std::uint32_t dataSourceId, std::uint32_t fifthWord = 0);
Bytes tunnelDestroy(std::uint32_t tunnelConnectionId, std::uint32_t remoteConnectionId);

} // namespace wire
