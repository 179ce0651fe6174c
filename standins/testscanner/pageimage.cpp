/*
 * Computes the pixels of a page from its coordinates and page number, and packs them into the
 * layouts a TWAIN source hands over. Everything starts from row(), which gives one unpadded row,
 * counted from the top, with colours in R, G, B order. writeNativeImage() turns those rows into a
 * bottom-up DIB, while nativeImage() and bmpFile() provide the memory around it. The size helpers
 * serve both the writer and its callers, so a buffer of nativeImageSize() bytes is filled exactly.
 */
#include "pageimage.h"

#include "platform/bitmapinfo.h"
#include "platform/globalmemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

PageImage::PageImage(int width, int height, int resolution, TW_UINT16 pixelType, int page, int bitDepth,
                     const BwColours &bwColours)
    : m_width(width)
    , m_height(height)
    , m_resolution(resolution)
    , m_pixelType(pixelType)
    , m_page(page)
    , m_bwColours(bwColours)
{
    // The list is never empty, so front() exists for each pixel type.
    const std::vector<int> depths = bitDepthsOf(pixelType);
    m_bitDepth = std::find(depths.begin(), depths.end(), bitDepth) != depths.end() ? bitDepth : depths.front();
}

std::vector<int> PageImage::bitDepthsOf(TW_UINT16 pixelType)
{
    switch (pixelType) {
    case TWPT_BW:
        return {1};
    case TWPT_GRAY:
        return {8, 4};
    default:
        return {24, 32};
    }
}

std::uint32_t PageImage::rowBytes() const
{
    // Rounded up to whole bytes: 850 BW pixels need (850 + 7) / 8 = 107 bytes, the last one with 6
    // unused bits.
    return (static_cast<std::uint32_t>(m_width) * bitsPerPixel() + 7) / 8;
}

std::uint8_t PageImage::gray(int x, int y) const
{
    return static_cast<std::uint8_t>((x + y + 37 * m_page) % 256);
}

bool PageImage::white(int x, int y) const
{
    // Squares of 8 by 8 pixels that swap colours from page to page: the top left one is 0 on page
    // 1 and 1 on page 2.
    return (x / 8 + y / 8 + m_page) % 2 == 0;
}

