/*
 * Builds and takes apart tunnel packets as plain byte vectors. The append functions grow a vector
 * at its end, while field and setField read and write 32-bit words at fixed offsets; packet and
 * headerOf use those offsets to turn a Header into bytes and back. The message builders at the end
 * fill a payload and a Header and hand both to packet, which works out the length word itself.
 */
#include "support/wirebytes.h"

#include "packet/littleendian.h"

#include <QByteArray>

namespace wire {

using quillmere::packet::readLittleEndian;
using quillmere::packet::writeLittleEndian;

void appendU16(Bytes &bytes, std::uint16_t value)
{
    // Grow first, then take data(): resizing may move the storage, and the value belongs in the
    // last two bytes of the new size.
    bytes.resize(bytes.size() + 2);
    writeLittleEndian(bytes.data() + bytes.size() - 2, value);
}

void appendU32(Bytes &bytes, std::uint32_t value)
{
    bytes.resize(bytes.size() + 4);
    writeLittleEndian(bytes.data() + bytes.size() - 4, value);
}

Bytes u16(std::uint16_t value)
{
    Bytes bytes;
    appendU16(bytes, value);
    return bytes;
}

Bytes u32(std::uint32_t value)
{
    Bytes bytes;
    appendU32(bytes, value);
    return bytes;
}

Bytes operator+(Bytes left, const Bytes &right)
{
    // left is a copy of its own, so a chain of + leaves named operands unchanged.
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

void appendUtf16(Bytes &bytes, const QString &text)
{
    for (const QChar character : text)
        appendU16(bytes, character.unicode());
}

std::uint32_t field(const Bytes &bytes, std::size_t offset)
{
    // A word that would run past the end reads as 0, which a caller cannot tell from a stored 0.
    // In a 32-byte packet the last readable offset is 28.
    return offset + 4 <= bytes.size() ? readLittleEndian<std::uint32_t>(bytes.data() + offset) : 0;
}

void setField(Bytes &bytes, std::size_t offset, std::uint32_t value)
{
    // A word that does not fit whole is dropped without notice; the vector does not grow.
    if (offset + 4 <= bytes.size())
        writeLittleEndian(bytes.data() + offset, value);
}

Bytes packet(const Header &header, const Bytes &payload)
{
    // Starts as 32 zero bytes, so the words at 16 and 28, which have no field in Header, go out as
    // 0.
    Bytes bytes(HeaderLength);
    setField(bytes, VersionOffset, header.version);
    // The length counts header and payload: 3 payload bytes give 35.
    setField(bytes, LengthOffset, static_cast<std::uint32_t>(HeaderLength + payload.size()));
    setField(bytes, TypeOffset, header.type);
    setField(bytes, PacketNumberOffset, header.packetNumber);
    setField(bytes, TunnelConnectionIdOffset, header.tunnelConnectionId);
    setField(bytes, RemoteConnectionIdOffset, header.remoteConnectionId);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

Header headerOf(const Bytes &packet)
{
    Header header;
    header.version = field(packet, VersionOffset);
    header.type = field(packet, TypeOffset);
    header.packetNumber = field(packet, PacketNumberOffset);
    header.tunnelConnectionId = field(packet, TunnelConnectionIdOffset);
    header.remoteConnectionId = field(packet, RemoteConnectionIdOffset);
    return header;
}

Bytes payloadOf(const Bytes &packet)
{
    // A packet cut short within its header has an empty payload too; without this check the start
    // iterator would lie past the end.
    return packet.size() <= HeaderLength ? Bytes() : Bytes(packet.begin() + HeaderLength, packet.end());
}

QString hex(const Bytes &bytes)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size())).toHex());
}

Bytes dataSourceInfoRequest(std::uint32_t tunnelConnectionId, std::uint16_t requestId)
{
    // One zero byte comes before the id, so the payload is 3 bytes long.
    Bytes payload{0};
    appendU16(payload, requestId);
    Header header;
    header.type = DataSourceInfoType;
    header.tunnelConnectionId = tunnelConnectionId;
    return packet(header, payload);
}

Bytes tunnelRequest(std::uint32_t dataSourceId, std::uint32_t fifthWord)
{
    Bytes payload;
    // Five words make 20 bytes, with the data source id at payload offset 4; the whole packet has
    // 52.
    for (const std::uint32_t word : {0u, dataSourceId, 0u, 0u, fifthWord})
        appendU32(payload, word);
    Header header;
    header.type = TunnelRequestType;
    return packet(header, payload);
}

Bytes tunnelDestroy(std::uint32_t tunnelConnectionId, std::uint32_t remoteConnectionId)
{
    Header header;
    header.type = TunnelDestroyType;
    header.tunnelConnectionId = tunnelConnectionId;
    header.remoteConnectionId = remoteConnectionId;
    return packet(header);
}

} // namespace wire
