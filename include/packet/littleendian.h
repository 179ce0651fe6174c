#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Every field of the tunnel packets is little-endian on the wire, whatever the
// host's byte order, and may sit at an odd offset: fields are assembled byte by
// byte, never read through a cast pointer.
namespace quillmere::packet {

template <class T>
T readLittleEndian(const std::uint8_t *source)
{
    static_assert(std::is_integral_v<T>);
    using Unsigned = std::make_unsigned_t<T>;
    Unsigned value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value = static_cast<Unsigned>(value | static_cast<Unsigned>(source[i]) << (8 * i));
    return static_cast<T>(value);
}

template <class T>
void writeLittleEndian(std::uint8_t *target, T value)
{
    static_assert(std::is_integral_v<T>);
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        target[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

} // namespace quillmere::packet
