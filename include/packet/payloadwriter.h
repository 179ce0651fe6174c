#pragma once

#include "packet/littleendian.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillmere::packet {

// Lays out a payload field by field, little-endian, for BasePacket::build.
class PayloadWriter
{
public:
    template <class T>
    PayloadWriter &write(T value)
    {
        const std::size_t offset = m_bytes.size();
        m_bytes.resize(offset + sizeof(T));
        writeLittleEndian(m_bytes.data() + offset, value);
        return *this;
    }
    PayloadWriter &writeBytes(const void *data, std::size_t count);
    // The text's UTF-16LE units followed by a NUL unit.
    PayloadWriter &writeUtf16(const QString &text);

    const std::uint8_t *data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace quillmere::packet
