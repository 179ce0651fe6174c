#include "packetreport.h"

#include <QByteArray>
#include <sstream>

namespace {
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
    }
    return line.str();
}