std::vector<std::uint8_t> PageImage::row(int y) const
{
    // The zeros matter: the 1-bit and 4-bit cases only OR their bits into the bytes.
    std::vector<std::uint8_t> bytes(rowBytes(), 0);
    for (int x = 0; x < m_width; ++x) {
        switch (m_pixelType) {
        case TWPT_BW:
            if (white(x, y))
                bytes[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            break;
        case TWPT_GRAY:
            // Two pixels share a byte, the even x in its high half. On page 1 the first two values
            // are 37 and 38, both 2 after the shift, so the byte is 0x22.
            if (m_bitDepth == 4)
                bytes[x / 2] |= static_cast<std::uint8_t>((gray(x, y) >> 4) << (x % 2 == 0 ? 4 : 0));
            else
                bytes[x] = gray(x, y);
            break;
        default: {
            std::uint8_t *pixel = bytes.data() + std::size_t{static_cast<std::size_t>(colourSamples())} * x;
            pixel[0] = static_cast<std::uint8_t>(x % 256);
            pixel[1] = static_cast<std::uint8_t>(y % 256);
            pixel[2] = static_cast<std::uint8_t>(37 * m_page % 256);
            if (m_bitDepth == 32)
                pixel[3] = static_cast<std::uint8_t>(255 - (x + y) % 256);
        }
        }
    }
    return bytes;
}

TW_IMAGEINFO PageImage::info() const
{
    TW_IMAGEINFO info{};
    info.XResolution = {static_cast<TW_INT16>(m_resolution), 0};
    info.YResolution = info.XResolution;
    info.ImageWidth = m_width;
    info.ImageLength = m_height;
    // colourSamples() is 0 for depths below 8, so only RGB may take its count from it.
    info.SamplesPerPixel = static_cast<TW_INT16>(m_pixelType == TWPT_RGB ? colourSamples() : 1);
    for (int i = 0; i < info.SamplesPerPixel; ++i)
        info.BitsPerSample[i] = static_cast<TW_INT16>(m_pixelType == TWPT_RGB ? 8 : m_bitDepth);
    info.BitsPerPixel = static_cast<TW_INT16>(bitsPerPixel());
    info.Planar = 0;
    info.PixelType = static_cast<TW_INT16>(m_pixelType);
    info.Compression = TWCP_NONE;
    return info;
}

std::uint32_t PageImage::colourCount() const
{
    // An index of 1, 4 or 8 bits needs a table of 2, 16 or 256 colours; RGB pixels hold their
    // colours themselves.
    return m_pixelType == TWPT_RGB ? 0 : 1u << m_bitDepth;
}

std::uint32_t PageImage::stride() const
{
    // DIB rows fill a multiple of four bytes: 850 RGB pixels of 24 bits take 2550 bytes and are
    // stored in 2552.
    return (rowBytes() + 3) / 4 * 4;
}

std::size_t PageImage::headerBytes() const
{
    return sizeof(BITMAPINFOHEADER) + colourCount() * sizeof(RGBQUAD);
}

std::size_t PageImage::nativeImageSize() const
{
    return headerBytes() + std::size_t{stride()} * m_height;
}

HGLOBAL PageImage::nativeImage() const
{
    // Zero-filled, as scanners ask for their pages.
    const HGLOBAL block = GlobalAlloc(GHND, nativeImageSize());
    auto *memory = static_cast<std::uint8_t *>(GlobalLock(block));
    if (memory == nullptr)
        return 0;
    writeNativeImage(memory);
    GlobalUnlock(block);
    // The block goes to the caller unlocked, and the caller has to free it.
    return block;
}

void PageImage::writeNativeImage(std::uint8_t *target) const
{
    const std::uint32_t colours = colourCount();
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = m_width;
    header.biHeight = m_height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<std::uint16_t>(bitsPerPixel());
    header.biCompression = BI_RGB;
    header.biSizeImage = stride() * static_cast<std::uint32_t>(m_height);
    // Dots per inch become dots per metre: 100 gives 3937.
    header.biXPelsPerMeter = static_cast<std::int32_t>(std::lround(m_resolution / 0.0254));
    header.biYPelsPerMeter = header.biXPelsPerMeter;
    header.biClrUsed = colours;
    std::memcpy(target, &header, sizeof header);
    for (std::uint32_t i = 0; i < colours; ++i) {
        // Spreads the levels evenly over 0 to 255: with 16 colours the step is 17, so entry 2 is
        // 34. The divisor cannot be 0, as a table has at least 2 entries.
        const auto level = static_cast<std::uint8_t>(i * 255 / (colours - 1));
        const RGBQUAD entry = m_pixelType == TWPT_BW ? m_bwColours[i] : RGBQUAD{level, level, level, 0};
        std::memcpy(target + sizeof header + i * sizeof entry, &entry, sizeof entry);
    }
    for (int y = 0; y < m_height; ++y) {
        std::vector<std::uint8_t> bytes = row(y);
        // A DIB keeps its colour samples in B, G, R (, A) order.
        if (m_pixelType == TWPT_RGB)
            for (std::size_t x = 0; x < static_cast<std::size_t>(m_width); ++x)
                std::swap(bytes[colourSamples() * x], bytes[colourSamples() * x + 2]);
        // Rows bottom first.
        std::uint8_t *stored = target + headerBytes() + std::size_t{stride()} * (m_height - 1 - y);
        std::copy(bytes.begin(), bytes.end(), stored);
        std::fill(stored + bytes.size(), stored + stride(), std::uint8_t{0});
    }
}

std::vector<std::uint8_t> PageImage::bmpFile() const
{
    constexpr std::uint32_t FileHeaderBytes = 14;
    const auto dibBytes = static_cast<std::uint32_t>(nativeImageSize());
    const auto pixels = static_cast<std::uint32_t>(FileHeaderBytes + headerBytes());
    std::vector<std::uint8_t> file{'B', 'M'};
    // File size, a reserved zero and the offset of the pixels. With the two letters they make the
    // 14 bytes, and the shifts write each low byte first whatever the byte order of the machine.
    for (const std::uint32_t field : {FileHeaderBytes + dibBytes, 0u, pixels})
        for (int shift = 0; shift < 32; shift += 8)
            file.push_back(static_cast<std::uint8_t>(field >> shift));
    file.resize(FileHeaderBytes + dibBytes);
    writeNativeImage(file.data() + FileHeaderBytes);
    return file;
}
