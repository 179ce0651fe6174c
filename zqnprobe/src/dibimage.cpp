#include "twain/dibimage.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

bool isHandledBitCount(std::uint16_t bitCount)
{
    return bitCount == 1 || bitCount == 8 || bitCount == 24;
}

// An indexed bitmap may name fewer colours than its bit count allows, never more;
// a 24-bit one may carry an optional table of up to 256.
std::optional<std::size_t> colourCount(const BITMAPINFOHEADER &header)
{
    const std::size_t implied = header.biBitCount <= 8 ? std::size_t{1} << header.biBitCount : 0;
    const std::size_t most = header.biBitCount <= 8 ? implied : 256;
    const std::size_t named = header.biClrUsed != 0 ? header.biClrUsed : implied;
    if (named > most)
        return std::nullopt;
    return named;
}

// The image size of a bitmap whose header leaves it out: the rows, and for a
// compressed one half as much again (the most it needs), never past the block.
std::uint64_t impliedImageBytes(const BITMAPINFOHEADER &header, std::uint64_t rowBytes, std::uint64_t available)
{
    if (header.biCompression == BI_RGB)
        return rowBytes;
    return rowBytes >= available ? available : std::min(rowBytes * 3 / 2, available);
}

} // namespace

std::optional<DibImage> DibImage::read(std::uint8_t *data, std::size_t size)
{
    BITMAPINFOHEADER header{};
    if (data == nullptr || size < sizeof header)
        return std::nullopt;
    std::memcpy(&header, data, sizeof header);
    if (header.biSize < sizeof header || header.biSize > size || !isHandledBitCount(header.biBitCount))
        return std::nullopt;
    // A negative height stores the rows top-down; its magnitude counts them.
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN)
        return std::nullopt;
    const std::optional<std::size_t> colours = colourCount(header);
    if (!colours || header.biSize + *colours * sizeof(RGBQUAD) > size)
        return std::nullopt;

    const std::uint64_t stride = (std::uint64_t{header.biBitCount} * header.biWidth + 31) / 32 * 4;
    const std::uint64_t rowBytes = stride * static_cast<std::uint64_t>(std::abs(std::int64_t{header.biHeight}));
    const std::uint64_t available = size - header.biSize - *colours * sizeof(RGBQUAD);
    const bool uncompressed = header.biCompression == BI_RGB;
    if (uncompressed && rowBytes > available)
        return std::nullopt;
    std::uint64_t imageBytes = header.biSizeImage;
    if (imageBytes == 0) {
        imageBytes = impliedImageBytes(header, rowBytes, available);
        header.biSizeImage = static_cast<std::uint32_t>(imageBytes);
        std::memcpy(data + offsetof(BITMAPINFOHEADER, biSizeImage), &header.biSizeImage, sizeof header.biSizeImage);
    } else if (imageBytes > available || (uncompressed && imageBytes < rowBytes)) {
        return std::nullopt;
    }
    DibImage image(data, header, *colours, static_cast<std::size_t>(stride));
    image.m_imageBytes = static_cast<std::size_t>(imageBytes);
    return image;
}

DibImage::DibImage(std::uint8_t *data, const BITMAPINFOHEADER &header, std::size_t colours, std::size_t stride)
    : m_data(data)
    , m_header(header)
    , m_colours(colours)
    , m_stride(stride)
    , m_pixelOffset(header.biSize + colours * sizeof(RGBQUAD))
{}

// The bitmap's colours, opaque; the indices it does not name are black.
QVector<QRgb> DibImage::colourTable() const
{
    QVector<QRgb> table(1 << std::min<int>(m_header.biBitCount, 8), qRgb(0, 0, 0));
    for (std::size_t i = 0; i < m_colours && i < static_cast<std::size_t>(table.size()); ++i) {
        RGBQUAD entry{};
        std::memcpy(&entry, m_data + m_header.biSize + i * sizeof entry, sizeof entry);
        table[static_cast<int>(i)] = qRgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
    }
    return table;
}

// The stored row that shows as line y: stored bottom row first unless the height is negative.
const std::uint8_t *DibImage::row(int y) const
{
    const int rows = std::abs(m_header.biHeight);
    const int stored = m_header.biHeight > 0 ? rows - 1 - y : y;
    return m_data + m_pixelOffset + static_cast<std::size_t>(stored) * m_stride;
}

QImage DibImage::toImage() const
{
    if (m_header.biCompression != BI_RGB)
        return {};
    const int width = m_header.biWidth;
    const int height = std::abs(m_header.biHeight);
    const QImage::Format format = m_header.biBitCount == 1   ? QImage::Format_Mono
                                  : m_header.biBitCount == 8 ? QImage::Format_Indexed8
                                                             : QImage::Format_RGB32;
    QImage image(width, height, format);
    if (image.isNull())
        return {};
    if (m_header.biBitCount != 24)
        image.setColorTable(colourTable());
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *source = row(y);
        if (m_header.biBitCount == 24) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = qRgb(source[3 * x + 2], source[3 * x + 1], source[3 * x]);
        } else {
            // Mono is most significant bit first, as the bitmap's rows are.
            std::memcpy(image.scanLine(y), source, (static_cast<std::size_t>(width) * m_header.biBitCount + 7) / 8);
        }
    }
    return image;
}
