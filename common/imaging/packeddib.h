#pragma once

#include "platform/bitmapinfo.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quillmere::imaging {

// A packed device-independent bitmap (header, colour table, rows) as a native
// transfer hands it over, read only within the bytes that hold it: a header
// whose sizes do not fit there is refused, never read past. Only uncompressed
// bitmaps of 1, 4, 8, 24 and 32 bits per pixel are taken.
class PackedDib
{
public:
    static std::optional<PackedDib> read(const std::uint8_t *data, std::size_t size);

    // Bytes of a stored row, padded to 4 bytes, for a bitmap `width` pixels wide.
    static std::size_t strideOf(std::uint32_t width, std::uint16_t bitCount);

    const BITMAPINFOHEADER &header() const { return m_header; }
    std::uint32_t width() const { return static_cast<std::uint32_t>(m_header.biWidth); }
    std::uint32_t height() const { return m_height; }
    std::uint16_t bitCount() const { return m_header.biBitCount; }
    std::size_t stride() const { return m_stride; }
    std::size_t colourCount() const { return m_colours; }
    // The bytes that the bitmap takes: header, colour table and rows.
    std::size_t size() const { return m_pixelOffset + m_stride * m_height; }
    RGBQUAD colour(std::size_t index) const;
    // Line y of the picture, counted from the top, whichever way the rows are stored.
    const std::uint8_t *row(std::uint32_t y) const;

private:
    PackedDib(const std::uint8_t *data, const BITMAPINFOHEADER &header, std::size_t colours);

    const std::uint8_t *m_data;
    BITMAPINFOHEADER m_header;
    std::size_t m_colours;
    std::uint32_t m_height;
    std::size_t m_stride;
    std::size_t m_pixelOffset;
};

} // namespace quillmere::imaging
