/*
 * Takes the packed bitmap out of a BMP file and builds the file header that goes in front of one.
 * Both directions compute the place of the pixels with pixelOffset, so the offset headerFor writes
 * is the one bitmapOf expects.
 */
#include "imaging/bmpfile.h"

#include "imaging/packeddib.h"

namespace quillmere::imaging {

namespace {

constexpr std::size_t SizeOffset = 2;
constexpr std::size_t PixelOffsetOffset = 10;

std::uint32_t readU32(const std::uint8_t *bytes)
{
    // Put together byte by byte, lowest first, so the result does not depend on the processor's
    // byte order: 36 04 00 00 in hex is 1078.
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16
           | std::uint32_t{bytes[3]} << 24;
}

void writeU32(std::uint8_t *bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::size_t pixelOffset(const PackedDib &bitmap)
{
    // For 256 colours and a header of 40 bytes this is 14 + 40 + 256 * 4 = 1078.
    return BmpFile::HeaderLength + bitmap.header().biSize + bitmap.colourCount() * sizeof(RGBQUAD);
}

} // namespace

std::optional<PackedDib> BmpFile::bitmapOf(const std::uint8_t *data, std::size_t size)
{
    if (data == nullptr || size < HeaderLength || data[0] != 'B' || data[1] != 'M')
        return std::nullopt;
    std::optional<PackedDib> bitmap = PackedDib::read(data + HeaderLength, size - HeaderLength);
    // A file with a gap before its pixels is refused, since a packed bitmap has them right after
    // its colour table.
    if (!bitmap || readU32(data + PixelOffsetOffset) != pixelOffset(*bitmap))
        return std::nullopt;
    return bitmap;
}

std::array<std::uint8_t, BmpFile::HeaderLength> BmpFile::headerFor(const PackedDib &bitmap, std::size_t bitmapSize)
{
    // The bytes not set here stay zero, among them the reserved fields.
    std::array<std::uint8_t, HeaderLength> header{'B', 'M'};
    writeU32(header.data() + SizeOffset, static_cast<std::uint32_t>(HeaderLength + bitmapSize));
    writeU32(header.data() + PixelOffsetOffset, static_cast<std::uint32_t>(pixelOffset(bitmap)));
    return header;
}

} // namespace quillmere::imaging
