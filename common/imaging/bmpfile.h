#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace quillmere::imaging {

class PackedDib;

// A BMP file: a 14-byte file header in front of a packed bitmap.
class BmpFile
{
public:
    static constexpr std::size_t HeaderLength = 14;

    // The packed bitmap in the bytes of a BMP file; none when they are no BMP
    // file, or its pixels do not follow the colour table directly.
    static std::optional<PackedDib> bitmapOf(const std::uint8_t *data, std::size_t size);
    // The file header in front of a packed bitmap of `bitmapSize` bytes.
    static std::array<std::uint8_t, HeaderLength> headerFor(const PackedDib &bitmap, std::size_t bitmapSize);
};

} // namespace quillmere::imaging
