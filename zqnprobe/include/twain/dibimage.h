#pragma once

#include "platform/bitmapinfo.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <optional>

// A device-independent bitmap as a native transfer hands it over, read only
// within the memory block that holds it. The header's own sizes place the
// colour table and the rows, and no size it states is believed beyond the
// block: a source that lies about them gets its bitmap refused, not read past.
class DibImage
{
public:
    // The bitmap in the `size` bytes at `data`; none when its header, colour
    // table or rows do not fit there, or its bit count is not 1, 8 or 24.
    // A missing image size (0) is written into the header, as a saved file
    // needs it.
    static std::optional<DibImage> read(std::uint8_t *data, std::size_t size);

    // The header, colour table and image bytes: what a BMP file holds after its
    // own 14-byte header.
    const std::uint8_t *data() const { return m_data; }
    std::size_t bytes() const { return m_pixelOffset + m_imageBytes; }
    std::size_t pixelOffset() const { return m_pixelOffset; }

    // The picture, top row first; a null image for a compressed bitmap, whose
    // rows cannot be read as they stand.
    QImage toImage() const;

private:
    DibImage(std::uint8_t *data, const BITMAPINFOHEADER &header, std::size_t colours, std::size_t stride);
    QVector<QRgb> colourTable() const;
    const std::uint8_t *row(int y) const;

    const std::uint8_t *m_data;
    BITMAPINFOHEADER m_header;
    std::size_t m_colours;
    std::size_t m_stride;
    std::size_t m_pixelOffset;
    std::size_t m_imageBytes = 0;
};
