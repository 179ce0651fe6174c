/*
 * Checks that a bitmap's header, colour table and rows fit in the bytes given, then serves colours
 * and rows straight from those bytes. All checks run in read before it calls the private
 * constructor, so colour and row compute addresses without testing the size again. No pixels are
 * copied: the caller's bytes must outlive the object.
 */
#include "imaging/packeddib.h"

#include <cstdlib>
#include <cstring>

namespace quillmere::imaging {

namespace {

bool isTakenBitCount(std::uint16_t bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24 || bitCount == 32;
}

// An indexed bitmap names at most as many colours as its bit count allows, and
// all of them when it names none.
std::optional<std::size_t> namedColours(const BITMAPINFOHEADER &header)
{
    if (header.biBitCount > 8)
        return std::size_t{header.biClrUsed <= 256 ? header.biClrUsed : 0};
    // With 4 bits the table may hold 16 colours: a count of 0 gives 16, 10 stays 10, and 17 is
    // refused.
    const std::size_t most = std::size_t{1} << header.biBitCount;
    if (header.biClrUsed > most)
        return std::nullopt;
    return header.biClrUsed != 0 ? header.biClrUsed : most;
}

} // namespace

std::size_t PackedDib::strideOf(std::uint32_t width, std::uint16_t bitCount)
{
    // Rounds up to whole 32-bit units: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 is 8, so
    // 32 bytes.
    return (std::size_t{width} * bitCount + 31) / 32 * 4;
}

std::optional<PackedDib> PackedDib::read(const std::uint8_t *data, std::size_t size)
{
    BITMAPINFOHEADER header{};
    if (data == nullptr || size < sizeof header)
        return std::nullopt;
    // Copied out, since the bytes need not be aligned for the structure.
    std::memcpy(&header, data, sizeof header);
    if (header.biSize < sizeof header || header.biSize > size || header.biCompression != BI_RGB
        || !isTakenBitCount(header.biBitCount))
        return std::nullopt;
    // A negative height stores the rows top-down; its magnitude counts them.
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN)
        return std::nullopt;
    const std::optional<std::size_t> colours = namedColours(header);
    if (!colours)
        return std::nullopt;
    const std::uint64_t tableEnd = header.biSize + *colours * sizeof(RGBQUAD);
    const std::uint64_t rows = static_cast<std::uint64_t>(std::llabs(header.biHeight));
    const std::uint64_t pixels = strideOf(static_cast<std::uint32_t>(header.biWidth), header.biBitCount) * rows;
    // The table is tested first, so that the subtraction cannot wrap below zero.
    if (tableEnd > size || pixels > size - tableEnd)
        return std::nullopt;
    return PackedDib(data, header, *colours);
}

PackedDib::PackedDib(const std::uint8_t *data, const BITMAPINFOHEADER &header, std::size_t colours)
    : m_data(data)
    , m_header(header)
    , m_colours(colours)
    , m_height(static_cast<std::uint32_t>(std::llabs(header.biHeight)))
    , m_stride(strideOf(static_cast<std::uint32_t>(header.biWidth), header.biBitCount))
    , m_pixelOffset(header.biSize + colours * sizeof(RGBQUAD))
{}

RGBQUAD PackedDib::colour(std::size_t index) const
{
    RGBQUAD entry{};
    // An index past the table gives an all-zero entry instead of bytes of the rows.
    if (index < m_colours)
        std::memcpy(&entry, m_data + m_header.biSize + index * sizeof entry, sizeof entry);
    return entry;
}

const std::uint8_t *PackedDib::row(std::uint32_t y) const
{
    const std::uint32_t stored = m_header.biHeight > 0 ? m_height - 1 - y : y;
    return m_data + m_pixelOffset + std::size_t{stored} * m_stride;
}

} // namespace quillmere::imaging
