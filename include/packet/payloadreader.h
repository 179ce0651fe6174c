#pragma once

#include "packet/littleendian.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillmere::packet {

class BasePacket;

// Reads the fields of a received payload in order. Every read is checked against
// the payload's end first: a field that the payload does not hold throws
// BasePacket::PacketException, so nothing a peer sends can make an unpacking read
// past its buffer.
class PayloadReader
{
public:
    PayloadReader(const std::uint8_t *data, std::size_t size);
    // Over the packet's payload.
    explicit PayloadReader(const BasePacket &packet);

    template <class T>
    T read()
    {
        return readLittleEndian<T>(take(sizeof(T)));
    }
    void readBytes(void *target, std::size_t count);
    // `byteCount` bytes of UTF-16LE text, ending at the first NUL within them; an
    // odd last byte is passed over.
    QString readUtf16(std::size_t byteCount);
    // `byteCount` bytes of 8-bit text, ending at the first NUL within them.
    std::string readText(std::size_t byteCount);
    void skip(std::size_t count);
    // The next `count` bytes in place, checked as every read is.
    const std::uint8_t *view(std::size_t count) { return take(count); }
    // Refuses a count that the rest of the payload does not hold, before the
    // caller allocates anything for it.
    void require(std::size_t count) const;

    std::size_t remaining() const { return m_size - m_position; }

private:
    const std::uint8_t *take(std::size_t count);

    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

} // namespace quillmere::packet
