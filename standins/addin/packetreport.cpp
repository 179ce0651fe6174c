/*
 * Builds the line from header fields read at fixed offsets, then adds either the whole packet or a
 * checksum.
 */
#include "packetreport.h"

#include <QByteArray>
#include <iomanip>
#include <sstream>
#include <zlib.h>

namespace {
// Counts the header too: a packet of 512 bytes is written out as 1024 hex digits, one of 513 as a
// checksum.
constexpr std::size_t ReportedBytesLimit = 512;
}

std::string packetReport(const wire::Bytes &bytes)
{
    std::ostringstream line;
    line << "packet type=0x" << std::hex << wire::field(bytes, wire::TypeOffset) << std::dec
         << " length=" << bytes.size() << " number=" << wire::field(bytes, wire::PacketNumberOffset)
         << " tunnel=" << wire::field(bytes, wire::TunnelConnectionIdOffset)
         << " remote=" << wire::field(bytes, wire::RemoteConnectionIdOffset);
    if (bytes.size() <= ReportedBytesLimit) {
        const QByteArray raw(reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size()));
        line << " bytes=" << raw.toHex().constData();
    } else {
        // The inner call yields zlib's starting value; the header is left out of the sum.
        const uLong crc = crc32(crc32(0, nullptr, 0), bytes.data() + wire::HeaderLength,
                                static_cast<uInt>(bytes.size() - wire::HeaderLength));
        // Padded to eight digits: 1a2b is written as 00001a2b.
        line << " crc32=" << std::hex << std::setw(8) << std::setfill('0') << crc;
    }
    return line.str();
}
