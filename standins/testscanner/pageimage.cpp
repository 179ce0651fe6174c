#include "pageimage.h"

#include "platform/bitmapinfo.h"
#include "platform/globalmemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

PageImage::PageImage(int width, int height, int resolution, TW_UINT16 pixelType, int page)
    : m_width(width)
    , m_height(height)
    , m_resolution(resolution)
    , m_pixelType(pixelType)
    , m_page(page)
{}

int PageImage::bitsPerPixel() const
{
    return m_pixelType == TWPT_BW ? 1 : m_pixelType == TWPT_GRAY ? 8 : 24;
}

std::uint32_t PageImage::rowBytes() const
{
    return (static_cast<std::uint32_t>(m_width) * bitsPerPixel() + 7) / 8;
}

std::uint8_t PageImage::gray(int x, int y) const
{
    return static_cast<std::uint8_t>((x + y + 37 * m_page) % 256);
}

bool PageImage::white(int x, int y) const
{
    return (x / 8 + y / 8 + m_page) % 2 == 0;
}

std::vector<std::uint8_t> PageImage::row(int y) const
{
    std::vector<std::uint8_t> bytes(rowBytes(), 0);
    for (int x = 0; x < m_width; ++x) {
        switch (m_pixelType) {
        case TWPT_BW:
            if (white(x, y))
                bytes[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            break;
        case TWPT_GRAY:
            bytes[x] = gray(x, y);
            break;
        default:
            bytes[3 * x] = static_cast<std::uint8_t>(x % 256);
            bytes[3 * x + 1] = static_cast<std::uint8_t>(y % 256);
            bytes[3 * x + 2] = static_cast<std::uint8_t>(37 * m_page % 256);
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
    info.SamplesPerPixel = m_pixelType == TWPT_RGB ? 3 : 1;
    for (int i = 0; i < info.SamplesPerPixel; ++i)
        info.BitsPerSample[i] = static_cast<TW_INT16>(m_pixelType == TWPT_BW ? 1 : 8);
    info.BitsPerPixel = static_cast<TW_INT16>(bitsPerPixel());
    info.Planar = 0;
    info.PixelType = static_cast<TW_INT16>(m_pixelType);
    info.Compression = TWCP_NONE;
    return info;
}

std::uint32_t PageImage::colourCount() const
{
    return m_pixelType == TWPT_BW ? 2 : m_pixelType == TWPT_GRAY ? 256 : 0;
}

HGLOBAL PageImage::nativeImage() const
{
    const std::uint32_t stride = (rowBytes() + 3) / 4 * 4;
    const std::uint32_t colours = colourCount();
    const std::size_t headerBytes = sizeof(BITMAPINFOHEADER) + colours * sizeof(RGBQUAD);
    const HGLOBAL block = GlobalAlloc(GHND, headerBytes + std::size_t{stride} * m_height);
    auto *memory = static_cast<std::uint8_t *>(GlobalLock(block));
    if (memory == nullptr)
        return 0;

    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = m_width;
    header.biHeight = m_height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<std::uint16_t>(bitsPerPixel());
    header.biCompression = BI_RGB;
    header.biSizeImage = stride * static_cast<std::uint32_t>(m_height);
    header.biXPelsPerMeter = static_cast<std::int32_t>(std::lround(m_resolution / 0.0254));
    header.biYPelsPerMeter = header.biXPelsPerMeter;
    header.biClrUsed = colours;
    std::memcpy(memory, &header, sizeof header);
    for (std::uint32_t i = 0; i < colours; ++i) {
        const auto level = static_cast<std::uint8_t>(colours == 2 ? i * 255 : i);
        const RGBQUAD entry{level, level, level, 0};
        std::memcpy(memory + sizeof header + i * sizeof entry, &entry, sizeof entry);
    }
    for (int y = 0; y < m_height; ++y) {
        std::vector<std::uint8_t> bytes = row(y);
        // A DIB keeps its colour samples in B, G, R order.
        if (m_pixelType == TWPT_RGB)
            for (std::size_t x = 0; x + 2 < bytes.size(); x += 3)
                std::swap(bytes[x], bytes[x + 2]);
        // Rows bottom first.
        std::copy(bytes.begin(), bytes.end(), memory + headerBytes + std::size_t{stride} * (m_height - 1 - y));
    }
    GlobalUnlock(block);
    return block;
}

std::vector<std::uint8_t> PageImage::bmpFile() const
{
    constexpr std::uint32_t FileHeaderBytes = 14;
    const HGLOBAL block = nativeImage();
    const auto *dib = static_cast<const std::uint8_t *>(GlobalLock(block));
    if (dib == nullptr)
        return {};
    const auto dibBytes = static_cast<std::uint32_t>(GlobalSize(block));
    const auto pixels =
        static_cast<std::uint32_t>(FileHeaderBytes + sizeof(BITMAPINFOHEADER) + colourCount() * sizeof(RGBQUAD));
    std::vector<std::uint8_t> file{'B', 'M'};
    for (const std::uint32_t field : {FileHeaderBytes + dibBytes, 0u, pixels})
        for (int shift = 0; shift < 32; shift += 8)
            file.push_back(static_cast<std::uint8_t>(field >> shift));
    file.insert(file.end(), dib, dib + dibBytes);
    GlobalUnlock(block);
    GlobalFree(block);
    return file;
}
